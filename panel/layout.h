#pragma once

#include <string_view>

// The fixed file-system layout. Paths are Windows literals; the platform layer maps them onto the
// machine.
namespace norvu::layout {

inline constexpr std::string_view actionScript = "norvu.bat";
inline constexpr std::string_view bundleDirectory = "norvu";
inline constexpr std::string_view bundleCheckPath = "norvu\\sbin";
inline constexpr std::string_view versionFile = "norvu\\system32\\norvu.dll";
inline constexpr std::string_view installDirectory = "C:\\norvu";
inline constexpr std::string_view installedMarker = "C:\\norvu\\etc";
inline constexpr std::string_view variableDataDirectory = "C:\\norvu\\var";
inline constexpr std::string_view accessLog = "C:\\norvu\\var\\logs\\access.log";
inline constexpr std::string_view pidFile = "C:\\norvu\\var\\logs\\norvu.pid";
inline constexpr std::string_view serviceName = "norvu";

}  // namespace norvu::layout
