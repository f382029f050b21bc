// WM_SETTINGCHANGE reaches every top-level window; the area name comes in lParam.
#include "platform/SettingsChangeNotifier.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

namespace zorvi::platform {
namespace {

// Turns WM_SETTINGCHANGE into the notifier's signal. Every path returns false, so Qt goes on
// handling the message as usual.
class SettingChangeFilter : public QAbstractNativeEventFilter {
public:
    explicit SettingChangeFilter(SettingsChangeNotifier* notifier) : notifier_(notifier) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE) return false;
        const auto* area = reinterpret_cast<const wchar_t*>(msg->lParam);
        // A null lParam gives an empty name, which is still reported.
        const QString name = area ? QString::fromWCharArray(area) : QString();
        // The broadcast reaches each of our top-level windows; report it once.
        if (msg->time == lastTime_ && name == lastArea_) return false;
        // Time and area together identify a broadcast: "Policy" at tick 5000 on two windows gives
        // one signal, a different area at tick 5000 gives another.
        lastTime_ = msg->time;
        lastArea_ = name;
        emit notifier_->settingChanged(name);
        return false;
    }

private:
    SettingsChangeNotifier* notifier_;
    DWORD lastTime_ = 0;
    QString lastArea_;
};

}  // namespace

SettingsChangeNotifier::SettingsChangeNotifier(QObject* parent) : QObject(parent) {
    auto* filter = new SettingChangeFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(filter);
    // The filter is not a QObject, so no parent frees it. It must be uninstalled before the
    // delete, or Qt would keep calling a dangling pointer.
    connect(this, &QObject::destroyed, [filter] {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(filter);
        }
        delete filter;
    });
}

SettingsChangeNotifier::~SettingsChangeNotifier() = default;

}  // namespace zorvi::platform

#include "platform/moc_SettingsChangeNotifier.cpp"
