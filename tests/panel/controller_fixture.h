/*
 * Gives each test a fresh controller wired to doubles: a test arranges the disk, dialogs and
 * launcher, calls the controller's handlers, then reads the results back from the same doubles.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "panel/layout.h"
#include "panel/panel_controller.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_doubles.h"

namespace norvu::testing {

// A controller over the in-memory disk, with recording window and process doubles.
class ControllerFixture : public ::testing::Test {
public:
    [[nodiscard]] std::string script() const {
        return disk.read(layout::actionScript).value_or("<no script>");
    }
    // True only when hidden is the sole mark; a script that is also read-only or system fails.
    [[nodiscard]] bool scriptHidden() const {
        return disk.attributes(layout::actionScript) == Attributes{.hidden = true};
    }

    MemoryDisk disk;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingLauncher launcher;
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    // Declared last because members are built in order and the controller is handed the doubles
    // above. The one disk fills two of its parameters.
    PanelController controller{view, dialogs, {disk, disk, launcher, programEnd, links}};
};

}  // namespace norvu::testing
