#pragma once

#include <windows.h>

#include <cstdint>

#include "file_identity.h"

namespace norvu {

/// The identity of an open file: its volume's serial number and its file index.
inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) |
                            information.nFileIndexLow};
}

}  // namespace norvu
