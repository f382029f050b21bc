// URL checks on what a caller passes: bytes as given, and UTF-16 text converted to UTF-8, which
// must decode back to the same units.
#include "Url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"

using namespace zorvi::audio;

namespace {

// Well-formed UTF-8 (as the converter writes it) back to UTF-16.
std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        FUZZ_CHECK(lead < 0x80 || lead >= 0xC2);
        FUZZ_CHECK(i + length <= text.size());
        uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            FUZZ_CHECK((next & 0xC0) == 0x80);
            cp = cp << 6 | (next & 0x3F);
        }
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        FUZZ_CHECK(cp >= minimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

// Whether the units up to the terminator pair every surrogate and fit the bound.
bool Convertible(const std::u16string& units) {
    if (units.size() >= kMaxUrlLength) return false;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (IsHttpsUrl(bytes)) FUZZ_CHECK(IsHttpUrl(bytes));
    (void)HasControlBytes(bytes);

    // Exactly the units given plus the terminator, so that any read past it is caught.
    std::vector<char16_t> text(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    std::u16string units(text.data());
    const auto converted = Utf16ToUtf8(text.data());
    FUZZ_CHECK(converted.has_value() == Convertible(units));
    if (converted) FUZZ_CHECK(Utf8ToUtf16(*converted) == units);
    return 0;
}
