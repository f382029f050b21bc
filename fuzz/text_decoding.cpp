// Server text decoding: the strict UTF-8 test against Qt's own decoder; valid UTF-8 comes through
// unchanged (less a byte order mark), anything else one character per byte, and every result is
// valid UTF-8 again. Then the same bytes as the text of each report that carries one.
#include <QString>
#include <QStringDecoder>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "streaming/StatusLabels.h"
#include "streaming/StreamStatus.h"
#include "streaming/TextDecoding.h"

using namespace zorvi::streaming;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool valid = IsValidUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result becomes a string.
    const QString viaQt = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    FUZZ_CHECK(valid == !decoder.hasError());

    const QString text = DecodeServerText(bytes);
    const QByteArray utf8 = text.toUtf8();
    FUZZ_CHECK(IsValidUtf8(std::string_view(utf8.constData(), size_t(utf8.size()))));
    if (valid) {
        // Qt drops a leading byte order mark; nothing else changes.
        const std::string_view expected =
            bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
        FUZZ_CHECK(utf8 == QByteArray(expected.data(), qsizetype(expected.size())));
        FUZZ_CHECK(text == viaQt);
    } else {
        FUZZ_CHECK(text.size() == qsizetype(size));  // one character per byte
    }

    // The window's labels: the text up to its terminator, decoded, without outer controls.
    const std::string message(bytes);
    const QString label = TrimControls(DecodeServerText(message.c_str()));
    FUZZ_CHECK(label.isEmpty() || (label.front().unicode() > 32 && label.back().unicode() > 32));
    using Kind = StreamStatus::Kind;
    for (Kind kind : {Kind::StationName, Kind::Title, Kind::ServerStatus}) {
        const StreamStatus status = TextStatus(kind, message.c_str());
        FUZZ_CHECK(status.text == label);
        const StatusLabelChange change = StatusLabelChangeFor(status);
        const std::optional<QString>& shown = kind == Kind::StationName ? change.name
                                              : kind == Kind::Title     ? change.title
                                                                        : change.bitrate;
        FUZZ_CHECK(shown == label && !change.errorBox);
    }
    return 0;
}
