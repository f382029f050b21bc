// One running copy: an flock'ed lock file marks the first copy (the kernel
// drops the lock when that process ends, however it ends) and a local socket
// beside it carries the restore request of a later copy.
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr char kRestoreRequest = 'R';
// Followed by the later copy's activation token and a zero byte.
constexpr char kRestoreWithTokenRequest = 'T';
constexpr qsizetype kMaxTokenLength = 255;
constexpr char kRestored = 'A';
constexpr int kPeerTimeoutMs = 5000;

bool IsPrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user's session-local folder; empty when no safe one exists.
QString RuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) return QString::fromLocal8Bit(runtime);
    // Without a runtime folder: our own folder under /tmp, refusing one that
    // someone else made or planted as a symlink.
    const QByteArray fallback = "/tmp/radiozorvi-" + QByteArray::number(::getuid());
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(fallback) ? QString::fromLocal8Bit(fallback) : QString();
}

bool PeerIsSameUser(const QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof(credentials) && credentials.uid == ::getuid();
}

// A token is an opaque word from the compositor; anything else is dropped.
bool IsActivationToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > kMaxTokenLength) return false;
    for (char c : token) {
        if (c < 0x21 || c > 0x7e) return false;
    }
    return true;
}

}  // namespace

namespace zorvi::platform {

struct SingleInstance::Private {
    QString socketPath;
    int lockFd = -1;
    bool first = true;
    QLocalServer* server = nullptr;
    std::function<void()> restore;
    QString activationToken;  // of the request being answered
};

SingleInstance::SingleInstance(const QString& programFilePath, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    const QString name = QFileInfo(programFilePath).fileName().toLower();
    const QString folder = RuntimeFolder();
    if (name.isEmpty() || folder.isEmpty()) return;  // no marker: first, claiming nothing

    const QByteArray lockPath = QFile::encodeName(folder + '/' + name + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        d->lockFd = fd;
        d->socketPath = folder + '/' + name + QStringLiteral(".sock");
        return;
    }
    const bool heldByAnother = errno == EWOULDBLOCK;
    ::close(fd);
    if (heldByAnother) {
        d->first = false;
        d->socketPath = folder + '/' + name + QStringLiteral(".sock");
    }
}

SingleInstance::~SingleInstance() {
    if (d->server) d->server->close();  // removes the socket file
    if (d->lockFd >= 0) ::close(d->lockFd);
}

bool SingleInstance::isFirstInstance() const { return d->first; }

void SingleInstance::listen(std::function<void()> restore) {
    d->restore = std::move(restore);
    if (!d->first || d->lockFd < 0 || d->server) return;

    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock holder gets here, so a socket file left over is stale.
    QLocalServer::removeServer(d->socketPath);
    if (!server->listen(d->socketPath)) {
        delete server;
        return;
    }
    d->server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = d->server->nextPendingConnection()) {
            if (!PeerIsSameUser(peer)) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // A peer that never asks is dropped.
            QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); });
            auto received = std::make_shared<QByteArray>();
            connect(peer, &QLocalSocket::readyRead, this, [this, peer, received] {
                *received += peer->read(kMaxTokenLength + 2 - received->size());
                if (received->isEmpty()) return;
                QByteArray token;
                if (received->at(0) == kRestoreWithTokenRequest) {
                    const qsizetype end = received->indexOf('\0');
                    if (end < 0) {
                        if (received->size() >= kMaxTokenLength + 2) peer->abort();
                        return;  // the rest is on its way
                    }
                    token = received->mid(1, end - 1);
                    if (!IsActivationToken(token)) token.clear();
                } else if (received->at(0) != kRestoreRequest) {
                    peer->abort();
                    return;
                }
                disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
                QPointer<QLocalSocket> alive(peer);
                d->activationToken = QString::fromLatin1(token);
                if (d->restore) d->restore();
                d->activationToken.clear();
                if (!alive) return;
                alive->write(&kRestored, 1);
                alive->flush();
                alive->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::activationToken() const { return d->activationToken; }

bool SingleInstance::activateFirstInstance(int timeoutMs) {
    if (d->first || d->socketPath.isEmpty()) return false;
    // The launcher's token is meant for the window the user gets: the first
    // copy's. Taken out of this copy's environment so that its own brief
    // window does not use it up.
    QByteArray request(1, kRestoreRequest);
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (IsActivationToken(token)) request = kRestoreWithTokenRequest + token + '\0';
    qunsetenv("XDG_ACTIVATION_TOKEN");
    QDeadlineTimer deadline(timeoutMs);
    // The first copy may still be starting: retry until it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(d->socketPath);
        if (!socket.waitForConnected(int(deadline.remainingTime()))) {
            const qint64 left = deadline.remainingTime();  // -1: no deadline
            std::this_thread::sleep_for(
                std::chrono::milliseconds(left < 0 ? 50 : std::min<qint64>(50, left)));
            continue;
        }
        if (socket.write(request) != request.size() ||
            !socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            return false;
        }
        while (socket.bytesAvailable() < 1 &&
               socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        }
        char answer = 0;
        return socket.read(&answer, 1) == 1 && answer == kRestored;
    }
    return false;
}

}  // namespace zorvi::platform
