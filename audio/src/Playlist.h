// PLS and M3U playlists: only their http/https entries are ever used.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::audio {

inline constexpr size_t kMaxPlaylistBytes = 64 * 1024;
inline constexpr size_t kMaxPlaylistEntries = 64;

// True when the text looks like a playlist: "[playlist]" or "#EXTM3U" first, or a first line that
// is an http(s) URL.
bool LooksLikePlaylist(std::string_view body);

// The http/https entries in playlist order (PLS FileN= in N order, M3U in line order); every
// other entry is dropped. At most kMaxPlaylistEntries.
std::vector<std::string> ParsePlaylist(std::string_view body);

}  // namespace zorvi::audio
