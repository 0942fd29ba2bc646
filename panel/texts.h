#pragma once

#include <string_view>

// The texts the panel shows, as they stand: captions, messages, and the pieces of the sentences
// that panel/outcome_text puts together.
namespace norvu::texts {

inline constexpr std::string_view titlePrefix = "Norvu 2.7 for Windows ";
inline constexpr std::string_view applicationTitle = "Norvu Utility";
inline constexpr std::string_view resetCaption = "Reset";
inline constexpr std::string_view startCaption = "Start";
inline constexpr std::string_view bundleMissing = "Installation Directory Not Found.";
inline constexpr std::string_view confirmPrompt = "Do You Want to Clear Log ?";
inline constexpr std::string_view confirmTitle = "Confirm Log Clear/Reset";
inline constexpr std::string_view noScript = "File does not exist.";
inline constexpr std::string_view launchFailed = "Could not start norvu.bat.";
inline constexpr std::string_view stillRunning = "The last action is still running.";
// The working directory's bundle is the installation itself (started from drive C:'s root, or
// through a link): no action may copy onto it, clear it or delete it.
inline constexpr std::string_view bundleIsInstallation =
    "The folder norvu here is C:\\norvu itself: start the panel from the folder that holds the "
    "files to install.";
// Apply found other bytes at "norvu.bat" than this panel wrote there.
inline constexpr std::string_view scriptChanged =
    "norvu.bat was changed by another program, so nothing was run.";
// The question before a run when a link lies in the installation: the link's path, then these.
inline constexpr std::string_view linkFound = " is a link.";
inline constexpr std::string_view linkDanger =
    "norvu.bat may delete or overwrite what it points to.";
inline constexpr std::string_view linkQuestion = "Run it anyway?";
// The box after a run that failed: the exit code between these, then the note. The code reads as
// %ERRORLEVEL% shows it, a signed decimal; a code from 0xC0000000 on (a system error such as
// 0xC000013A, a console closed by its close box) follows with its hexadecimal form in brackets.
inline constexpr std::string_view exitCodeBefore = "norvu.bat ended with exit code ";
inline constexpr std::string_view exitCodeHexBefore = " (0x";
inline constexpr std::string_view exitCodeHexAfter = ")";
inline constexpr std::string_view exitCodeAfter = ".";
inline constexpr std::string_view exitCodeNote =
    "Its console window keeps its messages until a key is pressed there.";
// The note in place of exitCodeNote when the console window was closed with its close box.
inline constexpr std::string_view consoleClosed =
    "Its console window was closed before norvu.bat ended.";
// The first line of the box after a run that did not end by its own exit: the cause between these.
inline constexpr std::string_view endCauseBefore = "norvu.bat did not end by its own exit: ";
inline constexpr std::string_view endCauseAfter = ".";
// The first line of the box after a run that succeeded but whose action did not take effect; the
// sentences of what the check after the run found follow, one a line, in the box after a failed
// run too.
inline constexpr std::string_view noEffect =
    "norvu.bat ended with exit code 0, but its action did not take effect.";
inline constexpr std::string_view installMissing =
    "C:\\norvu\\etc is not there: the proxy was not installed.";
inline constexpr std::string_view installLeftBehind =
    "C:\\norvu is still there: the uninstall did not remove it.";
inline constexpr std::string_view serviceAbsent = "The service norvu is not installed.";
// "The service norvu is stopped: service-specific error 42.", or with the system's message and
// the Win32 code: "...: The process terminated unexpectedly. (1067)".
inline constexpr std::string_view serviceIs = "The service norvu is ";
inline constexpr std::string_view serviceSpecificBefore = ": service-specific error ";
inline constexpr std::string_view windowsError = "Windows error";
inline constexpr std::string_view serviceLeftBefore = "The service norvu is still installed (";
inline constexpr std::string_view serviceLeftAfter = ").";
inline constexpr std::string_view serviceNotAskedBefore =
    "The service manager could not be asked about the service norvu: ";
inline constexpr std::string_view sentenceEnd = ".";
// The last line of a failed run's console window, after the exit code's sentence.
inline constexpr std::string_view pressAKey = " Press a key to close this window.";

}  // namespace norvu::texts
