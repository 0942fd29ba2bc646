#include "window/qt/single_window.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "window/qt/main_window.h"

using namespace Qt::StringLiterals;

namespace norvu {

namespace {

constexpr QByteArrayView comeForwardWord = "forward\n";
// Generous for a panel that is busy at the moment; a hung one is given up on, as it cannot come
// forward anyway.
constexpr int answerWaitMs = 5000;

// True for a folder that only this user can enter, and can write in.
bool privateFolder(const QByteArray& folder) {
    struct stat status {};
    return ::stat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 077) == 0 &&
           ::access(folder.constData(), W_OK | X_OK) == 0;
}

// The socket for this user and the current folder, in a folder only the user can enter: the
// runtime folder, else one of the user's own in the temporary folder, where every panel of a
// session whose runtime folder cannot be used meets. Empty, with `why` said, when there is none,
// or when its path is too long for a socket address.
std::string socketPath(QString& why) {
    struct stat folder {};
    if (::stat(".", &folder) != 0) {
        why = u"the working folder cannot be looked at"_s;
        return {};
    }
    QByteArray directory =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (directory.isEmpty() || !privateFolder(directory)) {
        directory = QFile::encodeName(u"%1/norvu-panel-%2"_s.arg(QDir::tempPath()).arg(::getuid()));
        ::mkdir(directory.constData(), 0700);
        if (!privateFolder(directory)) {
            why = u"neither the runtime folder nor %1 is a folder of this user's alone"_s.arg(
                QFile::decodeName(directory));
            return {};
        }
    }
    const QByteArray path = directory + QByteArrayLiteral("/norvu-panel.") +
                            QByteArray::number(::getuid()) + '.' +
                            QByteArray::number(static_cast<qulonglong>(folder.st_dev)) + '.' +
                            QByteArray::number(static_cast<qulonglong>(folder.st_ino));
    if (static_cast<std::size_t>(path.size()) >= sizeof(sockaddr_un::sun_path)) {
        why = QFile::decodeName(path) + u" is too long a name for a socket"_s;
        return {};
    }
    return path.toStdString();
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Hears one caller out without holding up the window, and hangs up once it has said its word,
// said something else or gone.
void hearOut(int caller, MainWindow& window) {
    auto* notifier = new QSocketNotifier(caller, QSocketNotifier::Read, &window);
    auto heard = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [=, &window] {
        char bytes[64];
        ssize_t got = 0;
        while (heard->size() < comeForwardWord.size() &&
               (got = ::read(caller, bytes, sizeof bytes)) > 0) {
            heard->append(bytes, got);
        }
        const bool more = heard->size() < comeForwardWord.size() && got < 0 &&
                          (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (more) {
            return;
        }
        notifier->setEnabled(false);
        ::close(caller);
        notifier->deleteLater();
        if (heard->startsWith(comeForwardWord)) {
            window.comeForward();
        }
    });
}

void warnUnguarded(const QString& why) {
    std::fprintf(stderr,
                 "norvu-panel: a second panel started in this folder cannot find this one (%s): "
                 "it opens a window of its own.\n",
                 qPrintable(why));
}

}  // namespace

SingleWindow::SingleWindow() {
    QString why;
    path_ = socketPath(why);
    if (path_.empty()) {
        // No guard: the panel opens as it always could, and says so.
        warnUnguarded(why);
        return;
    }
    // Looking for the first panel and listening in its place is one step for the panels started
    // together: without the lock, two of them could both find no one and both listen.
    // A panel that hangs holding the lock is gone past: then the folder goes unguarded once.
    QLockFile lock(QFile::decodeName(QByteArray::fromStdString(path_ + ".lock")));
    static_cast<void>(lock.tryLock(answerWaitMs));
    if (askFirstToComeForward()) {
        handedOver_ = true;
        return;
    }
    listen();
}

SingleWindow::~SingleWindow() {
    notifier_.reset();
    if (listening_ >= 0) {
        ::close(listening_);
    }
}

bool SingleWindow::askFirstToComeForward() const {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    // Bounds the connect (a first panel whose queue is full) as well as the send and the wait.
    const timeval wait{answerWaitMs / 1000, (answerWaitMs % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const sockaddr_un address = addressOf(path_);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return false;
    }
    static_cast<void>(::send(socket, comeForwardWord.data(), comeForwardWord.size(), MSG_NOSIGNAL));
    // The first panel hangs up once it has come forward.
    char rest[16];
    while (::recv(socket, rest, sizeof rest, 0) > 0) {
    }
    ::close(socket);
    return true;
}

void SingleWindow::listen() {
    // Nobody answers: a socket still there was left by a panel that has ended, as a panel ends
    // without tidying up. Only the user can enter its folder, so the socket needs no
    // access mode of its own.
    ::unlink(path_.c_str());
    // Close-on-exec: a program the panel starts must not hold the folder's socket after it.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return;
    }
    const sockaddr_un address = addressOf(path_);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, SOMAXCONN) != 0) {
        warnUnguarded(QFile::decodeName(QByteArray::fromStdString(path_)) + u": "_s +
                      QString::fromLocal8Bit(std::strerror(errno)));
        ::close(socket);
        return;
    }
    listening_ = socket;
}

void SingleWindow::serve(MainWindow& window) {
    if (listening_ < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window] {
        int caller = -1;
        while ((caller = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
               0) {
            hearOut(caller, window);
        }
    });
}

}  // namespace norvu
