#include "streaming/BufferProgress.h"

namespace zorvi::streaming {

std::optional<std::uint32_t> BufferProgress(std::uint64_t size, std::uint64_t buffered) {
    const auto length = static_cast<std::uint32_t>(size);
    if (length == 0xFFFFFFFFu || length == 0) return std::nullopt;
    if (buffered == ~std::uint64_t{0}) return std::nullopt;
    // No amount the engine can hold comes near 2^64 / 100; the wider product
    // keeps a wrong one from wrapping into a small, plausible percentage.
    const unsigned __int128 percent = static_cast<unsigned __int128>(buffered) * 100 / length;
    if (percent > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(percent);
}

}  // namespace zorvi::streaming
