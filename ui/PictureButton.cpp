/*
 * Draws a picture file at the exact pixel size of its box and turns mouse input into single
 * clicks. Both setters store the path and mode, then call render(), which event() repeats when the
 * screen's pixel ratio no longer matches renderedRatio_. A single-shot timer, started and stopped
 * by hovering, shows the hint. The press, double-click and release handlers share
 * releaseEndsDoubleClick_ to decide whether a release counts.
 */
#include "ui/PictureButton.h"

#include <QCursor>
#include <QEvent>
#include <QImageReader>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QToolTip>
#include <optional>
#include <utility>

#include "ui/ArtworkPreload.h"
#include "ui/widgets/HoverWatch.h"

namespace {
// The hint timings of the original framework.
constexpr int kHintShowDelayMs = 500;
constexpr int kHintHideAfterMs = 2500;
}  // namespace

PictureButton::PictureButton(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAttribute(Qt::WA_TranslucentBackground);
    hintTimer_.setSingleShot(true);
    hintTimer_.setInterval(kHintShowDelayMs);
    connect(&hintTimer_, &QTimer::timeout, this, [this] {
        // Checked again because the pointer or the text may have changed during the delay.
        if (underMouse() && !toolTip().isEmpty())
            QToolTip::showText(QCursor::pos(), toolTip(), this, QRect(), kHintHideAfterMs);
    });
    connect(new HoverWatch(this), &HoverWatch::hovered, this, [this](bool inside) {
        if (!inside)
            hintTimer_.stop();
        else if (!toolTip().isEmpty())
            hintTimer_.start();
    });
}

void PictureButton::setStretched(const QString& path) {
    source_ = path;
    proportional_ = false;
    render();
}

void PictureButton::setProportional(const QString& path) {
    source_ = path;
    proportional_ = true;
    render();
}

bool PictureButton::isClickable() const {
    return isSignalConnected(QMetaMethod::fromSignal(&PictureButton::clicked));
}

// Each early return keeps the previous pixmap and renderedRatio_, so a failed decode never blanks
// the control. The box size is read here, so it must be set before the path.
void PictureButton::render() {
    if (source_.isEmpty()) return;
    QImageReader reader(source_);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = zorvi::ui::ArtworkPixelSize(reader.size(), size(), proportional_, ratio);
    if (pixels.isEmpty()) return;
    // A picture preloaded for this path and pixel size saves decoding; otherwise the file is
    // decoded now.
    std::optional<QImage> preloaded = zorvi::ui::ArtworkPreload::Take(source_, pixels);
    QImage image = preloaded ? std::move(*preloaded) : zorvi::ui::DecodeArtwork(reader, pixels);
    if (image.isNull()) return;
    // Makes the image count in logical units: 200 pixels at ratio 2 cover 100 units, so nothing is
    // scaled while painting.
    image.setDevicePixelRatio(ratio);
    setPixmap(QPixmap::fromImage(std::move(image)));
    renderedRatio_ = ratio;
}

bool PictureButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip:
            // Our own timer shows the hint; the platform's delay and duration differ.
            return true;
        case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        case QEvent::DevicePixelRatioChange:
#endif
        case QEvent::Show:
            // The ratio is still 0 if no picture was rendered yet, so showing the control tries
            // again.
            if (!source_.isEmpty() && devicePixelRatioF() != renderedRatio_) render();
            break;
        default:
            break;
    }
    return QLabel::event(event);
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
    // A new press starts a fresh click, whatever the last double-click left behind.
    releaseEndsDoubleClick_ = false;
    hintTimer_.stop();
    QToolTip::hideText();
    QLabel::mousePressEvent(event);
}

void PictureButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double-click: its click was counted at the first
    // release, so the release that follows clicks nothing.
    releaseEndsDoubleClick_ = true;
    hintTimer_.stop();
    QToolTip::hideText();
    event->accept();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Read and cleared before the position test, so a double-click released outside the box
        // does not swallow a later click.
        const bool endsDoubleClick = std::exchange(releaseEndsDoubleClick_, false);
        // Dragging off the picture before letting go cancels the click.
        if (rect().contains(event->position().toPoint())) {
            event->accept();
            if (!endsDoubleClick) emit clicked();
            return;
        }
    }
    QLabel::mouseReleaseEvent(event);
}
