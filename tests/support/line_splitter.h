#pragma once

// The lines of a file read from its start, a block at a time: the model that the search for the
// last line from the file's end is checked against.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvu::testing {

// Cuts the bytes of a file into lines, a block at a time: a line ends at CR or CR LF, a lone LF
// stays in the line, a last line without an end counts, and a line end at the very end of the
// file adds no empty line. Past a given number of bytes the rest of a line is skipped unread.
class LineSplitter {
public:
    /// Reads into the buffer; the number of bytes read, 0 at the end, negative on an error.
    using ReadBlock = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

    /// Starts on a new source, reading it in blocks of `blockSize` bytes.
    void start(ReadBlock read, std::size_t blockSize);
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

/// The lines of the file at the native path `path`, read from its start in blocks of `blockSize`
/// bytes, each cut to its first `maxBytes` bytes and left undecoded. Nothing when the file cannot
/// be opened or read, or when more lines come than the file has bytes, as from a splitter that
/// does not move on.
[[nodiscard]] std::optional<std::vector<std::string>> linesFromStart(const std::string& path,
                                                                     std::size_t maxBytes,
                                                                     std::size_t blockSize);

}  // namespace norvu::testing
