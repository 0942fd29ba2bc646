#include "text_reader_posix.h"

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

namespace norvu {

namespace {

constexpr std::size_t blockSize = std::size_t{64} * 1024;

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

}  // namespace

PosixTextReader::PosixTextReader(const std::filesystem::path& driveRoot,
                                 const std::filesystem::path& workingDirectory)
    : paths_(driveRoot.string(), workingDirectory.string()) {}

PosixTextReader::PosixTextReader(WinePaths paths) : paths_(std::move(paths)) {}

PosixTextReader::~PosixTextReader() {
    release();
}

bool PosixTextReader::open(std::string_view path) {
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
    const int fd = fd_;
    splitter_.start(
        [fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
            ssize_t count = 0;
            do {
                count = ::read(fd, buffer, size);
            } while (count < 0 && errno == EINTR);
            return count;
        },
        blockSize);
    return true;
}

bool PosixTextReader::atEnd() const {
    return splitter_.atEnd();
}

// One byte is one character in this code page, so the splitter's cap is the character cap.
std::string PosixTextReader::readLine() {
    return decoded(splitter_.nextLine(maxLineLength));
}

void PosixTextReader::close() {
    release();
}

void PosixTextReader::release() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    splitter_.stop();
}

}  // namespace norvu
