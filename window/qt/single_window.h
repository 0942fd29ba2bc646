#pragma once

#include <memory>
#include <string>

class QSocketNotifier;

namespace norvu {

class MainWindow;

// One panel window per working folder. The first panel started in a folder listens on a Unix
// socket named after the user and the folder's identity (its device and inode, the same for every
// spelling of the folder), in the user's own runtime directory, or where that cannot be used, in a
// folder of the user's own in the temporary folder. A later start in the folder connects, asks
// that panel to come forward and ends; where neither can be used, each start says so. Plain sockets
// and a notifier of Qt Core, as Qt Network would load its libraries (and theirs) into every panel
// for this one socket.
class SingleWindow {
public:
    /// Claims the current working folder, or hands over to the panel that holds it already.
    SingleWindow();
    ~SingleWindow();
    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;

    /// True when another panel holds this folder and has been asked to come forward: this start
    /// ends here.
    [[nodiscard]] bool handedOver() const { return handedOver_; }
    /// Makes `window` the folder's window, which a later start brings forward.
    void serve(MainWindow& window);

private:
    [[nodiscard]] bool askFirstToComeForward() const;
    void listen();

    // The socket's path; empty when the folder or the runtime directory is unknown.
    std::string path_;
    int listening_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool handedOver_ = false;
};

}  // namespace norvu
