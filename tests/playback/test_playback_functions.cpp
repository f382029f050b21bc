// Tables for the plain functions behind the worker's reports: the title in the
// metadata block, the decoding of server texts, the header walk and the label
// change of each report kind.
#include <QtTest>
#include <string>

#include "streaming/BufferProgress.h"
#include "streaming/HeaderWalk.h"
#include "streaming/StatusLabels.h"
#include "streaming/StreamStatus.h"
#include "streaming/StreamTitle.h"
#include "streaming/TextDecoding.h"

using namespace zorvi::streaming;

namespace {

// Serves both as UTF-8 input and as the expected text, so one constant checks that either encoding
// of the same words gives the same string.
const QString kPolish = QStringLiteral(u"Zażółć gęślą jaźń – Łódź");
// The same text in Windows-1250 (the dash is 0x96).
const QByteArray kPolish1250("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \x96 \xa3\xf3\x64\x9f");

// A header series with its embedded terminators.
template <size_t N>
QByteArray Series(const char (&text)[N]) {
    // The length is passed because a plain conversion would stop at the first zero. N counts the
    // terminator the compiler adds, so N - 1 keeps just the zeros written in the literal,
    // including the empty entry that ends a series.
    return QByteArray(text, N - 1);
}

}  // namespace

// QtTest runs a slot once for each row of the slot with the same name plus _data. The functions
// under test are called directly with bytes and numbers, so no stream, window or event loop is
// involved.
class PlaybackFunctions : public QObject {
    Q_OBJECT

private slots:
    // The sent column separates a block without the field from a field with an empty title: the
    // first must give no value, the second an empty string.
    void title_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("worked example")
            << QByteArray("StreamTitle='Artist - Song';") << true << QByteArray("Artist - Song");
        QTest::newRow("semicolon inside")
            << QByteArray("StreamTitle='A;B';StreamUrl='';") << true << QByteArray("A;B");
        QTest::newRow("apostrophe inside")
            << QByteArray("StreamTitle='Don't Stop';") << true << QByteArray("Don't Stop");
        // The title ends at an apostrophe directly followed by a semicolon. Here the apostrophe
        // before "n" and the semicolon after it are not adjacent, so the text runs on to the pair
        // after "Roll".
        QTest::newRow("apostrophe and semicolon inside")
            << QByteArray("StreamTitle='Rock 'n; Roll';") << true << QByteArray("Rock 'n; Roll");
        QTest::newRow("StreamUrl first") << QByteArray("StreamUrl='http://x/';StreamTitle='Song';")
                                         << true << QByteArray("Song");
        QTest::newRow("no semicolon")
            << QByteArray("StreamTitle='Song'") << true << QByteArray("Song");
        // With no closing pair in the block, the last apostrophe ends the title, so the text of
        // the next field up to its final quote is taken along.
        QTest::newRow("no semicolon, field after") << QByteArray("StreamTitle='Song' StreamUrl='u'")
                                                   << true << QByteArray("Song' StreamUrl='u");
        QTest::newRow("no closing quote")
            << QByteArray("StreamTitle='Song") << true << QByteArray("Song");
        QTest::newRow("empty title") << QByteArray("StreamTitle='';") << true << QByteArray();
        // Nothing follows the equals sign, not even the opening quote. The field still counts as
        // sent, and the search for a title must stop at the terminator.
        QTest::newRow("name at the very end") << QByteArray("StreamTitle=") << true << QByteArray();
        QTest::newRow("no StreamTitle") << QByteArray("StreamUrl='x';") << false << QByteArray();
        QTest::newRow("other capitals") << QByteArray("streamtitle='x';") << false << QByteArray();
        QTest::newRow("empty block") << QByteArray("") << false << QByteArray();
    }
    void title() {
        QFETCH(QByteArray, block);
        QFETCH(bool, sent);
        QFETCH(QByteArray, title);
        const std::optional<std::string> got = ExtractStreamTitle(block.constData());
        QCOMPARE(got.has_value(), sent);
        // A mismatch in the comparison above leaves the function, so the optional is dereferenced
        // only when it holds a value.
        if (sent) QCOMPARE(QByteArray::fromStdString(*got), title);
    }
    void titleWithoutBlock() { QVERIFY(!ExtractStreamTitle(nullptr).has_value()); }

    // Bytes that are not valid UTF-8 are read as Windows-1250 as a whole, so the utf8 column also
    // tells which of the two decodings the expected text comes from.
    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("Artist - Song") << true
                               << QStringLiteral("Artist - Song");
        QTest::newRow("utf-8 polish") << kPolish.toUtf8() << true << kPolish;
        QTest::newRow("1250 polish") << kPolish1250 << false << kPolish;
        QTest::newRow("utf-8 four bytes")
            << QByteArray("\xf0\x9f\x8e\xb5 A") << true << QString::fromUtf8("\xf0\x9f\x8e\xb5 A");
        // 0xC5 opens a two-byte sequence whose second byte is absent. One such fault turns the
        // whole text over to Windows-1250, where 0xC5 is Ĺ.
        QTest::newRow("lone lead byte") << QByteArray("A\xc5") << false << QStringLiteral(u"AĹ");
        // 0xC0 0xAF would be a slash spelled in two bytes instead of one, a form UTF-8 forbids, so
        // the check has to look at more than the lead and continuation bit patterns.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false << QStringLiteral(u"ŔŻ");
        // The three bytes would give U+D800, half of a UTF-16 pair and no character by itself.
        QTest::newRow("surrogate")
            << QByteArray("\xed\xa0\x80") << false << QStringLiteral(u"í\u00A0€");
        // The four bytes would give U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << false << QStringLiteral(u"ô\u0090€€");
        // Windows-1250 assigns no character to these two bytes. They come out as the control codes
        // of the same value, so decoding never has to fall back on the replacement character.
        QTest::newRow("undefined in 1250")
            << QByteArray("\x81\x98") << false << QStringLiteral(u"\u0081\u0098");
        QTest::newRow("invalid bytes") << QByteArray("\xff\xfe") << false << QStringLiteral(u"˙ţ");
    }
    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(QString, text);
        // The length is given explicitly, so the view covers the whole array whatever bytes it
        // holds.
        const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
        QCOMPARE(IsValidUtf8(view), utf8);
        const QString decoded = DecodeServerText(view);
        QCOMPARE(decoded, text);
        QVERIFY(!decoded.contains(QChar::ReplacementCharacter));
    }
    void windows1250CoversEveryByte() {
        std::string all;
        // Zero is left out, so byte b lands at index b - 1: 0xB3 is 179 and is looked up at 178
        // below. The counter is an int because an unsigned char could never reach 256.
        for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
        const QString decoded = DecodeWindows1250(all);
        // One character for each byte, which the index arithmetic below relies on.
        QCOMPARE(decoded.size(), 255);
        QVERIFY(!decoded.contains(QChar::ReplacementCharacter));
        QCOMPARE(decoded.at(0xB3 - 1), QChar(u'ł'));
        QCOMPARE(decoded.at(0x9C - 1), QChar(u'ś'));
        QCOMPARE(decoded.at(0xE6 - 1), QChar(u'ć'));
        QCOMPARE(decoded.at(0x80 - 1), QChar(u'€'));
    }

    void headers_data() {
        QTest::addColumn<QByteArray>("series");
        QTest::addColumn<QStringList>("reports");  // "kind|text" in order: 3 name, 4 bitrate
        QTest::newRow("station") << Series(
                                        "ICY 200 OK\0icy-name:Zorvi 96,8 FM\0icy-br:128\0"
                                        "content-type:audio/mpeg\0\0")
                                 << QStringList{"3|Zorvi 96,8 FM",
                                                QStringLiteral(u"4|Przepływność:128 kbps")};
        // A header without a value is still reported, with an empty text, which is different from
        // a header that was not sent.
        QTest::newRow("name without value") << Series("icy-name:\0\0") << QStringList{"3|"};
        QTest::newRow("rest trimmed as shown")
            << Series("icy-name: Radio \0\0") << QStringList{"3|Radio"};
        // Header names are matched exactly: other capitals, or a space before the colon, give no
        // report at all.
        QTest::newRow("capitals not recognised")
            << Series("ICY-NAME:X\0Icy-Br:128\0icy-name :Y\0\0") << QStringList{};
        // Repeated headers are neither merged nor sorted: four entries give four reports in the
        // order of the series. An empty icy-br keeps its prefix and unit around nothing.
        QTest::newRow("several in order")
            << Series("icy-br:64\0icy-name:A\0icy-name:B\0icy-br:\0\0")
            << QStringList{QStringLiteral(u"4|Przepływność:64 kbps"), "3|A", "3|B",
                           QStringLiteral(u"4|Przepływność: kbps")};
        QTest::newRow("no icy-br")
            << Series("HTTP/1.0 200 OK\0icy-name:Z\0\0") << QStringList{"3|Z"};
        // The bitrate is passed on as text, not parsed as a number. A lone 0xB3 is not valid
        // UTF-8, so it becomes ł.
        QTest::newRow("1250 value")
            << Series("icy-br:\xb3\0\0") << QStringList{QStringLiteral(u"4|Przepływność:ł kbps")};
        // The letter d is written as \x64 because a hex escape takes in all hex digits that
        // follow, and a plain d would be read as part of \xf3.
        QTest::newRow("1250 name") << Series("icy-name:Radio \xa3\xf3\x64\x9f\0\0")
                                   << QStringList{QStringLiteral(u"3|Radio Łódź")};
        QTest::newRow("empty series") << Series("\0") << QStringList{};
    }
    void headers() {
        QFETCH(QByteArray, series);
        QFETCH(QStringList, reports);
        QStringList got;
        for (const StreamStatus& status : WalkHeaders(series.constData())) {
            // A report of another kind becomes -1, which matches no expected entry, so it fails
            // the row instead of being skipped.
            const int kind = status.kind == StreamStatus::Kind::StationName ? 3
                             : status.kind == StreamStatus::Kind::Bitrate   ? 4
                                                                            : -1;
            got << QString::number(kind) + '|' + status.text;
        }
        QCOMPARE(got, reports);
    }
    void headersWithoutSeries() { QVERIFY(WalkHeaders(nullptr).empty()); }

    // A text report carries the server's bytes decoded once and trimmed.
    void textReports_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("trimmed") << QByteArray(" \tZorvi 96,8 FM\r\n") << "Zorvi 96,8 FM";
        QTest::newRow("spaces only") << QByteArray("    ") << "";
        QTest::newRow("1250") << QByteArray("Radio \xa3\xf3\x64\x9f")
                              << QStringLiteral(u"Radio Łódź");
        QTest::newRow("utf-8") << (" " + kPolish.toUtf8() + " ") << kPolish;
        QTest::newRow("title 1250") << kPolish1250 << kPolish;
        // Control characters at the ends are cut together with the spaces, while the space between
        // the letters stays.
        QTest::newRow("control characters") << QByteArray("\x01 A B \x1f") << "A B";
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("status line") << QByteArray("ICY 200 OK") << "ICY 200 OK";
    }
    void textReports() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // These kinds share one path from bytes to text, so each row is run for all three and must
        // give the same result.
        for (StreamStatus::Kind kind : {StreamStatus::Kind::StationName, StreamStatus::Kind::Title,
                                        StreamStatus::Kind::ServerStatus}) {
            const StreamStatus status = TextStatus(kind, bytes.toStdString());
            QCOMPARE(status.kind, kind);
            QCOMPARE(status.text, text);
        }
    }

    // Progress is buffered * 100 / size rounded down, and the loop goes on up to and including 75.
    // 75999 of 100000 gives 75 and continues; 76000 gives 76 and ends it.
    void buffering_data() {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("buffered");
        QTest::addColumn<bool>("goesOn");      // a pass was made and the loop continues
        QTest::addColumn<qint64>("progress");  // -1: the loop ends without a pass
        QTest::newRow("empty buffer") << quint64(100000) << quint64(0) << true << qint64(0);
        QTest::newRow("75 goes on") << quint64(100000) << quint64(75999) << true << qint64(75);
        QTest::newRow("76 ends") << quint64(100000) << quint64(76000) << false << qint64(76);
        QTest::newRow("full") << quint64(100000) << quint64(100000) << false << qint64(100);
        QTest::newRow("failure value") << quint64(~0ull) << quint64(5) << false << qint64(-1);
        // A failure value that was only 32 bits wide before being widened must be recognised too,
        // not taken for a size of about 4 GB.
        QTest::newRow("failure in 32 bits")
            << quint64(0xFFFFFFFFull) << quint64(5) << false << qint64(-1);
        // Without a separate answer for size 0 the percentage would divide by zero.
        QTest::newRow("size 0") << quint64(0) << quint64(0) << false << qint64(-1);
        // The amount is exactly half the size, but a hundred times it needs more than 32 bits. Cut
        // to 32 bits the product would be 4294966496, less than the size, and give 0 instead of
        // 50.
        QTest::newRow("64-bit product")
            << quint64(0xFFFFFFF0ull) << quint64(0x7FFFFFF8ull) << true << qint64(50);
        // The stream went away between the two queries.
        QTest::newRow("failed buffered amount")
            << quint64(100000) << quint64(~0ull) << false << qint64(-1);
        // Wrapped, the product would give 0% and the loop would go on.
        QTest::newRow("amount past 2^64 / 100")
            << quint64(100000) << quint64(0x028F5C28F5C28F5Dull) << false << qint64(0xFFFFFFFFll);
    }
    void buffering() {
        QFETCH(quint64, size);
        QFETCH(quint64, buffered);
        QFETCH(bool, goesOn);
        QFETCH(qint64, progress);
        const std::optional<std::uint32_t> got = BufferProgress(size, buffered);
        QCOMPARE(got.has_value(), progress >= 0);
        // Rows with progress -1 end here: there is no percentage to compare, and their goesOn
        // value is not looked at.
        if (!got) return;
        // Widened to 64 bits, the capped result 0xFFFFFFFF of the last row stays 4294967295 and
        // cannot be mistaken for the -1 that marks a missing value.
        QCOMPARE(qint64(*got), progress);
        QCOMPARE(!BufferFullEnough(*got), goesOn);
    }

    void labels_data() {
        QTest::addColumn<int>("kind");  // StreamStatus::Kind
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        // Expected texts; "-" for a label left alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("box");
        using Kind = StreamStatus::Kind;
        // Leaving a label alone and emptying it are different results, so the unset case needs a
        // mark of its own beside the empty string.
        const QString keep = QStringLiteral("-");
        // A new connection clears the bitrate and title of the previous one, while the error rows
        // below leave both as they are.
        QTest::newRow("connecting")
            << int(Kind::Connecting) << 0 << QString() << QStringLiteral(u"Łączenie...") << ""
            << "" << keep;
        QTest::newRow("error -1") << int(Kind::Error) << -1 << QString() << "Radio nie gra..."
                                  << keep << keep
                                  << QStringLiteral(
                                         u"Nie można odtworzyć strumienia!\r\n(kod błędu: -1)");
        QTest::newRow("error 2") << int(Kind::Error) << 2 << QString() << "Radio nie gra..." << keep
                                 << keep
                                 << QStringLiteral(
                                        u"Nie można odtworzyć strumienia!\r\n(kod błędu: 2)");
        QTest::newRow("buffering 42") << int(Kind::Buffering) << 42 << QString()
                                      << "Buforowanie... 42%" << keep << keep << keep;
        QTest::newRow("buffering 0") << int(Kind::Buffering) << 0 << QString()
                                     << "Buforowanie... 0%" << keep << keep << keep;
        QTest::newRow("station name") << int(Kind::StationName) << 0 << "Zorvi 96,8 FM"
                                      << "Zorvi 96,8 FM" << keep << keep << keep;
        // An empty name must empty the label, not count as no change.
        QTest::newRow("empty name")
            << int(Kind::StationName) << 0 << QString() << "" << keep << keep << keep;
        QTest::newRow("bitrate") << int(Kind::Bitrate) << 0
                                 << QStringLiteral(u"Przepływność:128 kbps") << keep
                                 << QStringLiteral(u"Przepływność:128 kbps") << keep << keep;
        QTest::newRow("title") << int(Kind::Title) << 0 << kPolish << keep << keep << kPolish
                               << keep;
        QTest::newRow("empty title")
            << int(Kind::Title) << 0 << QString() << keep << keep << "" << keep;
        // The server's status line goes to the bitrate label, the same one a Bitrate report
        // writes, so whichever of the two comes later is what stays visible.
        QTest::newRow("status line")
            << int(Kind::ServerStatus) << 0 << "ICY 200 OK" << keep << "ICY 200 OK" << keep << keep;
    }
    void labels() {
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, bitrate);
        QFETCH(QString, title);
        QFETCH(QString, box);
        // The initialiser takes kind, text, number, while the table's columns run kind, number,
        // text.
        const StatusLabelChange change =
            StatusLabelChangeFor({static_cast<StreamStatus::Kind>(kind), text, number});
        // Turns an unset value into the table's "-" so that one string comparison covers both
        // whether a label changes and to what.
        const auto shown = [](const std::optional<QString>& value) {
            return value ? *value : QStringLiteral("-");
        };
        QCOMPARE(shown(change.name), name);
        QCOMPARE(shown(change.bitrate), bitrate);
        QCOMPARE(shown(change.title), title);
        QCOMPARE(shown(change.errorBox), box);
        // No kind in the table may yield a change that touches nothing.
        QVERIFY(!change.empty());
    }
};

// Runs on a QCoreApplication, so this test needs no display.
QTEST_GUILESS_MAIN(PlaybackFunctions)
#include "test_playback_functions.moc"
