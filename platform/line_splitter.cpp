#include "line_splitter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace norvu {

void LineSplitter::start(ReadBlock read, std::size_t blockSize) {
    read_ = std::move(read);
    block_.resize(blockSize);
    position_ = 0;
    length_ = 0;
    exhausted_ = false;
    fill();
}

void LineSplitter::stop() {
    read_ = nullptr;
    position_ = 0;
    length_ = 0;
    exhausted_ = true;
}

bool LineSplitter::fill() {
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
        line.append(begin, std::min(span, maxBytes - line.size()));
        position_ += span;
        if (found != nullptr) {
            ++position_;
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

}  // namespace norvu
