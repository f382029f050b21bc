// PLS and M3U bodies as downloaded: only http/https entries without control bytes may come out,
// at most the bounded number, each taken from the body itself.
#include "Playlist.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Url.h"

using namespace zorvi::audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxPlaylistBytes) return 0;  // the download refuses larger bodies
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // The download decides on the first 512 bytes whether an undeclared body is a playlist.
    (void)LooksLikePlaylist(body.substr(0, 512));
    (void)LooksLikePlaylist(body);
    const auto entries = ParsePlaylist(body);
    FUZZ_CHECK(entries.size() <= kMaxPlaylistEntries);
    for (const std::string& url : entries) {
        FUZZ_CHECK(IsHttpUrl(url));
        FUZZ_CHECK(!HasControlBytes(url));
        FUZZ_CHECK(url.size() <= kMaxUrlLength);
        FUZZ_CHECK(body.find(url) != std::string_view::npos);
    }
    return 0;
}
