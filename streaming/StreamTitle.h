#pragma once

#include <optional>
#include <string>

namespace zorvi::streaming {

// The song title in an in-band metadata block such as
// "StreamTitle='Artist - Song';StreamUrl='';": the bytes after
// "StreamTitle='" up to the first "';" that follows; lacking one, up to the
// block's last "'"; lacking that, to the end. Nothing when there is no block
// or no "StreamTitle=" in it.
std::optional<std::string> ExtractStreamTitle(const char* block);

}  // namespace zorvi::streaming
