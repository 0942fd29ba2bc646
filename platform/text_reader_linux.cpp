#include "platform/text_reader_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/last_line.h"

namespace norvu {

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves undefined map to the C1
// control of the same value, as MultiByteToWideChar maps them; 0xA0 to 0xFF are Latin-1.
constexpr std::array<char16_t, 32> upperControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendDecoded(std::string& out, unsigned char byte) {
    char16_t code = byte;
    if (byte >= 0x80 && byte <= 0x9F) {
        code = upperControlRange.at(byte - 0x80U);
    }
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    }
}

// The line's bytes decoded to UTF-8; ASCII decodes to itself, so runs of it are copied whole.
std::string decoded(std::string bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80U; })) {
        return bytes;
    }
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80U) {
            ++ascii;
        }
        out.append(bytes, i, ascii - i);
        i = ascii;
        if (i < bytes.size()) {
            appendDecoded(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return out;
}

// The first data at or after `offset`: `size` when only a hole follows, nothing when the file
// system cannot say.
std::optional<std::uint64_t> nextData(int fd, std::uint64_t offset, std::uint64_t size) {
    const off_t found = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (found >= 0) {
        return static_cast<std::uint64_t>(found);
    }
    if (errno == ENXIO) {
        return size;
    }
    return std::nullopt;
}

// Where the hole that ends at `offset` begins, asked of the file system (SEEK_DATA), so that the
// zeros of a sparse file are never read; `offset` when the byte below it is data or unknown.
std::uint64_t holeStart(int fd, std::uint64_t offset, std::uint64_t size) {
    const std::optional<std::uint64_t> below = nextData(fd, offset - 1, size);
    if (!below || *below < offset) {
        return offset;
    }
    // The last data byte below `offset` is the largest `low` whose next data lies below `offset`.
    const std::optional<std::uint64_t> first = nextData(fd, 0, size);
    if (!first) {
        return offset;
    }
    if (*first >= offset) {
        return 0;
    }
    std::uint64_t low = 0;
    std::uint64_t high = offset - 1;
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        const std::optional<std::uint64_t> data = nextData(fd, middle, size);
        if (!data) {
            return offset;
        }
        (*data < offset ? low : high) = middle;
    }
    return low + 1;
}

// Exactly `size` bytes at `offset`; a file that has become shorter counts as a read error.
bool readAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t count = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        buffer += count;
        size -= static_cast<std::size_t>(count);
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}

}  // namespace

LinuxTextReader::LinuxTextReader(const std::filesystem::path& driveRoot,
                                 const std::filesystem::path& workingDirectory)
    : paths_(driveRoot.string(), workingDirectory.string()) {}

LinuxTextReader::LinuxTextReader(WinePaths paths) : paths_(std::move(paths)) {}

LinuxTextReader::~LinuxTextReader() {
    release();
}

bool LinuxTextReader::open(std::string_view path) {
    close();
    const std::optional<std::string> resolved = paths_.resolve(path);
    if (!resolved) {
        return false;
    }
    // Non-blocking only while opening, so a FIFO of that name cannot hang us before it is refused.
    fd_ = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat status {};
    if (fd_ < 0 || fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        close();
        return false;
    }
    return true;
}

std::optional<std::string> LinuxTextReader::readLastLine() {
    struct stat status {};
    if (fd_ < 0 || fstat(fd_, &status) != 0) {
        return std::nullopt;
    }
    const int fd = fd_;
    FileBytes file;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.read = [fd](std::uint64_t offset, char* buffer, std::size_t size) {
        return readAt(fd, offset, buffer, size);
    };
    file.holeStart = [fd, size = file.size](std::uint64_t offset) {
        return holeStart(fd, offset, size);
    };
    // One byte is one character in this code page, so the byte cap is the character cap.
    std::optional<std::string> line = lastLine(file, maxLineLength);
    if (line) {
        return decoded(std::move(*line));
    }
    return line;
}

void LinuxTextReader::close() {
    release();
}

void LinuxTextReader::release() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

}  // namespace norvu
