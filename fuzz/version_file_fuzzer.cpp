// libFuzzer target for the version-file reader and the title step built on it.
//
// Each input is written to a real version file below a temporary working directory, read for its
// last line through LinuxTextReader, from the end, then through TitleStep. The last line must be
// that of a plain in-memory model of the format (a line ends at CR or CR LF, a lone LF stays, a
// last line without an end counts, a final line end adds no empty line, at most 1024 characters
// kept per line, bytes decoded from Windows-1252 through glibc's iconv) and valid UTF-8, and the
// title the prefix and that line. The file's lines read from its start, the model the tests check
// the search from the end against (tests/support/line_splitter.h), must be the model's lines, and
// that reading must end. Every input is also read behind a long first line, so that the 64 KiB
// blocks of the reading from the start cut it within its first 64 bytes; and before a long last
// run of filler, so that the search from the end crosses from one 64 KiB block into the one before
// it inside the input.

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/layout.h"
#include "panel/texts.h"
#include "platform/file_probe_linux.h"
#include "platform/text_reader_linux.h"
#include "tests/support/line_splitter.h"
#include "tests/support/native_files.h"
#include "window/core/title_step.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxLine = norvu::TextReader::maxLineLength;
// The blocks of the reading from the start and of the search for the last line from the end.
constexpr std::size_t blockSize = 64U * 1024U;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "version_file_fuzzer: %s\n", what);
    std::abort();
}

// UTF-8 of one code point below 0x10000.
std::string utf8(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0U | (code >> 6U));
        out += static_cast<char>(0x80U | (code & 0x3FU));
    } else {
        out += static_cast<char>(0xE0U | (code >> 12U));
        out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (code & 0x3FU));
    }
    return out;
}

// Windows-1252 as glibc's iconv has it. The five bytes it leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) are taken as the C1 control of the same value, as Windows converts them.
std::array<std::string, 256> windows1252() {
    std::array<std::string, 256> table;
    iconv_t converter = iconv_open("UTF-8", "WINDOWS-1252");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        fail("iconv has no WINDOWS-1252");
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        std::array<char, 8> out{};
        char* inPointer = &in;
        char* outPointer = out.data();
        std::size_t inLeft = 1;
        std::size_t outLeft = out.size();
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
            static_cast<size_t>(-1)) {
            table[byte] = utf8(byte);
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        } else {
            table[byte].assign(out.data(), out.size() - outLeft);
        }
    }
    iconv_close(converter);
    return table;
}

const std::array<std::string, 256>& decoded() {
    static const std::array<std::string, 256> table = windows1252();
    return table;
}

std::vector<std::string> modelLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t kept = 0;
    bool open = false;  // bytes since the last line end
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            lines.push_back(line);
            line.clear();
            kept = 0;
            open = false;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        open = true;
        if (kept < maxLine) {
            line += decoded()[byte];
            ++kept;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

// The number of characters of a valid UTF-8 text; fails on anything else.
std::size_t utf8Characters(std::string_view text) {
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            code = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            code = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            code = lead & 0x07U;
        } else {
            fail("invalid UTF-8 lead byte");
        }
        if (i + length > text.size()) {
            fail("truncated UTF-8 sequence");
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                fail("invalid UTF-8 continuation byte");
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                              (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            fail("overlong or out-of-range UTF-8");
        }
        i += length;
        ++characters;
    }
    return characters;
}

// The working directory with the bundle's system32 directory in it, removed at exit.
struct Workspace {
    norvu::testing::TempDir dir;
    fs::path root{dir.path()};
    fs::path versionFile{root / "work/norvu/system32/norvu.dll"};

    Workspace() {
        if (!norvu::testing::makeDirectory(root / "c") ||
            !norvu::testing::makeDirectory(versionFile.parent_path())) {
            fail("cannot make a temporary directory");
        }
    }
};

const Workspace& workspace() {
    static const Workspace instance;
    return instance;
}

void writeVersionFile(std::string_view bytes) {
    const int fd =
        open(workspace().versionFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("cannot write the version file");
    }
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            fail("cannot write the version file");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    close(fd);
}

// The bytes of a line decoded as the model decodes them, one character a byte.
std::string decodedLine(const std::string& bytes) {
    std::string line;
    for (const char byte : bytes) {
        line += decoded()[static_cast<unsigned char>(byte)];
    }
    return line;
}

void check(std::string_view bytes, const std::vector<std::string>& expected) {
    writeVersionFile(bytes);
    const fs::path& root = workspace().root;

    const std::optional<std::vector<std::string>> forward =
        norvu::testing::linesFromStart(workspace().versionFile.string(), maxLine, blockSize);
    if (!forward) {
        fail("the reading from the start does not reach the end of the file");
    }
    std::vector<std::string> lines;
    for (const std::string& line : *forward) {
        lines.push_back(decodedLine(line));
    }
    if (lines != expected) {
        fail("the lines read from the start differ from the format's lines");
    }

    norvu::LinuxTextReader reader(root / "c", root / "work");
    if (!reader.open(norvu::layout::versionFile)) {
        fail("the version file does not open");
    }
    const std::optional<std::string> last = reader.readLastLine();
    reader.close();
    if (!last) {
        fail("no last line found");
    }
    if (utf8Characters(*last) > maxLine) {
        fail("a line longer than the longest kept");
    }
    if (*last != (expected.empty() ? std::string() : expected.back())) {
        fail("the last line found from the end is not the format's last line");
    }

    const norvu::LinuxFileProbe probe(root / "c", root / "work");
    const std::string title = norvu::TitleStep::title(probe, reader);
    std::string expectedTitle(norvu::texts::titlePrefix);
    if (!expected.empty()) {
        expectedTitle += expected.back();
    }
    if (title != expectedTitle) {
        fail("the title is not the prefix and the last line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> expected = modelLines(bytes);
    check(bytes, expected);
    // The same bytes behind a first line that fills the first block read from the start but for 1
    // to 64 of them, chosen by the first byte. That line is far longer than what is kept of it, so
    // only its first characters, all filler, are read.
    const std::size_t inFirstBlock = size > 0 ? data[0] % 64U + 1U : 1U;
    std::string shifted(blockSize - inFirstBlock, 'F');
    shifted += bytes;
    if (expected.empty()) {
        expected.emplace_back();
    }
    expected.front().assign(maxLine, 'F');
    check(shifted, expected);
    // The same bytes with filler after them that leaves 1 to 64 of them in the last 64 KiB block.
    std::string trailed(bytes);
    trailed.append(blockSize - inFirstBlock, 'T');
    check(trailed, modelLines(trailed));
    return 0;
}
