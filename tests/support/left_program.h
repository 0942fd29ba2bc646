#pragma once

// A program that a script leaves running after its interpreter has ended: the launcher tests of
// both platforms start tests/platform/lingerer_win32.cpp from a script and check that it holds
// nothing of the run.

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/native_files.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {

struct LeftProgram {
    const char* name;
    const char* line;  // starts the lingerer; "<lingerer>" and "<marks>" stand for the paths
};

inline void PrintTo(const LeftProgram& row, std::ostream* out) {
    *out << row.name;
}

/// A `start`ed program, and a detached child that inherits every handle cmd could give it.
inline constexpr std::array<LeftProgram, 2> leftPrograms{
    LeftProgram{"Started", "start \"\" \"<lingerer>\" --linger \"<marks>\""},
    LeftProgram{"DetachedChildInheritingHandles", "\"<lingerer>\" --detach \"<marks>\""}};

/// The script that starts the row's lingerer (Windows paths) and then waits for go.txt in its
/// working directory.
inline std::vector<std::string> lingeringScript(const LeftProgram& row, const std::string& lingerer,
                                                const std::string& marks) {
    std::string start = row.line;
    start.replace(start.find("<lingerer>"), 10, lingerer);
    start.replace(start.find("<marks>"), 7, marks);
    return {"@echo off", start,  ":wait", "if exist go.txt goto done", "ping -n 2 127.0.0.1 > nul",
            "goto wait", ":done"};
}

/// Lets the script and the lingerer end when the test ends, however it ends, and waits until the
/// lingerer has gone.
class EndsEverything {
public:
    EndsEverything(std::string work, std::string marks)
        : work_(std::move(work)), marks_(std::move(marks)) {}
    EndsEverything(const EndsEverything&) = delete;
    EndsEverything& operator=(const EndsEverything&) = delete;
    ~EndsEverything() {
        makeFile(join(work_, "go.txt"));
        makeFile(join(marks_, "stop.txt"));
        waitUntil([&] { return kind(join(marks_, "lingering.txt")) == Kind::Missing; });
    }

private:
    std::string work_;
    std::string marks_;
};

}  // namespace norvu::testing
