// What every platform's connectivity shares: the kept state, and a station on this machine that
// is reachable without a network.
#include "platform/Connectivity.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

namespace zorvi::platform {
namespace {

constexpr auto kReadInterval = std::chrono::seconds(1);

bool IsLoopbackName(const QString& host) {
    const QString name = host.toLower();
    return name == QLatin1String("localhost") || name == QLatin1String("localhost.") ||
           name.endsWith(QLatin1String(".localhost")) ||
           name.endsWith(QLatin1String(".localhost."));
}

}  // namespace

QString HostPart(const QString& hostSetting) {
    if (hostSetting.startsWith('[')) {
        const qsizetype close = hostSetting.indexOf(']');
        return close < 0 ? hostSetting.mid(1) : hostSetting.mid(1, close - 1);
    }
    // One colon separates a port; more make a bare IPv6 address.
    if (hostSetting.count(':') == 1) return hostSetting.left(hostSetting.indexOf(':'));
    return hostSetting;
}

bool IsLoopbackLiteral(const QString& hostSetting) {
    const QString host = HostPart(hostSetting);
    if (host.isEmpty()) return false;
    if (IsLoopbackName(host)) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void ConnectivityMonitor::Read() {
    ++reads_;
    lastRead_ = std::chrono::steady_clock::now();
    const bool now = InternetConnected();
    if (now == connected_) return;
    connected_ = now;
    emit connectedChanged(now);
}

bool ConnectivityMonitor::connected() {
    if (!watch_ && std::chrono::steady_clock::now() - lastRead_ >= kReadInterval) Read();
    return connected_;
}

bool ConnectivityMonitor::reachable(const QString& hostSetting) {
    if (connected() || IsLoopbackLiteral(hostSetting)) return true;
    const QString host = HostPart(hostSetting).toLower();
    if (host.isEmpty() || !QHostAddress(host).isNull()) return false;
    const auto known = lookups_.constFind(host);
    if (known != lookups_.constEnd()) return *known == 1;
    // Looked up in the background: the main thread never waits on a resolver.
    lookups_.insert(host, -1);
    QPointer<ConnectivityMonitor> self(this);
    QHostInfo::lookupHost(host, this, [self, host](const QHostInfo& info) {
        if (!self) return;
        bool loopback = !info.addresses().isEmpty();
        for (const QHostAddress& address : info.addresses()) loopback &= address.isLoopback();
        self->lookups_.insert(host, loopback ? 1 : 0);
    });
    return false;
}

}  // namespace zorvi::platform
