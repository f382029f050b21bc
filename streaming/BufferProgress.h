#pragma once

#include <cstdint>
#include <optional>

namespace zorvi::streaming {

// The buffered percentage from the engine's buffer size (mode 2, kept as 32
// bits) and the amount buffered (mode 5), in 64-bit arithmetic. Nothing when
// the size is the failure value or 0, either of which ends the buffering.
std::optional<std::uint32_t> BufferProgress(std::uint64_t size, std::uint64_t buffered);

// Buffering ends once more than three-quarters are in; 75 goes on.
constexpr bool BufferFullEnough(std::uint32_t progress) { return progress > 75; }

}  // namespace zorvi::streaming
