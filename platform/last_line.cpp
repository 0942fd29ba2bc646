#include "platform/last_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace norvu {

namespace {

constexpr std::size_t blockSize = std::size_t{64} * 1024;

// The offset just past the last CR below `end`, 0 when there is none; nothing on a read error.
std::optional<std::uint64_t> afterLastCr(const FileBytes& file, std::uint64_t end) {
    std::vector<char> block(blockSize);
    while (end > 0) {
        // Holes hold only zeros, so no CR: skip them unread.
        end = file.holeStart(end);
        if (end == 0) {
            break;
        }
        const std::uint64_t begin = end - std::min<std::uint64_t>(end, blockSize);
        const auto size = static_cast<std::size_t>(end - begin);
        if (!file.read(begin, block.data(), size)) {
            return std::nullopt;
        }
        // memchr is fast on a block without a CR, the usual block of a long line; only the block
        // that has one is searched again from its end.
        if (std::memchr(block.data(), '\r', size) != nullptr) {
            return begin + std::string_view(block.data(), size).rfind('\r') + 1;
        }
        end = begin;
    }
    return 0;
}

}  // namespace

std::optional<std::string> lastLine(const FileBytes& file, std::size_t maxBytes) {
    if (file.size == 0) {
        return std::string();
    }
    // The final line end, if any, is not followed by a further line: leave it out.
    char tail[2] = {};
    const std::size_t tailSize = file.size >= 2 ? 2 : 1;
    if (!file.read(file.size - tailSize, tail, tailSize)) {
        return std::nullopt;
    }
    const char lastByte = tail[tailSize - 1];
    std::uint64_t end = file.size;
    if (lastByte == '\r') {
        end -= 1;
    } else if (lastByte == '\n' && tailSize == 2 && tail[0] == '\r') {
        end -= 2;
    }

    const std::optional<std::uint64_t> after = afterLastCr(file, end);
    if (!after) {
        return std::nullopt;
    }
    std::uint64_t start = *after;
    // The LF of a CR LF belongs to the line end before the line, not to the line.
    if (start > 0 && start < end) {
        char next = 0;
        if (!file.read(start, &next, 1)) {
            return std::nullopt;
        }
        if (next == '\n') {
            ++start;
        }
    }

    std::string line(static_cast<std::size_t>(std::min<std::uint64_t>(end - start, maxBytes)),
                     '\0');
    if (!line.empty() && !file.read(start, line.data(), line.size())) {
        return std::nullopt;
    }
    return line;
}

}  // namespace norvu
