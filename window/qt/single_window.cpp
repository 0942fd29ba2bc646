#include "window/qt/single_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "window/qt/main_window.h"

namespace norvu {

namespace {

constexpr QByteArrayView comeForwardWord = "forward\n";
// Generous for a panel that is busy at the moment; a hung one is given up on, as it cannot come
// forward anyway.
constexpr int answerWaitMs = 5000;

// The socket for this user and the current folder, in a directory only the user can enter; empty
// when there is none.
QString socketName() {
    struct stat folder {};
    if (::stat(".", &folder) != 0) {
        return {};
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1/norvu-panel.%2.%3.%4")
        .arg(runtime)
        .arg(::getuid())
        .arg(static_cast<qulonglong>(folder.st_dev))
        .arg(static_cast<qulonglong>(folder.st_ino));
}

}  // namespace

SingleWindow::SingleWindow() : name_(socketName()) {
    if (name_.isEmpty()) {
        return;  // no identity, no guard: the panel opens as it always could
    }
    // Looking for the first panel and listening in its place is one step for the panels started
    // together: without the lock, two of them could both find no one and both listen.
    // A panel that hangs holding the lock is gone past: then the folder goes unguarded once.
    QLockFile lock(name_ + QStringLiteral(".lock"));
    static_cast<void>(lock.tryLock(answerWaitMs));
    if (askFirstToComeForward()) {
        handedOver_ = true;
        return;
    }
    // Nobody answers: a socket still there was left by a panel that did not end normally. Only
    // the user can enter the runtime directory, so the socket needs no access mode of its own.
    QLocalServer::removeServer(name_);
    server_.listen(name_);
}

bool SingleWindow::askFirstToComeForward() const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(answerWaitMs)) {
        return false;
    }
    socket.write(comeForwardWord.data(), comeForwardWord.size());
    socket.waitForBytesWritten(answerWaitMs);
    // The first panel hangs up once it has come forward.
    socket.waitForDisconnected(answerWaitMs);
    return true;
}

void SingleWindow::serve(MainWindow& window) {
    if (!server_.isListening()) {
        return;
    }
    QObject::connect(&server_, &QLocalServer::newConnection, &window, [this, &window] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QLocalSocket::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, &window, [socket, &window] {
                if (!socket->canReadLine()) {
                    return;
                }
                if (socket->readLine() == comeForwardWord) {
                    window.comeForward();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

}  // namespace norvu
