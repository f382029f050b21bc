/*
 * A label that scales its picture once on setting and acts as a button with its own hint. Entering
 * starts the hint timer, leaving or pressing stops it, and event() swallows Qt's tool tip so that
 * it does not appear as well. The box size is read when a picture is set, so a later resize does
 * not rescale it.
 */
#include "ui/TImage.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace {
// The hint timings of the original framework.
constexpr int kHintShowDelayMs = 500;
constexpr int kHintHideAfterMs = 2500;
}  // namespace

TImage::TImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAttribute(Qt::WA_TranslucentBackground);
    hintTimer_.setSingleShot(true);
    hintTimer_.setInterval(kHintShowDelayMs);
    connect(&hintTimer_, &QTimer::timeout, this, [this] {
        if (underMouse() && !toolTip().isEmpty())
            QToolTip::showText(QCursor::pos(), toolTip(), this, QRect(), kHintHideAfterMs);
    });
}

void TImage::setStretched(const QPixmap& source) {
    // A null source leaves the earlier picture in place.
    if (source.isNull()) return;
    setPixmap(source.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TImage::setProportional(const QPixmap& source) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) return;
    // Whole pixels, rounded down, so the picture never exceeds its box.
    int w = width();
    // A 400x300 source in a 200x100 box first gives 200x150, which is too high, so the height
    // becomes 100 and the width 400 * 100 / 300 = 133. The products are 64-bit so that large
    // sources cannot overflow int.
    int h = static_cast<int>(static_cast<qint64>(source.height()) * w / source.width());
    if (h > height()) {
        h = height();
        w = static_cast<int>(static_cast<qint64>(source.width()) * h / source.height());
    }
    setPixmap(source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

bool TImage::event(QEvent* event) {
    // Our own timer shows the hint; the platform's delay and duration differ.
    if (event->type() == QEvent::ToolTip) return true;
    return QLabel::event(event);
}

void TImage::enterEvent(QEnterEvent* event) {
    if (!toolTip().isEmpty()) hintTimer_.start();
    QLabel::enterEvent(event);
}

void TImage::leaveEvent(QEvent* event) {
    hintTimer_.stop();
    QLabel::leaveEvent(event);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    hintTimer_.stop();
    QToolTip::hideText();
    QLabel::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the picture and released outside raises no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
