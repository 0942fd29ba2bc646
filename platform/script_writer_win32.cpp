#include "platform/script_writer_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/handle_win32.h"
#include "platform/script_bytes.h"
#include "platform/system_message_win32.h"

namespace norvu {

namespace {

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD length, so a size_t is cut to at most 1 MiB a call: 2.5 MiB
        // takes three calls when each writes its whole chunk.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
        DWORD written = 0;
        // A success that wrote nothing would otherwise repeat this loop forever.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// A name for the temporary file in the target's directory that no other writer picks.
std::wstring temporaryName(const std::wstring& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(counter.fetch_add(1) + attempt) + L".tmp";
}

}  // namespace

Win32ScriptWriter::Win32ScriptWriter(const std::wstring& driveRoot,
                                     const std::wstring& workingDirectory)
    : paths_(driveRoot, workingDirectory) {}

std::optional<std::string> Win32ScriptWriter::write(std::string_view path,
                                                    const std::vector<std::string>& lines) {
    lastFailure_.clear();
    const std::wstring target = paths_.map(path);
    const std::optional<std::string> bytes = scriptBytes(lines);
    if (target.empty() || !bytes) {
        return std::nullopt;
    }
    // A directory of that name keeps its contents; moving onto it would fail anyway.
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (existing & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return std::nullopt;
    }

    std::wstring temporary;
    Win32Handle file;
    for (unsigned attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = temporaryName(target, attempt);
        file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (const DWORD error = GetLastError(); !file.valid() && error != ERROR_FILE_EXISTS) {
            lastFailure_ = describeErrorInLine(error);
            return std::nullopt;
        }
    }
    if (!file.valid()) {
        return std::nullopt;
    }
    bool written = writeAll(file.get(), *bytes) && FlushFileBuffers(file.get());
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    file.reset();
    written = written && MoveFileExW(temporary.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!written) {
        lastFailure_ = describeErrorInLine(error == ERROR_SUCCESS ? GetLastError() : error);
        DeleteFileW(temporary.c_str());
        return std::nullopt;
    }
    return bytes;
}

}  // namespace norvu
