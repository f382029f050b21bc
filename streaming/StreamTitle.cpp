/*
 * Cuts the song title out of a metadata block, giving nothing without the field but an empty
 * string for an empty title.
 */
#include "streaming/StreamTitle.h"

#include <string_view>

namespace zorvi::streaming {

std::optional<std::string> ExtractStreamTitle(const char* block) {
    if (!block) return std::nullopt;
    const std::string_view text(block);
    constexpr std::string_view kField = "StreamTitle=";
    const size_t field = text.find(kField);
    if (field == std::string_view::npos) return std::nullopt;
    size_t start = field + kField.size();
    // The byte after the equals sign is the value's opening quote.
    if (start < text.size()) ++start;
    const std::string_view value = text.substr(start);
    // Looking for quote and semicolon together keeps apostrophes: 'Don't Go'; gives Don't Go.
    // Without that pair the last quote ends the title.
    size_t end = value.find("';");
    if (end == std::string_view::npos) end = value.rfind('\'');
    if (end == std::string_view::npos) end = value.size();
    return std::string(value.substr(0, end));
}

}  // namespace zorvi::streaming
