#pragma once

// The version file's contents and the lines they hold: one table, run at the reader's level (the
// last line) and at the title's (the prefix and the last line); the lines before the last show how
// the format cuts the rest. A line ends at CR or CR LF, a lone LF stays in the line, a last line
// without an end counts, a line end at the very end adds no empty line, bytes are Windows-1252,
// and a line keeps at most TextReader::maxLineLength characters.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "panel/text_reader.h"
#include "panel/texts.h"

namespace norvu::testing {

struct VersionFileCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

inline void PrintTo(const VersionFileCase& row, std::ostream* out) {
    *out << row.name;
}

/// The title for that file when the plain test finds it: the prefix and the last line.
inline std::string titleOf(const VersionFileCase& row) {
    return std::string(texts::titlePrefix) + (row.lines.empty() ? "" : row.lines.back());
}

/// `text` `count` times.
inline std::string repeated(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// Every byte from 0x80 to 0xFF, and the same in UTF-8 from Windows-1252; the five bytes the code
// page leaves out (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the C1 controls of the same value.
inline std::string everyHighByte() {
    std::string bytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}
inline std::string everyHighByteDecoded() {
    const char32_t low[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                              0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string text;
    for (char32_t code = 0x80; code <= 0xFF; ++code) {
        const char32_t c = code < 0xA0 ? low[code - 0x80] : code;
        if (c < 0x800) {
            text += static_cast<char>(0xC0U | (c >> 6U));
        } else {
            text += static_cast<char>(0xE0U | (c >> 12U));
            text += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
        }
        text += static_cast<char>(0x80U | (c & 0x3FU));
    }
    return text;
}

inline const std::vector<VersionFileCase>& versionFileCases() {
    using namespace std::string_literals;
    static const std::string cap(TextReader::maxLineLength, 'x');
    static const std::vector<VersionFileCase> cases = {
        {"NoBytes", "", {}},
        {"OneLine", "2.7.0 build 14", {"2.7.0 build 14"}},
        {"OneLineWithCrLf", "2.7.0\r\n", {"2.7.0"}},
        {"SpacesKept", "  2.7  ", {"  2.7  "}},
        {"Several", "first\r\nsecond\r\nlast", {"first", "second", "last"}},
        {"SeveralEndingWithCrLf", "first\r\nsecond\r\n", {"first", "second"}},
        {"CrOnly", "a\rb\rc\r", {"a", "b", "c"}},
        {"MixedEnds", "one\r\ntwo\rthree\nfour\r\n", {"one", "two", "three\nfour"}},
        // A lone LF ends no line: a file of LF-ended lines is one line, LFs included.
        {"LfOnlyIsOneLine", "Norvu 2.7\nbuild 114\n", {"Norvu 2.7\nbuild 114\n"}},
        {"OnlyLf", "\n", {"\n"}},
        {"OnlyCr", "\r", {""}},
        {"FinalEmptyLineCr", "a\r\r", {"a", ""}},
        {"FinalEmptyLineCrLf", "2.7.0\r\n\r\n", {"2.7.0", ""}},
        {"EmptyLinesBetween", "a\r\n\r\n\rb", {"a", "", "", "b"}},
        {"LfCrIsNotALineEnd", "a\n\rb", {"a\n", "b"}},
        // NUL is an ordinary character of the line.
        {"NulBytesKept",
         "first\r\nbuild\0"
         "114\0\r\n"s,
         {"first",
          "build\0"
          "114\0"s}},
        {"Windows1252",
         "\x80 \x8A \x99 \x9F \xA0 \xA9 \xE9 \xFF",
         {"\u20AC \u0160 \u2122 \u0178 \u00A0 \u00A9 \u00E9 \u00FF"}},
        {"EveryHighByte", "2.7\r\n" + everyHighByte(), {"2.7", everyHighByteDecoded()}},
        // Text a window system might read as markup or a placeholder is shown as written.
        {"MarkupKept", "build [*] <b>7</b> &amp;", {"build [*] <b>7</b> &amp;"}},
        {"LongLineCut", std::string(3000, 'x') + "\r\nnext", {cap, "next"}},
        {"LongLastLineCut", "head\r\n" + std::string(3000, 'x'), {"head", cap}},
        {"LongLineCutByCharacters",
         std::string(3000, '\xE9') + "\rnext",
         {repeated("\u00E9", TextReader::maxLineLength), "next"}},
        {"LongLastLineCutByCharacters",
         "head\r" + std::string(3000, '\xE9'),
         {"head", repeated("\u00E9", TextReader::maxLineLength)}},
        {"LongLineAcrossManyBlocks", std::string(300000, 'x') + "\r\nafter\r\n", {cap, "after"}},
        {"ExactlyTheCap", cap + "\r\n", {cap}},
        {"CrLfAcrossA4KiBBlock", std::string(4095, 'x') + "\r\nb", {cap, "b"}},
        {"CrLfAcrossA64KiBBlock", std::string(65535, 'x') + "\r\nb", {cap, "b"}},
        {"CrAtA64KiBBlockEnd", std::string(65535, 'x') + "\r", {cap}},
        // Blocks counted back from the end of the file, where the last line is looked for.
        {"CrLfSplitByABlockFromTheEnd", "b\r\n" + std::string(65535, 'x'), {"b", cap}},
        {"CrJustBeforeABlockFromTheEnd", "b\r" + std::string(65536, 'x'), {"b", cap}},
        {"CrLfEndingALongFile", std::string(200000, 'x') + "\ra\r\n", {cap, "a"}},
        {"OnlyCrs", std::string(50, '\r'), std::vector<std::string>(50, "")},
        {"OnlyCrLfs", "\r\n\r\n\r\n", {"", "", ""}},
        {"LfAfterTheLastCrLf", "a\r\n\n", {"a", "\n"}},
    };
    return cases;
}

}  // namespace norvu::testing
