/*
 * Checks the small rules behind the player window as plain functions, without an application
 * object or an engine. Most tests are table driven: a slot that ends in _data fills rows, and Qt
 * Test then runs the slot of the same name once for each row, which fetches its inputs and the
 * expected result by column name. The tests share no state, so a row can be added or moved without
 * touching the others.
 */
#include <QtTest>

#include "streaming/Levels.h"
#include "ui/ListenerCount.h"
#include "ui/MeterPace.h"

using namespace zorvi::ui;

class AppRules : public QObject {
    Q_OBJECT

private slots:
    // The rows fit two cases. A label without parentheses gets " (count)" appended and the whole
    // is trimmed; one with a "(" is cut one character before it, and the count is ignored.
    void toggle_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("adds") << "128 kbps"
                              << "1"
                              << "128 kbps (1)";
        QTest::newRow("removes") << "128 kbps (1)"
                                 << "7"
                                 << "128 kbps";
        QTest::newRow("empty label") << ""
                                     << "1"
                                     << "(1)";
        // An empty count still adds its parentheses. That is the count the parser reports for a
        // document without the element.
        QTest::newRow("missing element") << "128 kbps"
                                         << ""
                                         << "128 kbps ()";
        // The two trailing spaces stay and the separator makes a third, since trimming comes after
        // the count is appended and reaches only the ends.
        QTest::newRow("trims") << "  128 kbps  "
                               << "3"
                               << "128 kbps   (3)";
        // A ")" alone already selects the removing case, and with no "(" to cut at nothing is
        // left.
        QTest::newRow(") without (") << "a)b"
                                     << "1"
                                     << "";
        QTest::newRow("( first") << "(x) y"
                                 << "1"
                                 << "";
        // The character before "(" is dropped whatever it is: here the "(" is at index 1, so 0
        // characters remain. In "ab (1)" it is at index 3, and the 2 characters "ab" remain.
        QTest::newRow("one char before (") << "a(1)"
                                           << "1"
                                           << "";
        QTest::newRow("two before (") << "ab (1)"
                                      << "1"
                                      << "ab";
        QTest::newRow("cut at first (") << "x (a) (b)"
                                        << "1"
                                        << "x";
    }
    void toggle() {
        QFETCH(QString, label);
        QFETCH(QString, count);
        QFETCH(QString, expected);
        QCOMPARE(ToggleListenerCount(label, count), expected);
    }

    void streamIds() {
        QList<int> seen;
        int sid = 1;
        // Each id is fed back in, so the list shows the cycle 1, 2, 3 from its second step,
        // including the wrap from 3 to 1.
        for (int i = 0; i < 4; ++i) seen << (sid = NextStreamId(sid));
        // The parentheses around the list keep the macro from splitting it at its commas.
        QCOMPARE(seen, (QList<int>{2, 3, 1, 2}));
        QCOMPARE(NextStreamId(0), 1);
        QCOMPARE(NextStreamId(-5), 1);
        QCOMPARE(NextStreamId(3), 1);
    }

    // The expected values fit a whole division of each 16-bit half by 390, held at 84: 16384 gives
    // 42, 32768 gives 84, and 65535 would give 168 but stays at 84. The u suffixes keep the values
    // unsigned, as Qt Test requires a value's type to match its column.
    void levels_data() {
        QTest::addColumn<quint32>("word");
        QTest::addColumn<unsigned>("left");
        QTest::addColumn<unsigned>("right");
        QTest::newRow("both full") << 0x80008000u << 84u << 84u;
        QTest::newRow("389 truncates to 0") << 389u << 0u << 0u;
        QTest::newRow("390 is 1, left is the low word") << 390u << 1u << 0u;
        QTest::newRow("right is the high word") << (390u << 16) << 0u << 1u;
        QTest::newRow("389 in both words") << ((389u << 16) | 389u) << 0u << 0u;
        QTest::newRow("390 in both words") << ((390u << 16) | 390u) << 1u << 1u;
        QTest::newRow("left only") << 16384u << 42u << 0u;
        QTest::newRow("right only") << (16384u << 16) << 0u << 42u;
        QTest::newRow("all ones clamps") << 0xFFFFFFFFu << 84u << 84u;
        QTest::newRow("silence") << 0u << 0u << 0u;
    }
    void levels() {
        QFETCH(quint32, word);
        QFETCH(unsigned, left);
        QFETCH(unsigned, right);
        QCOMPARE(zorvi::streaming::SplitLevels(word), (zorvi::streaming::LevelPair{left, right}));
    }

    // Only a direct child of the root counts, and a well-formed document without one is still ok,
    // with an empty count.
    void parse_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("count");
        QTest::newRow("shoutcast") << QByteArray(
                                          "<?xml version=\"1.0\"?><SHOUTCASTSERVER>"
                                          "<CURRENTLISTENERS>3</CURRENTLISTENERS>"
                                          "<PEAKLISTENERS>9</PEAKLISTENERS>"
                                          "</SHOUTCASTSERVER>")
                                   << true << "3";
        QTest::newRow("any root, first wins") << QByteArray(
                                                     "<r><CURRENTLISTENERS>5</CURRENTLISTENERS>"
                                                     "<CURRENTLISTENERS>6</CURRENTLISTENERS></r>")
                                              << true << "5";
        QTest::newRow("grandchild does not count")
            << QByteArray("<r><a><CURRENTLISTENERS>5</CURRENTLISTENERS></a></r>") << true << "";
        QTest::newRow("missing element") << QByteArray("<r><X>1</X></r>") << true << "";
        QTest::newRow("malformed") << QByteArray("<r><CURRENTLISTENERS>1</r>") << false << "";
        // The count is complete here, yet the result is a failure with an empty count: a value
        // found early must not be reported before the document has proved whole.
        QTest::newRow("not closed")
            << QByteArray("<r><CURRENTLISTENERS>1</CURRENTLISTENERS>") << false << "";
        QTest::newRow("empty") << QByteArray() << false << "";
        // The entity names a local file. Its contents must not turn up in the count, while the
        // document itself still parses as ok.
        QTest::newRow("external entity is not loaded")
            << QByteArray(
                   "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM "
                   "\"file:///etc/hostname\">]><r><CURRENTLISTENERS>&x;</"
                   "CURRENTLISTENERS></r>")
            << true << "";
    }
    void parse() {
        QFETCH(QByteArray, document);
        QFETCH(bool, ok);
        QFETCH(QString, count);
        const ListenerCountResult result = ParseListenerCount(document);
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.count, count);
        // An error text is present exactly when parsing failed.
        QCOMPARE(result.error.isEmpty(), ok);
    }

    // The shown displays tick once per frame of the screen, never faster than 10 ms; hidden,
    // four times a second.
    void meterInterval_data() {
        // The interval is 1000 / rate rounded to the nearest millisecond: 1000 / 75 = 13.3 gives
        // 13, and 1000 / 59.94 = 16.7 gives 17. At 144 Hz the 6.9 is raised to 10. A rate of 0
        // must not be divided by and gets the 17 of a 60 Hz screen.
        QTest::addColumn<bool>("seen");
        QTest::addColumn<double>("refreshRate");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("60 Hz") << true << 60.0 << 17;
        QTest::newRow("59.94 Hz") << true << 59.94 << 17;
        QTest::newRow("30 Hz") << true << 30.0 << 33;
        QTest::newRow("75 Hz") << true << 75.0 << 13;
        QTest::newRow("144 Hz: no faster than 10 ms") << true << 144.0 << 10;
        QTest::newRow("rate unknown") << true << 0.0 << 17;
        QTest::newRow("hidden") << false << 60.0 << 250;
        QTest::newRow("hidden, fast screen") << false << 144.0 << 250;
    }
    void meterInterval() {
        QFETCH(bool, seen);
        QFETCH(double, refreshRate);
        QFETCH(int, intervalMs);
        QCOMPARE(MeterIntervalMs(seen, refreshRate), intervalMs);
    }
};

// Makes a main() without a QApplication. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_APPLESS_MAIN(AppRules)
#include "test_app_rules.moc"
