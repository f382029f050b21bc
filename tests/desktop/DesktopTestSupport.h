#pragma once

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// The visible top-level widget of Qt class `className` (a tool tip, the tray's balloon), or null.
inline QWidget* VisibleTopLevel(const char* className) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), className) == 0) {
            return widget;
        }
    }
    return nullptr;
}

// A private session bus started by the test, so that the test alone decides
// which services it has.
class PrivateBus {
public:
    ~PrivateBus() { Stop(); }

    // Starts the bus and points this process's session bus at it; call
    // before anything in the process touches the session bus.
    bool Start() {
        if (!dir_.isValid()) return false;
        address_ = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The daemon prints its address once it accepts connections. The socket
        // file alone is not enough: it appears at bind(), before listen(), and a
        // session bus connection refused in between stays refused for the process.
        daemon_.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"),
             QStringLiteral("--print-address=1"), QStringLiteral("--address=") + address_});
        if (!daemon_.waitForStarted(10000)) return false;
        if (!QTest::qWaitFor(
                [&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; },
                10000)) {
            return false;
        }
        if (!daemon_.readLine().startsWith("unix:")) return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
        return QDBusConnection::sessionBus().isConnected();
    }

    void Stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    QString Address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// The test's desktop portal (portal_service.py) on the session bus.
class PortalService {
public:
    ~PortalService() { Stop(); }

    bool Start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(ZORVI_DBUS_PYTHON),
                       {QStringLiteral(ZORVI_TEST_SOURCE_DIR "/portal_service.py")});
        if (!process_.waitForStarted(10000)) return false;
        if (!QTest::qWaitFor(
                [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                20000)) {
            return false;
        }
        return process_.readLine().trimmed() == "ready";
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
        // Wait until the bus has forgotten the name, so a later check sees no portal.
        const bool gone = QTest::qWaitFor(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.portal.Desktop"));
            },
            10000);
        if (!gone) qWarning("the test portal still holds its name");
    }

    // Calls a method of the control interface; true when it answered.
    bool Control(const QString& method, const QVariantList& arguments = {},
                 QVariant* result = nullptr) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.zorvi.test.PortalControl"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "portal control" << method << "failed:" << reply.errorMessage();
            return false;
        }
        if (result && !reply.arguments().isEmpty()) *result = reply.arguments().constFirst();
        return true;
    }

    bool SetScheme(uint scheme) { return Control(QStringLiteral("SetScheme"), {scheme}); }
    bool SetMode(const QString& mode) { return Control(QStringLiteral("SetMode"), {mode}); }
    bool Emit(const QString& nameSpace, const QString& key, uint value) {
        return Control(QStringLiteral("Emit"), {nameSpace, key, value});
    }
    uint Reads() {
        QVariant reads;
        return Control(QStringLiteral("Reads"), {}, &reads) ? reads.toUInt() : ~0u;
    }

private:
    QProcess process_;
};
