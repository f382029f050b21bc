// One running copy across real processes: the guard with a small probe
// program, then the player itself under the X server of the environment.
#include <signal.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

struct Copy {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    // Collects what the copy printed so far.
    QByteArray Read() {
        output += process->readAllStandardOutput();
        return output;
    }
    bool WaitFor(const QByteArray& line, int count = 1) {
        return QTest::qWaitFor([&] { return Read().count(line + '\n') >= count; }, 20000);
    }
    bool WaitEnd() {
        return process->state() == QProcess::NotRunning || process->waitForFinished(30000);
    }
    Copy() = default;
    Copy(Copy&&) = default;
    ~Copy() {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

}  // namespace

class OneInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid());
        QFile::setPermissions(runtime_->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    }

    // A second start asks the first to restore, waits for it and ends with 0;
    // every further start does the same.
    void laterCopyHandsOver() {
        Copy first = Start(ZORVI_PROBE);
        QVERIFY(first.WaitFor("first"));
        for (int round = 1; round <= 3; ++round) {
            Copy later = Start(ZORVI_PROBE);
            QVERIFY(later.WaitEnd());
            QCOMPARE(later.Read(), QByteArray("later\n"));
            QCOMPARE(later.process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(later.process->exitCode(), 0);
            QVERIFY(first.WaitFor("restored", round));
        }
        QCOMPARE(first.process->state(), QProcess::Running);
    }

    // The activation token a Wayland launcher gave the later copy reaches the
    // first copy; anything that is not a plain token is not passed on, and
    // the restore happens all the same.
    void activationTokenHandedOver_data() {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("seen");
        QTest::newRow("none") << QByteArray() << QByteArray();
        QTest::newRow("token") << QByteArray("kwin-7_a1:b2/c3") << QByteArray("kwin-7_a1:b2/c3");
        QTest::newRow("longest") << QByteArray(255, 'x') << QByteArray(255, 'x');
        QTest::newRow("too long") << QByteArray(256, 'x') << QByteArray();
        QTest::newRow("space") << QByteArray("a b") << QByteArray();
        QTest::newRow("control character") << QByteArray("a\x1b[2Jb") << QByteArray();
        QTest::newRow("non-ASCII") << QByteArray("\xc5\xbc") << QByteArray();
    }

    void activationTokenHandedOver() {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, seen);
        Copy first = Start(ZORVI_PROBE);
        QVERIFY(first.WaitFor("first"));
        if (!token.isEmpty()) env_.insert("XDG_ACTIVATION_TOKEN", QString::fromLatin1(token));
        Copy later = Start(ZORVI_PROBE);
        QVERIFY(later.WaitEnd());
        QCOMPARE(later.process->exitCode(), 0);
        QVERIFY(first.WaitFor("restored"));
        QCoreApplication::processEvents();
        const QByteArray expected =
            "first\nrestored\n" + (seen.isEmpty() ? QByteArray() : "token " + seen + '\n');
        QTRY_COMPARE(first.Read(), expected);
    }

    // A peer that sends a token without its end, or too much, is dropped
    // without a restore; the guard still serves the next copy.
    void unfinishedTokenRequestDropped_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("no end, then silence") << QByteArray("Tabc");
        QTest::newRow("no end within the limit") << ("T" + QByteArray(400, 'x'));
        QTest::newRow("unknown request") << QByteArray("X");
    }

    void unfinishedTokenRequestDropped() {
        QFETCH(QByteArray, request);
        Copy first = Start(ZORVI_PROBE);
        QVERIFY(first.WaitFor("first"));
        QLocalSocket peer;
        peer.connectToServer(runtime_->filePath(QStringLiteral("oneinstance_probe.sock")));
        QVERIFY(peer.waitForConnected(10000));
        peer.write(request);
        QVERIFY(peer.waitForBytesWritten(10000));
        // Dropped: at once for a request it cannot serve, after its time
        // limit for one that never ends.
        QTRY_VERIFY_WITH_TIMEOUT(peer.state() == QLocalSocket::UnconnectedState, 15000);
        Copy later = Start(ZORVI_PROBE);
        QVERIFY(later.WaitEnd());
        QCOMPARE(later.process->exitCode(), 0);
        QVERIFY(first.WaitFor("restored"));
        QCOMPARE(first.Read().count("restored\n"), 1);
    }

    // A first copy killed outright leaves its lock (released by the kernel) and
    // a stale socket; the next start is the first and serves later ones.
    void crashedFirstDoesNotBlock() {
        Copy first = Start(ZORVI_PROBE);
        QVERIFY(first.WaitFor("first"));
        ::kill(pid_t(first.process->processId()), SIGKILL);
        QVERIFY(first.WaitEnd());
        QVERIFY(QFile::exists(runtime_->filePath(QStringLiteral("oneinstance_probe.sock"))));

        Copy next = Start(ZORVI_PROBE);
        QVERIFY(next.WaitFor("first"));
        Copy later = Start(ZORVI_PROBE);
        QVERIFY(later.WaitEnd());
        QCOMPARE(later.process->exitCode(), 0);
        QVERIFY(next.WaitFor("restored"));
    }

    // The marker follows the file name without folder, ignoring letter case.
    void namesDecide_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sameProgram");
        QTest::newRow("same name in another folder") << "elsewhere/oneinstance_probe" << true;
        QTest::newRow("name in upper case") << "elsewhere/ONEINSTANCE_Probe" << true;
        QTest::newRow("another name") << "oneinstance_probe_copy" << false;
        QTest::newRow("another name, same folder name") << "oneinstance_probe/radio" << false;
    }

    void namesDecide() {
        QFETCH(QString, name);
        QFETCH(bool, sameProgram);
        QTemporaryDir links;
        const QString path = links.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::copy(QStringLiteral(ZORVI_PROBE), path));

        Copy first = Start(ZORVI_PROBE);
        QVERIFY(first.WaitFor("first"));
        Copy other = Start(path);
        if (sameProgram) {
            QVERIFY(other.WaitEnd());
            QCOMPARE(other.Read(), QByteArray("later\n"));
            QCOMPARE(other.process->exitCode(), 0);
            QVERIFY(first.WaitFor("restored"));
        } else {
            QVERIFY(other.WaitFor("first"));
            // Both run; a later copy of the other name reaches the other one.
            Copy later = Start(path);
            QVERIFY(later.WaitEnd());
            QCOMPARE(later.process->exitCode(), 0);
            QVERIFY(other.WaitFor("restored"));
            QCOMPARE(first.Read(), QByteArray("first\n"));
            QCOMPARE(first.process->state(), QProcess::Running);
        }
    }

    // Without a runtime folder a private one under /tmp serves the same way.
    void withoutRuntimeFolder() {
        env_.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QTemporaryDir links;
        const QString path = links.filePath(QStringLiteral("oneinstance_probe_fallback"));
        QVERIFY(QFile::copy(QStringLiteral(ZORVI_PROBE), path));
        Copy first = Start(path);
        QVERIFY(first.WaitFor("first"));
        Copy later = Start(path);
        QVERIFY(later.WaitEnd());
        QCOMPARE(later.process->exitCode(), 0);
        QVERIFY(first.WaitFor("restored"));
        const QFileInfo folder(QStringLiteral("/tmp/radiozorvi-%1").arg(::getuid()));
        QVERIFY(folder.isDir() && !folder.isSymLink());
        QCOMPARE(folder.ownerId(), ::getuid());
        QCOMPARE(int(QFile::permissions(folder.filePath()) & 0x0077), 0);
    }

    // The player: the second start ends with 0 and brings the first's window
    // in front of a window that covered it.
    void playerHandsOver() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (DISPLAY)");
        env_.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(ZORVI_FAKE_ENGINE_DIR));
        env_.insert(QStringLiteral("ZORVI_STATION_HOST"), QStringLiteral("127.0.0.1:9"));
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));

        Copy first = Start(ZORVI_PLAYER);
        const QString socket = runtime_->filePath(QStringLiteral("radiozorvi.sock"));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socket); }, 30000));
        QString firstWindow;
        QVERIFY(QTest::qWaitFor(
            [&] { return !(firstWindow = WindowOf(first.process->processId())).isEmpty(); },
            30000));

        // Another client's window on top of it.
        QProcess cover;
        const QString coverTitle =
            QStringLiteral("zorvi-cover-%1").arg(QCoreApplication::applicationPid());
        cover.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-title"), coverTitle, QStringLiteral("-geometry"),
                     QStringLiteral("1024x768+0+0"), QStringLiteral("cover")});
        QVERIFY(cover.waitForStarted(10000));
        QString coverWindow;
        QVERIFY(QTest::qWaitFor([&] { return !(coverWindow = WindowNamed(coverTitle)).isEmpty(); },
                                30000));
        QVERIFY(QTest::qWaitFor([&] { return IsAbove(coverWindow, firstWindow); }, 10000));

        Copy second = Start(ZORVI_PLAYER);
        QVERIFY(second.WaitEnd());
        QCOMPARE(second.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process->exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return IsAbove(firstWindow, coverWindow); }, 10000));
        QCOMPARE(first.process->state(), QProcess::Running);

        // Killed outright, the first leaves nothing that stops the next start.
        ::kill(pid_t(first.process->processId()), SIGKILL);
        QVERIFY(first.WaitEnd());
        Copy next = Start(ZORVI_PLAYER);
        QVERIFY(
            QTest::qWaitFor([&] { return !WindowOf(next.process->processId()).isEmpty(); }, 30000));
        QCOMPARE(next.process->state(), QProcess::Running);

        // A copy of the program under another name runs beside it.
        QTemporaryDir links;
        const QString renamed = links.filePath(QStringLiteral("radiozorvi-kopia"));
        QVERIFY(QFile::link(QStringLiteral(ZORVI_PLAYER), renamed));
        Copy beside = Start(renamed);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QFile::exists(runtime_->filePath(QStringLiteral("radiozorvi-kopia.sock")));
            },
            30000));
        QVERIFY(QTest::qWaitFor([&] { return !WindowOf(beside.process->processId()).isEmpty(); },
                                30000));
        QCOMPARE(beside.process->state(), QProcess::Running);
        QCOMPARE(next.process->state(), QProcess::Running);
        cover.kill();
        cover.waitForFinished(5000);
    }

