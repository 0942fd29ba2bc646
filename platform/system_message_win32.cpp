/*
 * Turns Win32 error codes into text: systemMessage fetches and flattens the system's own wording,
 * and the other two functions build on it in turn.
 */
#include "platform/system_message_win32.h"

#include "platform/unicode_win32.h"

namespace norvu {

std::string systemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    // The system allocated this buffer, so it is freed once copied; after a failure it is still
    // null, which LocalFree accepts.
    LocalFree(buffer);
    // A message ending in ".\r\n" becomes ".  " here, and the next loop trims it to ".".
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    while (!text.empty() && text.back() == L' ') {
        text.pop_back();
    }
    return toUtf8(text);
}

std::string describeError(DWORD error) {
    const std::string text = systemMessage(error);
    return text.empty() ? "Windows error " + std::to_string(error) + "." : text;
}

std::string describeErrorInLine(DWORD error) {
    std::string text = describeError(error);
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

}  // namespace norvu
