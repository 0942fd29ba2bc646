#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace norvu {

// A program started with its input on the null device, no descriptor of ours but the standard
// streams it is given, no signal blocked and every signal's handling the default. Every program
// that platform/ and norvuctl start on Linux is started so, for Wine's programs keep what they are
// born with for as long as their server lives.
struct ProcessSpawn {
    static constexpr int nullDevice = -1;
    static constexpr int captured = -2;  // into what run() gives, for run() alone

    std::string program;  // its path: PATH is not searched
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // A descriptor of ours for its standard output and error; the stream's own number keeps ours.
    int output = nullDevice;
    int errors = nullDevice;
    enum class Apart {
        Session,  // a session of its own: a terminal's interrupt is not for it
        Group,    // a process group whose id is its pid, in our session, to be ended as a whole
        No,       // in our process group, which a terminal's interrupt ends with us
    };
    Apart apart = Apart::Session;
    // A descriptor of ours that it gets as its descriptor 3, the one it keeps beside its standard
    // streams; none below 0.
    int passed = -1;
    // Where it starts: by default none of ours, which a program left running would hold.
    std::string directory = "/";

    /// 0 and the child's pid, or the errno of what failed, the exec in the child included.
    [[nodiscard]] int start(pid_t& pid) const;
    // How a run ended: the errno of a start that failed, else 0; the exit status of a program
    // that exited by itself; what it wrote to the streams that were `captured`.
    struct Ended {
        int error = 0;
        std::optional<int> exitStatus{};
        std::string captured{};
    };
    /// Starts it and waits for its end, for no longer than `limit`, after which it is killed.
    [[nodiscard]] Ended run(std::optional<std::chrono::milliseconds> limit) const;
};

/// The null-terminated array of pointers into `strings` that exec and posix_spawn take as argv or
/// envp; valid while `strings` lives unchanged. Those calls never write through the pointers.
[[nodiscard]] std::vector<char*> pointersTo(const std::vector<std::string>& strings);

/// True once `descriptor` is readable (a pidfd: once its process has ended), or when it cannot be
/// waited on; false when `bound` has passed first, or once `*stop` has turned non-zero, which is
/// looked at every quarter of a second.
[[nodiscard]] bool readableWithin(int descriptor, std::optional<std::chrono::milliseconds> bound,
                                  const volatile std::sig_atomic_t* stop = nullptr);

}  // namespace norvu
