#pragma once

#include <string>
#include <string_view>

namespace norvu {

// A script's output as lines for norvuctl's own streams, without what only acts on a screen: form
// feeds (cmd's cls), bells, and the escape sequences of a terminal (cursor moves, clearing, the
// window title that Title sets). The bytes may come in any pieces; a sequence split between two
// pieces is still dropped whole.
class ScreenControlFilter {
public:
    /// The complete lines, each with its line end, that `bytes` finishes; the rest is kept.
    [[nodiscard]] std::string feed(std::string_view bytes);
    /// What is left of a last line without its end, once the output has ended.
    [[nodiscard]] std::string finish();

private:
    enum class State { Text, Escape, ControlSequence, OperatingSystemCommand, CommandEscape };

    State state_ = State::Text;
    std::string line_;
};

}  // namespace norvu
