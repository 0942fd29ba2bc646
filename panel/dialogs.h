#pragma once

#include <string_view>

#include "panel/outcome.h"

namespace norvu {

// Modal message boxes, behind an interface so that tests answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// A Yes/No box with No as the default button; true only when Yes was pressed. `question`
    /// says which one the prompt asks, for a front-end that answers it without showing it.
    virtual bool confirm(Question question, std::string_view prompt, std::string_view title) = 0;
    /// An OK box; returns when it has been dismissed. The prompt may hold a line break.
    virtual void inform(std::string_view prompt, std::string_view title) = 0;
};

}  // namespace norvu
