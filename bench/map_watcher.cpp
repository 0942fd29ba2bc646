/*
 * Times out or reports success by pairing two X events per window: a creation puts its id in
 * created_, and a later map of that id counts as a new window. The constructor selects the root's
 * events, arm() sets the starting point, and waitForNewWindow() alternates drain() with poll() on
 * the connection's socket. Call arm() before starting the program to be timed, since it discards
 * whatever has already arrived.
 */
#include "bench/map_watcher.h"

#include <poll.h>

#include <cstdlib>
#include <stdexcept>

namespace norvu::bench {

MapWatcher::MapWatcher(OverrideRedirect overrideRedirect)
    : connection_(xcb_connect(nullptr, nullptr)),
      countOverrideRedirect_(overrideRedirect == OverrideRedirect::Counted) {
    if (xcb_connection_has_error(connection_) != 0) {
        // xcb_connect returns an object even on failure, and the destructor does not run when the
        // constructor throws, so it is released here.
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to the X server of $DISPLAY");
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so that the selection is in force before any program is started.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

MapWatcher::~MapWatcher() {
    xcb_disconnect(connection_);
}

void MapWatcher::arm() {
    // The reply follows all events the server sent earlier, so drain() finds them queued and
    // discards them.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    drain();
    created_.clear();
}

bool MapWatcher::drain() {
    bool mapped = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit only marks events sent by another client.
        switch (event->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == root_ &&
                    (countOverrideRedirect_ || created->override_redirect == 0)) {
                    created_.insert(created->window);
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // A window created before arm() and mapped afterwards is not in created_, so it
                // does not count.
                mapped = mapped || (map->event == root_ &&
                                    (countOverrideRedirect_ || map->override_redirect == 0) &&
                                    created_.count(map->window) != 0);
                break;
            }
            default:
                break;
        }
        std::free(event);
    }
    return mapped;
}

bool MapWatcher::waitForNewWindow(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
    // Drains before polling, because events XCB has already read into its queue no longer make the
    // socket readable.
    while (!drain()) {
        if (xcb_connection_has_error(connection_) != 0) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&descriptor, 1, static_cast<int>(left)) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace norvu::bench
