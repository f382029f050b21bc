#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "ui/PictureButton.h"
#include "ui/widgets/NeedleMeter.h"
#include "ui/widgets/SegmentLevelBar.h"
#include "ui/widgets/TickSlider.h"

namespace zorvi::ui {

namespace {

// A picture: a push button when something handles its clicks, otherwise a graphic.
class ImageAccessible : public QAccessibleWidget {
public:
    explicit ImageAccessible(PictureButton* image)
        : QAccessibleWidget(image, QAccessible::Graphic) {}

    PictureButton* image() const { return static_cast<PictureButton*>(widget()); }

    // Asked each time: the interface may be made before the handler is connected.
    QAccessible::Role role() const override {
        return image()->isClickable() ? QAccessible::Button : QAccessible::Graphic;
    }

    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && value.isEmpty()) value = image()->toolTip();
        return value;
    }

    QStringList actionNames() const override {
        if (role() != QAccessible::Button || !image()->isEnabled()) return {};
        return {pressAction()};
    }

    void doAction(const QString& action) override {
        if (action != pressAction() || role() != QAccessible::Button) return;
        // Queued: the caller (a screen reader over D-Bus) gets its answer at
        // once, and the handler runs as a click would, from the event loop.
        QPointer<PictureButton> target = image();
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (target && target->isEnabled()) emit target->clicked();
            },
            Qt::QueuedConnection);
    }
};

// The meters and level bars: a read-only value on their 0..100 scale.
template <typename Display>
class LevelAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LevelAccessible(Display* display)
        : QAccessibleWidget(display, QAccessible::ProgressBar) {}

    Display* display() const { return static_cast<Display*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(display()->position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return display()->position(); }
    void setCurrentValue(const QVariant&) override {}  // display only
    QVariant maximumValue() const override { return display()->maxValue(); }
    QVariant minimumValue() const override { return display()->minValue(); }
    QVariant minimumStepSize() const override { return 1; }
};

// The volume slider: its position as a value that can be set. Qt's own slider accessible
// converts a value with toInt(), so a huge or non-finite value set from outside lands on 0;
// this one clamps to the range and ignores what is not a number.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(TickSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    TickSlider* slider() const { return static_cast<TickSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(slider()->position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->position(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        if (!ok || !std::isfinite(wanted)) return;
        // Clamped before the conversion: an out-of-range double is not an int.
        const double clamped =
            std::clamp(wanted, double(slider()->minValue()), double(slider()->maxValue()));
        slider()->setPosition(int(std::lround(clamped)));
    }
    QVariant maximumValue() const override { return slider()->maxValue(); }
    QVariant minimumValue() const override { return slider()->minValue(); }
    QVariant minimumStepSize() const override { return slider()->lineSize(); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("PictureButton")) {
        if (auto* image = qobject_cast<PictureButton*>(object)) return new ImageAccessible(image);
    } else if (className == QLatin1String("NeedleMeter")) {
        if (auto* meter = qobject_cast<NeedleMeter*>(object))
            return new LevelAccessible<NeedleMeter>(meter);
    } else if (className == QLatin1String("SegmentLevelBar")) {
        if (auto* bar = qobject_cast<SegmentLevelBar*>(object))
            return new LevelAccessible<SegmentLevelBar>(bar);
    } else if (className == QLatin1String("TickSlider")) {
        if (auto* slider = qobject_cast<TickSlider*>(object)) return new SliderAccessible(slider);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace zorvi::ui
