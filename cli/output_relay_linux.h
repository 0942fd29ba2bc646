#pragma once

// The relay of a launched script's console lines on Linux: pipes stand in for norvuctl's output
// and error while the script is started, and a thread of norvuctl's passes their lines on to its
// own streams without the screen control of the script's cls and Title.

#include <memory>
#include <optional>
#include <utility>

#include "cli/console.h"

namespace norvu {

struct RelayWork;

class OutputRelay {
public:
    /// Makes a relay's pipes this process's output and error, `lines` saying where their lines go;
    /// a stream norvuctl was started without (`closed`, by its number) loses what it is given.
    /// Where no relay can be made, the streams stay as they are.
    void begin(ScriptLines lines, const bool (&closed)[3]);
    /// Gives this process its own output and error back.
    void restoreStreams();
    /// Once the run has ended, when the relay has passed on its last lines within a while: the
    /// first of its writes that failed, as the stream (1 or 2) and the errno.
    [[nodiscard]] std::optional<std::pair<int, int>> lostWrite() const;

private:
    int savedOutput_ = -1;
    int savedErrors_ = -1;
    std::shared_ptr<RelayWork> work_;  // of the last launch, while its pipes may bring lines
};

}  // namespace norvu
