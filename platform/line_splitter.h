#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace norvu {

// Cuts the bytes of a file into lines, a block at a time: a line ends at CR or CR LF, a lone LF
// stays in the line, a last line without an end counts, and a line end at the very end of the
// file adds no empty line. Past a given number of bytes the rest of a line is skipped unread.
class LineSplitter {
public:
    /// Reads into the buffer; the number of bytes read, 0 at the end, negative on an error.
    using ReadBlock = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

    /// Starts on a new source, reading it in blocks of `blockSize` bytes.
    void start(ReadBlock read, std::size_t blockSize);
    /// Forgets the source; atEnd() is then true.
    void stop();
    /// True when no further line can be read, after the end of the source or an error.
    [[nodiscard]] bool atEnd() const { return position_ == length_ && exhausted_; }
    /// The next line's first `maxBytes` bytes, without its line end.
    std::string nextLine(std::size_t maxBytes);

private:
    // Makes at least one unread byte available unless the source is exhausted; false if none is.
    bool fill();

    ReadBlock read_;
    std::vector<char> block_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool exhausted_ = true;
};

}  // namespace norvu
