#pragma once

#include <cstdint>

namespace norvu {

// Which file a name stood for at one moment: its volume and its number there (device and inode on
// Linux, volume serial number and file ID on Windows). Two names with equal identities are one
// file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace norvu
