#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>

// Plain rules behind the bitrate label's listener count, the stream id cycle
// and the level displays.
namespace zorvi::ui {

// The next stream id: 1 -> 2 -> 3 -> 1; anything else goes to 1.
int NextStreamId(int sid);

// The label's new text: removes the count when the text holds ")", else
// appends " (" + count + ")"; the result is trimmed.
QString ToggleListenerCount(const QString& labelText, const QString& count);

struct ListenerCountResult {
    bool ok = false;
    QString count;  // the root's first CURRENTLISTENERS child, empty when absent
    QString error;  // why the document was refused
};

// Parses the statistics document; external entities are never loaded.
ListenerCountResult ParseListenerCount(const QByteArray& document);

// Display value of one 16-bit level half: 0..84 (32768 div 390); a half above
// 32768 (a failed query answers all ones) counts as 32768.
inline unsigned LevelToDisplay(std::uint32_t half) {
    constexpr std::uint32_t kFullScale = 32768;
    constexpr std::uint32_t kStep = 390;
    return (half > kFullScale ? kFullScale : half) / kStep;
}

// {left, right} from a level word: left in the low word, right in the high.
inline std::pair<unsigned, unsigned> SplitLevels(std::uint32_t word) {
    return {LevelToDisplay(word & 0xFFFFu), LevelToDisplay(word >> 16)};
}

}  // namespace zorvi::ui
