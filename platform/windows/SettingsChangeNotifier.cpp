// The system's settings-change broadcast (WM_SETTINGCHANGE) as it reaches the program's
// top-level windows: a native event filter on the application's messages. Only the colour-set
// area is acted on: the app mode is read again from the registry and passed on.
#include "platform/SettingsChangeNotifier.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include "platform/windows/AppMode.h"

namespace zorvi::platform {
namespace {

class SettingChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit SettingChangeFilter(SettingsChangeNotifier* notifier) : notifier_(notifier) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || !message || !notifier_) return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE) return false;
        // Each top-level window of the program gets it: the look is set once, the rest find
        // it set already.
        if (IsImmersiveColorSetArea(reinterpret_cast<const wchar_t*>(msg->lParam)))
            emit notifier_->colorSchemeChanged(SystemUsesDarkMode());
        return false;  // Qt's own handling goes on
    }

private:
    QPointer<SettingsChangeNotifier> notifier_;
};

// Held by the notifier: the filter is taken off before the notifier goes.
struct SettingsChangeFilterHolder : QObject {
    explicit SettingsChangeFilterHolder(SettingsChangeNotifier* notifier)
        : QObject(notifier), filter(notifier) {
        QCoreApplication::instance()->installNativeEventFilter(&filter);
    }
    ~SettingsChangeFilterHolder() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(&filter);
    }
    SettingChangeFilter filter;
};

}  // namespace

SettingsChangeNotifier::SettingsChangeNotifier(QObject* parent) : QObject(parent) {
    if (QCoreApplication::instance()) new SettingsChangeFilterHolder(this);
}

SettingsChangeNotifier::~SettingsChangeNotifier() = default;

}  // namespace zorvi::platform