private:
    Copy Start(const QString& program) {
        Copy copy;
        copy.process->setProcessEnvironment(env_);
        copy.process->setProcessChannelMode(QProcess::SeparateChannels);
        copy.process->setReadChannel(QProcess::StandardOutput);
        copy.process->start(program, {});
        copy.process->waitForStarted(10000);
        return copy;
    }

    static QString WindowOf(qint64 pid) {
        return Search({QStringLiteral("--pid"), QString::number(pid)});
    }
    static QString WindowNamed(const QString& title) {
        return Search({QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    }

    // The last mapped top-level window that xdotool finds.
    static QString Search(const QStringList& what) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + what);
        search.waitForFinished(10000);
        const QStringList ids =
            QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return ids.isEmpty() ? QString() : ids.constLast();
    }

    // True when `upper` lies above `lower` among the root's children (xwininfo
    // lists them from the top of the stack down).
    static bool IsAbove(const QString& upper, const QString& lower) {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-root"), QStringLiteral("-children")});
        tree.waitForFinished(10000);
        QList<qulonglong> order;
        static const QRegularExpression id(QStringLiteral("^\\s+(0x[0-9a-f]+)"),
                                           QRegularExpression::MultilineOption);
        for (auto it = id.globalMatch(QString::fromLatin1(tree.readAllStandardOutput()));
             it.hasNext();) {
            order << it.next().captured(1).toULongLong(nullptr, 16);
        }
        const qsizetype up = order.indexOf(upper.toULongLong());
        const qsizetype low = order.indexOf(lower.toULongLong());
        return up >= 0 && low >= 0 && up < low;
    }

    std::unique_ptr<QTemporaryDir> runtime_;
    QProcessEnvironment env_;
};

QTEST_GUILESS_MAIN(OneInstanceTest)
#include "test_one_instance.moc"
