// The click the balloon names for each notification-area host, decided from
// the bus names' owners, and those owners as the session bus reports them.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include "DesktopTestSupport.h"
#include "platform/TrayHost.h"
#include "ui/TrayRestoreClick.h"

using zorvi::platform::TrayHostNames;
using zorvi::ui::TrayRestoreClick;

// Lets addColumn() and QFETCH carry the enum, since Qt Test stores table cells by their metatype.
Q_DECLARE_METATYPE(TrayRestoreClick)

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kShell = QStringLiteral("org.gnome.Shell");

// The balloon text is decoded as UTF-8, so its Polish letters compare equal to the QString
// literals in texts().
QString Text(TrayRestoreClick click) { return QString::fromUtf8(BalloonTextFor(click)); }

}  // namespace

class TrayRestoreClickTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so query() can rely on
    // bus_ having started.
    void initTestCase() { QVERIFY(bus_.Start()); }

    void decision_data() {
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("watcher");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<TrayRestoreClick>("click");
        const auto single = TrayRestoreClick::Single;
        const auto twice = TrayRestoreClick::Double;
        // An embedded icon gives Double whatever the owners are: here both are empty, in the next
        // row both are :1.4.
        QTest::newRow("XEmbed icon") << true << ""
                                     << "" << twice;
        QTest::newRow("XEmbed icon in GNOME") << true << ":1.4"
                                              << ":1.4" << twice;
        // Not embedded, so the owners decide: one connection, :1.4, holds both names, which gives
        // Double.
        QTest::newRow("GNOME Shell's extension") << false << ":1.4"
                                                 << ":1.4" << twice;
        QTest::newRow("XFCE panel or Plasma") << false << ":1.9"
                                              << "" << single;
        // Both names are owned, but :1.9 is not :1.4; a GNOME Shell on the bus is not enough for
        // Double.
        QTest::newRow("another watcher beside GNOME") << false << ":1.9"
                                                      << ":1.4" << single;
        // Neither name answered: no owner is not the same owner.
        QTest::newRow("nothing known") << false << ""
                                       << "" << single;
        QTest::newRow("shell without the extension") << false << ""
                                                     << ":1.4" << single;
    }

    void decision() {
        QFETCH(bool, embedded);
        QFETCH(QString, watcher);
        QFETCH(QString, shell);
        QFETCH(TrayRestoreClick, click);
        QCOMPARE(zorvi::ui::RestoreClickOf(embedded, TrayHostNames{watcher, shell}), click);
    }

    void texts() {
        QCOMPARE(Text(TrayRestoreClick::Double),
                 QStringLiteral("Kliknij dwukrotnie ikonę w zasobniku systemowym, aby przywrócić "
                                "okno."));
        QCOMPARE(Text(TrayRestoreClick::Single),
                 QStringLiteral("Kliknij ikonę w zasobniku systemowym, aby przywrócić okno."));
    }

    // The names' owners on a real bus, taken and given up as hosts come and go.
    void query() {
        QDBusConnection self = QDBusConnection::sessionBus();
        QDBusConnection other = QDBusConnection::connectToBus(bus_.Address(), "other host");
        QVERIFY(other.isConnected());
        // Owners are reported as unique connection names. Two connections give this one process
        // two of them, so it can play two separate hosts.
        const QString me = self.baseService();
        const QString them = other.baseService();
        // Passing false for embedded leaves the result to the owners alone, and each call asks the
        // bus afresh.
        auto click = [] {
            return zorvi::ui::RestoreClickOf(false, zorvi::platform::QueryTrayHost());
        };

        TrayHostNames names = zorvi::platform::QueryTrayHost();
        QVERIFY(names.watcher.isEmpty() && names.gnomeShell.isEmpty());
        QCOMPARE(click(), TrayRestoreClick::Single);

        QVERIFY(other.registerService(kWatcher));
        QVERIFY(self.registerService(kShell));
        names = zorvi::platform::QueryTrayHost();
        QCOMPARE(names.watcher, them);
        QCOMPARE(names.gnomeShell, me);
        QCOMPARE(click(), TrayRestoreClick::Single);

        // The shell takes the watcher over once the other host has let it go.
        QVERIFY(other.unregisterService(kWatcher));
        // registerService() does not queue for a name that is taken, so this would return false if
        // the other connection still held the watcher.
        QVERIFY(self.registerService(kWatcher));
        names = zorvi::platform::QueryTrayHost();
        QCOMPARE(names.watcher, me);
        QCOMPARE(names.gnomeShell, me);
        QCOMPARE(click(), TrayRestoreClick::Double);

        // With the shell's name given up, the watcher's owner is compared with an empty one, and
        // the result falls back to Single.
        QVERIFY(self.unregisterService(kShell));
        QCOMPARE(click(), TrayRestoreClick::Single);
        // The shared session connection stays open after this slot, so its names have to be
        // released explicitly.
        QVERIFY(self.unregisterService(kWatcher));
        QDBusConnection::disconnectFromBus("other host");
    }

private:
    PrivateBus bus_;
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TrayRestoreClickTest)
#include "test_tray_restore_click.moc"
