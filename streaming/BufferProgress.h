#pragma once

#include <cstdint>
#include <optional>

namespace zorvi::streaming {

// The buffered percentage from the engine's buffer size (mode 2, kept as 32
// bits) and the amount buffered (mode 5), in 128-bit arithmetic. Nothing when
// either query answered the failure value (all ones), or the size is 0: each
// ends the buffering. The amount fails when the stream went away between the
// two queries.
std::optional<std::uint32_t> BufferProgress(std::uint64_t size, std::uint64_t buffered);

// Buffering ends once more than three-quarters are in; 75 goes on.
constexpr bool BufferFullEnough(std::uint32_t progress) { return progress > 75; }

}  // namespace zorvi::streaming
