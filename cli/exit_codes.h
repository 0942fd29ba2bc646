#pragma once

// norvuctl's own exit codes, with the values of sysexits.h (which Windows lacks). A script that
// ran gives its own exit code instead.
namespace norvu::exit_codes {

inline constexpr int success = 0;
inline constexpr int endedOtherwise = 1;  // a run not ended by its own exit, with no status
inline constexpr int notRunning = 3;      // status: installed, and the proxy does not run
inline constexpr int notInstalled = 4;    // status: the proxy is not installed
inline constexpr int usage = 64;          // EX_USAGE: the command line is wrong
inline constexpr int noEffect = 65;       // EX_DATAERR: the script succeeded, the machine disagrees
inline constexpr int noInput = 66;       // EX_NOINPUT: -C DIR, or the bundle norvu\sbin, is missing
inline constexpr int unavailable = 69;   // EX_UNAVAILABLE: not offered now, or norvu is C:\norvu
inline constexpr int software = 70;      // EX_SOFTWARE: norvuctl itself broke down
inline constexpr int osError = 71;       // EX_OSERR: norvu.bat could not be started
inline constexpr int cannotCreate = 73;  // EX_CANTCREAT: norvu.bat could not be written
inline constexpr int ioError = 74;       // EX_IOERR: standard output or error could not be written
inline constexpr int tryLater = 75;      // EX_TEMPFAIL: another run goes on, or norvu.bat changed
inline constexpr int noPermission = 77;  // EX_NOPERM: no administrator rights
inline constexpr int notConfirmed =
    78;  // EX_CONFIG: a question that --yes or --allow-links answers

}  // namespace norvu::exit_codes
