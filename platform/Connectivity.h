#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

namespace zorvi::platform {

// True when the system has a route to the internet. Linux: a default route
// (IPv4 or IPv6) on an interface that is up, other than loopback. Windows: the
// Network List Manager's connectivity (IPv4 or IPv6 internet), or where it
// cannot be asked, InternetGetConnectedState. Asks the system on every call.
// Thread safe.
bool InternetConnected();

// The host part of a host setting ("name", "name:port", "[v6]:port" or a bare
// IPv6 address) when it is certainly this machine without asking a resolver:
// an address of the loopback network, "localhost" or a name under
// ".localhost". Otherwise false.
bool IsLoopbackLiteral(const QString& hostSetting);

// The host part of a host setting, without the port or the brackets.
QString HostPart(const QString& hostSetting);

// The connectivity state kept for the main thread: read from the system once,
// then again only when it changes (Linux: a netlink socket watched by the event
// loop; Windows: the Network List Manager's connectivity events); without
// them, at most once a second. Main thread.
class ConnectivityMonitor : public QObject {
    Q_OBJECT

public:
    explicit ConnectivityMonitor(QObject* parent = nullptr);
    ~ConnectivityMonitor() override;

    // The kept default-route state.
    bool connected();
    // connected(), or the host of `hostSetting` is this machine: a loopback
    // literal, or a name whose addresses, looked up in the background, are
    // all loopback (false until the answer is in).
    bool reachable(const QString& hostSetting);

    // Times the state was read from the system, for the tests.
    std::uint64_t reads() const { return reads_; }
    // False when the system's change notices could not be subscribed to (the once-a-second
    // rule).
    bool followsEvents() const { return watch_ != nullptr; }

signals:
    // The default-route state changed.
    void connectedChanged(bool connected);

private:
    void Read();

    // The platform's change notices; null when there are none.
    struct Watch;
    std::unique_ptr<Watch> watch_;
    bool connected_ = false;
    std::uint64_t reads_ = 0;
    std::chrono::steady_clock::time_point lastRead_{};
    QHash<QString, int> lookups_;  // host -> 1 loopback, 0 not, -1 asked
};

}  // namespace zorvi::platform
