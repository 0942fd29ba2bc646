#include "panel/script_builder.h"

namespace norvu {

namespace {

constexpr const char* echoOff = "@echo off";
constexpr const char* title = "Title Norvu V 2.7 Proxy for Windows.......";
// The deletion names its directory, so that a missing logs directory deletes nothing elsewhere.
constexpr const char* clearLogs = "del /s C:\\norvu\\var\\logs\\*.log";

}  // namespace

std::vector<std::string> ScriptBuilder::lines(ScriptKind kind, ResetFindings findings) {
    switch (kind) {
        case ScriptKind::Install:
            // xcopy's source is relative to the working directory, so the copy must come before
            // "c:" and "cd" leave it.
            return {echoOff,
                    title,
                    "mkdir c:\\norvu",
                    "xcopy /Y /S /E norvu\\* c:\\norvu\\",
                    "c:",
                    "cd c:\\norvu\\sbin",
                    "norvu -z",
                    "norvu -i",
                    "norvu -O -D",
                    "cls",
                    "net start norvu"};
        case ScriptKind::ResetOrStart:
            if (!findings.variableDataFound) {
                return {echoOff, title, "cls"};
            }
            if (findings.pidFileFound) {
                return {echoOff,
                        title,
                        "net stop norvu",
                        "cd C:\\norvu\\var\\logs",
                        "C:",
                        clearLogs,
                        "cls",
                        "net start norvu",
                        "cls"};
            }
            // "cd" alone does not change the drive, hence the "C:" after it.
            return {echoOff,   title, "cd C:\\norvu\\var\\logs", "C:",
                    clearLogs, "cls", "net start norvu",         "cls"};
        case ScriptKind::Uninstall:
            // "cd \" leaves sbin before rmdir, as Windows does not remove a directory that is
            // still cmd's current one.
            return {echoOff,
                    title,
                    "cd c:\\norvu\\sbin",
                    "net stop norvu",
                    "cls",
                    "c:",
                    "norvu -r -n norvu",
                    "cls",
                    "cd \\",
                    "rmdir /S /Q c:\\norvu"};
    }
    return {};
}

}  // namespace norvu
