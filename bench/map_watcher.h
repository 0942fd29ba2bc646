#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <set>

namespace norvu::bench {

// Watches the X server's root window for the mapping of a new top-level window, so that a
// program's start-up can be timed to the moment its window appears without any hook in the
// program: SubstructureNotify on the root reports every child of the root as it is created and as
// it is mapped.
class MapWatcher {
public:
    /// Whether a window that bypasses the window manager counts as a program's window. Wine maps
    /// its top-level windows that way when its X11 driver is told not to let them be managed.
    enum class OverrideRedirect { Ignored, Counted };

    /// Connects to $DISPLAY; throws when there is no X server.
    explicit MapWatcher(OverrideRedirect overrideRedirect = OverrideRedirect::Ignored);
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    /// Forgets every window seen so far; only windows created after this count as new.
    void arm();
    /// Waits until a new top-level window (a child of the root, override-redirect only when they
    /// are counted) is mapped; false when none is within `timeout`.
    bool waitForNewWindow(std::chrono::milliseconds timeout);

private:
    // Handles the events already received; true once a new window has been mapped.
    bool drain();

    xcb_connection_t* connection_;
    bool countOverrideRedirect_;
    xcb_window_t root_ = 0;
    std::set<xcb_window_t> created_;
};

}  // namespace norvu::bench
