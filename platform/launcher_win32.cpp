#include "launcher_win32.h"

#include <windows.h>

#include <string>

#include "unicode_win32.h"

namespace norvu {

namespace {

// The system's message for a Win32 error code, on one line, in UTF-8.
std::string describeError(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    while (!text.empty() && text.back() == L' ') {
        text.pop_back();
    }
    if (text.empty()) {
        return "Windows error " + std::to_string(error) + ".";
    }
    return toUtf8(text);
}

LaunchResult failure(DWORD error) {
    return {false, describeError(error)};
}

// "<system directory>\cmd.exe": never a cmd.exe that lies in the working directory or on PATH.
std::wstring systemInterpreter() {
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring directory(size, L'\0');
    const UINT length = GetSystemDirectoryW(directory.data(), size);
    if (length == 0 || length >= size) {
        return {};
    }
    directory.resize(length);
    return directory + L"\\cmd.exe";
}

}  // namespace

Win32Launcher::Win32Launcher(const std::filesystem::path& workingDirectory)
    : workingDirectory_(workingDirectory.native()) {}

LaunchResult Win32Launcher::launch(std::string_view scriptName) {
    const std::wstring interpreter = systemInterpreter();
    if (interpreter.empty()) {
        return failure(GetLastError());
    }
    // The ".\" keeps cmd from looking for the script anywhere but its current directory.
    std::wstring commandLine = L"\"" + interpreter + L"\" /c .\\" + toWide(scriptName);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr,
                        workingDirectory_.empty() ? nullptr : workingDirectory_.c_str(), &startup,
                        &process)) {
        return failure(GetLastError());
    }
    CloseHandle(process.hThread);
    lastRun_.reset(process.hProcess);
    return {true, {}};
}

bool Win32Launcher::lastRunActive() {
    return lastRun_.valid() && WaitForSingleObject(lastRun_.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace norvu
