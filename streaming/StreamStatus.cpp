/*
 * Builds reports from the server's bytes, decoding before trimming so that the trim compares
 * characters, not bytes.
 */
#include "streaming/StreamStatus.h"

#include "streaming/TextDecoding.h"

namespace zorvi::streaming {

QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    // Text of nothing but blanks leaves begin equal to end and gives an empty string.
    return text.mid(begin, end - begin);
}

StreamStatus TextStatus(StreamStatus::Kind kind, std::string_view bytes) {
    return {kind, TrimControls(DecodeServerText(bytes)), 0};
}

StreamStatus BitrateStatus(std::string_view value) {
    const QString text =
        QStringLiteral(u"Przepływność:") + DecodeServerText(value) + QStringLiteral(" kbps");
    // Only the ends of the whole line are trimmed.
    return {StreamStatus::Kind::Bitrate, TrimControls(text), 0};
}

}  // namespace zorvi::streaming
