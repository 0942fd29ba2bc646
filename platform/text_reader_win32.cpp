#include "platform/text_reader_win32.h"

#include <windows.h>

#include "platform/last_line.h"
#include "platform/unicode_win32.h"

namespace norvu {

namespace {

// A character of any ANSI code page takes at most this many bytes, so the first maxLineLength
// characters of a line always lie within the first maxLineBytes bytes.
constexpr std::size_t maxLineBytes = TextReader::maxLineLength * 4;

// The first maxLineLength characters; a surrogate pair counts as one character.
std::wstring_view firstCharacters(std::wstring_view text) {
    std::size_t end = 0;
    for (std::size_t count = 0; end < text.size() && count < TextReader::maxLineLength; ++count) {
        const bool pair = text[end] >= 0xD800 && text[end] <= 0xDBFF && end + 1 < text.size() &&
                          text[end + 1] >= 0xDC00 && text[end + 1] <= 0xDFFF;
        end += pair ? 2 : 1;
    }
    return text.substr(0, end);
}

}  // namespace

Win32TextReader::Win32TextReader(const std::wstring& driveRoot,
                                 const std::wstring& workingDirectory)
    : paths_(driveRoot, workingDirectory) {}

bool Win32TextReader::open(std::string_view path) {
    close();
    const std::wstring name = paths_.map(path);
    if (name.empty()) {
        return false;
    }
    file_.reset(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_.valid()) {
        return false;
    }
    return true;
}

std::optional<std::string> Win32TextReader::readLastLine() {
    LARGE_INTEGER size{};
    if (!file_.valid() || GetFileType(file_.get()) != FILE_TYPE_DISK ||
        !GetFileSizeEx(file_.get(), &size)) {
        return std::nullopt;
    }
    HANDLE file = file_.get();
    FileBytes bytes;
    bytes.size = static_cast<std::uint64_t>(size.QuadPart);
    bytes.read = [file](std::uint64_t offset, char* buffer, std::size_t count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        DWORD read = 0;
        return ReadFile(file, buffer, static_cast<DWORD>(count), &read, &at) != FALSE &&
               read == count;
    };
    // A DBCS character's trail byte is never a CR, so the line found by its bytes is the line of
    // the characters; its characters are then decoded forward from the line's start.
    std::optional<std::string> line = lastLine(bytes, maxLineBytes);
    if (line) {
        return toUtf8(firstCharacters(fromAnsi(*line)));
    }
    return line;
}

void Win32TextReader::close() {
    file_.reset();
}

}  // namespace norvu
