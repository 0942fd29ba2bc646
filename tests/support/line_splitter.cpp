/*
 * Cuts a stream of bytes into lines while holding one block at a time. fill() is the one place
 * that reads the source, and both start() and nextLine() end by calling it, so that atEnd() is
 * already right before the next line is asked for. linesFromStart() runs the splitter over a file
 * and keeps note of read errors itself, since the splitter treats them as an end.
 */
#include "tests/support/line_splitter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace norvu::testing {

void LineSplitter::start(ReadBlock read, std::size_t blockSize) {
    read_ = std::move(read);
    block_.resize(blockSize);
    position_ = 0;
    length_ = 0;
    exhausted_ = false;
    fill();
}

bool LineSplitter::fill() {
    // The block is overwritten only once all its bytes are used up.
    if (position_ < length_) {
        return true;
    }
    position_ = 0;
    length_ = 0;
    if (exhausted_) {
        return false;
    }
    const std::ptrdiff_t count = read_(block_.data(), block_.size());
    if (count <= 0) {
        // The end of the source and a read error alike: nothing further can be read.
        exhausted_ = true;
        return false;
    }
    length_ = static_cast<std::size_t>(count);
    return true;
}

std::string LineSplitter::nextLine(std::size_t maxBytes) {
    std::string line;
    while (fill()) {
        const char* begin = block_.data() + position_;
        const std::size_t available = length_ - position_;
        const void* found = std::memchr(begin, '\r', available);
        const std::size_t span =
            found == nullptr ? available
                             : static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        // The line never grows beyond maxBytes, so the subtraction cannot wrap. With maxBytes 4,
        // "abcdef" adds "abcd", yet the position moves on by all 6 bytes.
        line.append(begin, std::min(span, maxBytes - line.size()));
        position_ += span;
        if (found != nullptr) {
            ++position_;
            // The CR may be the last byte of its block; fill() then loads the next one, where the
            // LF would be at position 0.
            if (fill() && block_[position_] == '\n') {
                ++position_;
            }
            break;
        }
    }
    // Look ahead, so that a line end at the very end of the source leaves atEnd() true.
    fill();
    return line;
}

std::optional<std::vector<std::string>> linesFromStart(const std::string& path,
                                                       std::size_t maxBytes,
                                                       std::size_t blockSize) {
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::size_t bytesRead = 0;
    bool failed = false;
    LineSplitter splitter;
    splitter.start(
        [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
            // A short last block sets the stream's fail bit, but gcount() still tells its size;
            // the next read then gives 0, the end. Only bad() counts as an error.
            in.read(buffer, static_cast<std::streamsize>(size));
            if (in.bad()) {
                failed = true;
                return -1;
            }
            bytesRead += static_cast<std::size_t>(in.gcount());
            return static_cast<std::ptrdiff_t>(in.gcount());
        },
        blockSize);
    std::vector<std::string> lines;
    while (!splitter.atEnd()) {
        // Each line takes at least one byte of the file.
        if (lines.size() >= bytesRead) {
            return std::nullopt;
        }
        lines.push_back(splitter.nextLine(maxBytes));
    }
    // Lines cut before the error are dropped, so a partly read file is not taken for a shorter
    // one.
    if (failed) {
        return std::nullopt;
    }
    return lines;
}

}  // namespace norvu::testing
