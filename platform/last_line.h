#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace norvu {

// A file as the search for its last line reads it: its size, and reads at an offset.
struct FileBytes {
    /// Fills `size` bytes from `offset`; false on a read error or when fewer bytes came.
    using ReadAt = std::function<bool(std::uint64_t offset, char* buffer, std::size_t size)>;
    /// Where the bytes below `offset` that are known to read as zero (a hole) begin; `offset`
    /// itself when none are known.
    using HoleStart = std::function<std::uint64_t(std::uint64_t offset)>;

    std::uint64_t size = 0;
    ReadAt read;
    HoleStart holeStart = [](std::uint64_t offset) { return offset; };
};

/// The bytes of the file's last line, without its line end, at most `maxBytes` of them, found by
/// reading back from the end and then forward from the line's start: the same line as reading the
/// file from its start, line by line (a line ends at CR or CR LF, a lone LF stays in the line, a
/// last line without an end counts, a line end at the very end adds no empty line). Empty when the
/// file holds no line; nothing when a read fails.
[[nodiscard]] std::optional<std::string> lastLine(const FileBytes& file, std::size_t maxBytes);

}  // namespace norvu
