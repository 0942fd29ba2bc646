#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <stdexcept>

#include "file_probe_win32.h"
#include "sandbox.h"
#include "script_writer_win32.h"

namespace norvu::testing {

namespace fs = std::filesystem;

namespace {

bool setDacl(const fs::path& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    const bool done =
        SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
    LocalFree(descriptor);
    return done;
}

}  // namespace

std::unique_ptr<FileProbe> makeProbe(const fs::path& driveC, const fs::path& workingDirectory) {
    return std::make_unique<Win32FileProbe>(driveC, workingDirectory);
}

std::unique_ptr<ScriptWriter> makeWriter(const fs::path& driveC, const fs::path& workingDirectory) {
    return std::make_unique<Win32ScriptWriter>(driveC, workingDirectory);
}

void setNativeAttributes(const fs::path& path, RawAttributes attributes) {
    const DWORD bits = (attributes.hidden ? FILE_ATTRIBUTE_HIDDEN : 0U) |
                       (attributes.system ? FILE_ATTRIBUTE_SYSTEM : 0U) |
                       (attributes.readOnly ? FILE_ATTRIBUTE_READONLY : 0U);
    if (!SetFileAttributesW(path.c_str(), bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits)) {
        throw std::runtime_error("cannot set attributes on " + path.string());
    }
}

std::string describeNativeAttributes(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return "missing";
    }
    // The archive bit is left out: the system sets it on writes of its own accord.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY |
                           FILE_ATTRIBUTE_REPARSE_POINT;
    char text[32];
    std::snprintf(text, sizeof text, "attributes 0x%lx", attributes & kept);
    return text;
}

bool lockDirectory(const fs::path& path, bool locked) {
    if (!locked) {
        return setDacl(path, L"D:(A;OICI;FA;;;WD)");
    }
    // Everyone is refused adding files and subdirectories, and may do all else.
    if (!setDacl(path, L"D:P(D;;0x6;;;WD)(A;OICI;FA;;;WD)")) {
        return false;
    }
    // Where the refusal is not enforced (under Wine, which leaves access to Unix permissions, for
    // a user they do not hold back), the directory is given back and the test told so.
    const fs::path probe = path / "unwritable-probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return true;
    }
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    setDacl(path, L"D:(A;OICI;FA;;;WD)");
    return false;
}

}  // namespace norvu::testing
