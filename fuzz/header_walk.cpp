// The header walk over a series as the engine builds it: the input's bytes, NULs included,
// ended by the empty text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "streaming/HeaderWalk.h"
#include "streaming/StreamStatus.h"

using namespace zorvi::streaming;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string series(reinterpret_cast<const char*>(data), size);
    series.append(2, '\0');
    size_t names = 0, rates = 0;
    for (const char* h = series.c_str(); *h; h += std::char_traits<char>::length(h) + 1) {
        const std::string_view text(h);
        names += text.starts_with("icy-name:");
        rates += text.starts_with("icy-br:");
    }
    size_t seenNames = 0, seenRates = 0;
    for (const StreamStatus& status : WalkHeaders(series.c_str())) {
        if (status.kind == StreamStatus::Kind::StationName) {
            ++seenNames;
        } else {
            FUZZ_CHECK(status.kind == StreamStatus::Kind::Bitrate);
            ++seenRates;
            // Whatever the server sent, the line keeps its Polish letters and its unit.
            FUZZ_CHECK(status.text.startsWith(QStringLiteral(u"Przepływność:")));
            FUZZ_CHECK(status.text.endsWith(QStringLiteral(" kbps")));
        }
    }
    FUZZ_CHECK(seenNames == names && seenRates == rates);
    return 0;
}
