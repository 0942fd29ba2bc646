#pragma once

// The five action scripts as the panel must write them, byte for byte with their CR LF: the one
// place tests take them from.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "panel/script_builder.h"
#include "panel/script_kind.h"

namespace norvu::testing {

struct GoldenScript {
    const char* name;
    ScriptKind kind;
    ResetFindings findings;  // what the reset-or-start script is chosen by
    std::string_view bytes;
};

inline void PrintTo(const GoldenScript& script, std::ostream* out) {
    *out << script.name;
}

inline const std::vector<GoldenScript>& goldenScripts() {
    static const std::vector<GoldenScript> scripts = {
        {"Install",
         ScriptKind::Install,
         {},
         "@echo off\r\n"
         "Title Norvu V 2.7 Proxy for Windows.......\r\n"
         "mkdir c:\\norvu\r\n"
         "xcopy /Y /S /E norvu\\* c:\\norvu\\\r\n"
         "c:\r\n"
         "cd c:\\norvu\\sbin\r\n"
         "norvu -z\r\n"
         "norvu -i\r\n"
         "norvu -O -D\r\n"
         "cls\r\n"
         "net start norvu\r\n"},
        {"ResetWithoutVariableData",
         ScriptKind::ResetOrStart,
         {false, false},
         "@echo off\r\n"
         "Title Norvu V 2.7 Proxy for Windows.......\r\n"
         "cls\r\n"},
        {"ResetWhileRunning",
         ScriptKind::ResetOrStart,
         {true, true},
         "@echo off\r\n"
         "Title Norvu V 2.7 Proxy for Windows.......\r\n"
         "net stop norvu\r\n"
         "cd C:\\norvu\\var\\logs\r\n"
         "C:\r\n"
         "del /s C:\\norvu\\var\\logs\\*.log\r\n"
         "cls\r\n"
         "net start norvu\r\n"
         "cls\r\n"},
        {"StartWhileStopped",
         ScriptKind::ResetOrStart,
         {true, false},
         "@echo off\r\n"
         "Title Norvu V 2.7 Proxy for Windows.......\r\n"
         "cd C:\\norvu\\var\\logs\r\n"
         "C:\r\n"
         "del /s C:\\norvu\\var\\logs\\*.log\r\n"
         "cls\r\n"
         "net start norvu\r\n"
         "cls\r\n"},
        {"Uninstall",
         ScriptKind::Uninstall,
         {},
         "@echo off\r\n"
         "Title Norvu V 2.7 Proxy for Windows.......\r\n"
         "cd c:\\norvu\\sbin\r\n"
         "net stop norvu\r\n"
         "cls\r\n"
         "c:\r\n"
         "norvu -r -n norvu\r\n"
         "cls\r\n"
         "cd \\\r\n"
         "rmdir /S /Q c:\\norvu\r\n"},
    };
    return scripts;
}

/// The bytes of the golden script of that name.
inline std::string golden(std::string_view name) {
    for (const GoldenScript& script : goldenScripts()) {
        if (script.name == name) {
            return std::string(script.bytes);
        }
    }
    return "<no golden script " + std::string(name) + ">";
}

/// The lines of a text whose every line ends in CR LF; what follows the last CR LF is dropped.
inline std::vector<std::string> crLfLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t end = text.find("\r\n"); end != std::string_view::npos;
         end = text.find("\r\n")) {
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

}  // namespace norvu::testing
