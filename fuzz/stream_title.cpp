// Title extraction from an in-band metadata block as the engine hands it over (zero-terminated).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "streaming/StreamTitle.h"

using zorvi::streaming::ExtractStreamTitle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), size);
    const std::string_view text(block.c_str());  // up to the first NUL, as the callback sees it
    const auto title = ExtractStreamTitle(block.c_str());
    const size_t field = text.find("StreamTitle=");
    FUZZ_CHECK(title.has_value() == (field != std::string_view::npos));
    if (title) {
        // The title is a piece of the value: after the field name and its quote, never beyond.
        const size_t start = std::min(field + 13, text.size());
        FUZZ_CHECK(text.substr(start).starts_with(*title));
        FUZZ_CHECK(title->find("';") == std::string::npos);
    }
    return 0;
}
