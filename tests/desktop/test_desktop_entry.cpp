// The desktop file name given to the desktop: the application id where its desktop file is
// installed in the XDG data folders, the full name where it is not.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/DesktopEntry.h"

class DesktopEntryTest : public QObject {
    Q_OBJECT

private slots:
    void name_data() {
        QTest::addColumn<QString>("installedIn");  // "home", "dirs" or "" (nowhere)
        QTest::addColumn<QString>("fileId");       // the id of the desktop file there
        QTest::addColumn<QString>("expected");
        QTest::newRow("in the user's data folder") << "home" << kId << kId;
        QTest::newRow("in a system data folder") << "dirs" << kId << kId;
        QTest::newRow("not installed") << "" << kId << kName;
        QTest::newRow("only another program's") << "dirs"
                                                << "pl.zorvi.Other" << kName;
    }

    void name() {
        QFETCH(QString, installedIn);
        QFETCH(QString, fileId);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QTemporaryDir system;
        QTemporaryDir other;
        QVERIFY(home.isValid() && system.isValid() && other.isValid());
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (other.path() + QLatin1Char(':') + system.path()).toLocal8Bit());
        if (!installedIn.isEmpty()) {
            const QString folder =
                (installedIn == QLatin1String("home") ? home.path() : system.path()) +
                QStringLiteral("/applications");
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QLatin1Char('/') + fileId + QStringLiteral(".desktop"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=x\nExec=x\n");
        }
        QCOMPARE(zorvi::platform::DesktopFileName(kId, kName), expected);
    }

private:
    inline static const QString kId = QStringLiteral("pl.zorvi.RadioZorvi");
    inline static const QString kName = QStringLiteral("Radio Zorvi 96,8 FM");
};

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "test_desktop_entry.moc"
