#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvu {

// Finds the last line of a text file, the only line the panel ever shows. A line ends at CR or
// CR LF; a lone LF stays in the line; a last line without an end counts; a line end at the very end
// of the file adds no empty line. Bytes are decoded from the ANSI code page and returned as UTF-8.
class TextReader {
public:
    /// The most characters of any one line that are kept; the rest of the line is skipped.
    static constexpr std::size_t maxLineLength = 1024;

    virtual ~TextReader() = default;

    /// Opens the file for reading; false when it cannot be opened.
    virtual bool open(std::string_view path) = 0;
    /// The last line of the open file, as reading every line in turn from the start would end
    /// with, found from the file's end without reading what comes before it: at most
    /// maxLineLength characters, empty when the file holds no line, nothing when a read fails or
    /// the file is not open.
    virtual std::optional<std::string> readLastLine() = 0;
    /// Closes the file.
    virtual void close() = 0;
};

}  // namespace norvu
