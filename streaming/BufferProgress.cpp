#include "streaming/BufferProgress.h"

namespace zorvi::streaming {

std::optional<std::uint32_t> BufferProgress(std::uint64_t size, std::uint64_t buffered) {
    const auto length = static_cast<std::uint32_t>(size);
    if (length == 0xFFFFFFFFu || length == 0) return std::nullopt;
    return static_cast<std::uint32_t>(buffered * 100 / length);
}

}  // namespace zorvi::streaming
