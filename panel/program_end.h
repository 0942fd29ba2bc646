#pragma once

namespace norvu {

// Ends the program at once, raising no further window events.
class ProgramEnd {
public:
    virtual ~ProgramEnd() = default;

    virtual void endNow() = 0;
};

}  // namespace norvu
