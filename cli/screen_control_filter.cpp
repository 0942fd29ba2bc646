/*
 * Runs each byte through a small state machine, keeping text and dropping control sequences. Both
 * state_ and line_ outlive a call to feed, so a sequence or line may span pieces; finish hands
 * over the remainder and resets both.
 */
#include "cli/screen_control_filter.h"

namespace norvu {

namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\a';

}  // namespace

std::string ScreenControlFilter::feed(std::string_view bytes) {
    std::string lines;
    for (const char c : bytes) {
        // Unsigned, because a plain char may be signed and UTF-8 bytes from 0x80 up would then
        // fail the 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Text:
                if (c == escape) {
                    state_ = State::Escape;
                } else if (c == '\n') {
                    lines += line_;
                    lines += c;
                    line_.clear();
                } else if (byte >= 0x20 || c == '\t' || c == '\r') {
                    line_ += c;
                }
                // Any other control character, the form feed and the bell among them, goes.
                break;
            case State::Escape:
                state_ = c == '['   ? State::ControlSequence
                         : c == ']' ? State::OperatingSystemCommand
                                    : State::Text;
                break;
            case State::ControlSequence:
                // Parameters and intermediates up to the final byte.
                if (byte >= 0x40 && byte <= 0x7E) {
                    // In ESC [ 2 J, '2' (0x32) stays in the sequence and 'J' (0x4A) ends it.
                    state_ = State::Text;
                }
                break;
            case State::OperatingSystemCommand:
                // Ends with a bell, or with the string terminator ESC '\'.
                if (c == bell) {
                    state_ = State::Text;
                } else if (c == escape) {
                    state_ = State::CommandEscape;
                }
                break;
            case State::CommandEscape:
                // An ESC without the backslash doesn't end the command, so its text stays hidden.
                state_ = c == '\\' ? State::Text : State::OperatingSystemCommand;
                break;
        }
    }
    return lines;
}

std::string ScreenControlFilter::finish() {
    // A sequence cut off by the end of output is forgotten, so it can't swallow later text.
    state_ = State::Text;
    std::string rest;
    rest.swap(line_);
    return rest;
}

}  // namespace norvu
