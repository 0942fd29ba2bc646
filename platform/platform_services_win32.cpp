#include <windows.h>

#include <memory>
#include <string>

#include "platform/file_probe_win32.h"
#include "platform/launcher_win32.h"
#include "platform/link_finder_win32.h"
#include "platform/platform_services.h"
#include "platform/script_writer_win32.h"
#include "platform/service_status_win32.h"
#include "platform/text_reader_win32.h"

namespace norvu {

namespace {

std::wstring currentDirectory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring directory(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, directory.data());
    if (length == 0 || length >= size) {
        return {};
    }
    directory.resize(length);
    return directory;
}

}  // namespace

PlatformServices makePlatformServices(ScriptConsole console) {
    const std::wstring driveRoot = L"C:\\";
    const std::wstring workingDirectory = currentDirectory();
    return PlatformServices{
        std::make_unique<Win32FileProbe>(driveRoot, workingDirectory),
        std::make_unique<Win32ScriptWriter>(driveRoot, workingDirectory),
        std::make_unique<Win32TextReader>(driveRoot, workingDirectory),
        std::make_unique<Win32Launcher>(workingDirectory, console),
        makeProgramEnd(),
        std::make_unique<Win32LinkFinder>(driveRoot, workingDirectory),
        std::make_unique<Win32ServiceStatus>(),
    };
}

}  // namespace norvu
