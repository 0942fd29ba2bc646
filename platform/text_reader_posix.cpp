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
    block_.resize(blockSize);
    exhausted_ = false;
    fill();
    return true;
}

bool PosixTextReader::atEnd() const {
    return position_ == length_ && exhausted_;
}

bool PosixTextReader::fill() {
    if (position_ < length_) {
        return true;
    }
    position_ = 0;
    length_ = 0;
    if (exhausted_) {
        return false;
    }
    ssize_t count = 0;
    do {
        count = ::read(fd_, block_.data(), block_.size());
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        // The end of the file and a read error alike: nothing further can be read.
        exhausted_ = true;
        return false;
    }
    length_ = static_cast<std::size_t>(count);
    return true;
}

std::string PosixTextReader::readLine() {
    std::string line;
    std::size_t kept = 0;  // characters, one per byte in this code page
    while (fill()) {
        const char* begin = block_.data() + position_;
        const std::size_t available = length_ - position_;
        const void* found = std::memchr(begin, '\r', available);
        const std::size_t span =
            found == nullptr ? available
                             : static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        // Past the first maxLineLength characters the rest of the line is only skipped.
        const std::size_t take = std::min(span, maxLineLength - kept);
        std::size_t i = 0;
        while (i < take) {
            // ASCII decodes to itself, so runs of it are copied whole.
            std::size_t ascii = i;
            while (ascii < take && static_cast<unsigned char>(begin[ascii]) < 0x80U) {
                ++ascii;
            }
            line.append(begin + i, ascii - i);
            i = ascii;
            if (i < take) {
                appendDecoded(line, static_cast<unsigned char>(begin[i]));
                ++i;
            }
        }
        kept += take;
        position_ += span;
        if (found != nullptr) {
            ++position_;
            if (fill() && block_[position_] == '\n') {
                ++position_;
            }
            break;
        }
    }
    // Look ahead, so that a line end at the very end of the file leaves atEnd() true.
    fill();
    return line;
}

void PosixTextReader::close() {
    release();
}

void PosixTextReader::release() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    position_ = 0;
    length_ = 0;
    exhausted_ = true;
}

}  // namespace norvu
