/*
 * Converts text between UTF-8, the ANSI code page and UTF-16 by asking Windows for the length
 * first and then filling a string of that size. Empty input, input too long for an int length and
 * failed conversions all give an empty string.
 */
#include "platform/unicode_win32.h"

#include <windows.h>

#include <climits>

namespace norvu {

namespace {

std::wstring decode(unsigned int codePage, std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int inLength = static_cast<int>(bytes.size());
    // The input length is passed explicitly, so the count includes no terminator and the views
    // need not end in NUL.
    const int outLength = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, nullptr, 0);
    if (outLength <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(outLength), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), inLength, wide.data(), outLength);
    return wide;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    return decode(CP_UTF8, utf8);
}

std::wstring fromAnsi(std::string_view bytes) {
    return decode(CP_ACP, bytes);
}

std::string toUtf8(std::wstring_view wide) {
    // The API takes an int length, and a length of zero is an error to it.
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int inLength = static_cast<int>(wide.size());
    const int outLength =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, utf8.data(), outLength, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace norvu
