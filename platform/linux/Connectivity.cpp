#include "platform/Connectivity.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace zorvi::platform {
namespace {

// Asked of the kernel rather than /sys/class/net, which shows the interfaces
// of the namespace sysfs was mounted in, not necessarily ours.
bool InterfaceUp(const std::string& name) {
    // IFNAMSIZ counts the terminator: at 16, a name of 15 characters still fits, and the zeroed
    // request ends it.
    if (name.empty() || name == "lo" || name.size() >= IFNAMSIZ) return false;
    // The socket only gives the ioctl something to act on; nothing is sent through it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    const bool known = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    close(fd);
    return known && (request.ifr_flags & IFF_UP) && !(request.ifr_flags & IFF_LOOPBACK);
}

// /proc/net/route: Iface Destination Gateway Flags ..., hexadecimal fields.
bool Ipv4DefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flagsText;
        if (!(fields >> iface >> destination >> gateway >> flagsText)) continue;
        unsigned long flags = 0;
        try {
            flags = std::stoul(flagsText, nullptr, 16);
        } catch (...) {
            continue;
        }
        // Flags "0003" parse to 3, which includes RTF_UP. The interface is asked last, so other
        // rows cost no system call.
        if (destination == "00000000" && (flags & RTF_UP) && InterfaceUp(iface)) return true;
    }
    return false;
}

// /proc/net/ipv6_route: destination, prefix length, source, source prefix,
// next hop, metric, reference count, use count, flags, interface.
bool Ipv6DefaultRoute() {
    // No title row here, unlike the IPv4 table: the first line is already a route.
    std::ifstream routes("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use,
            flagsText, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >>
              refs >> use >> flagsText >> iface))
            continue;
        unsigned long flags = 0;
        try {
            flags = std::stoul(flagsText, nullptr, 16);
        } catch (...) {
            continue;
        }
        // Unreachable-type defaults (RTF_REJECT) are no route.
        if (destination == std::string(32, '0') && prefix == "00" && (flags & RTF_UP) &&
            !(flags & RTF_REJECT) && InterfaceUp(iface))
            return true;
    }
    return false;
}

}  // namespace

bool InternetConnected() { return Ipv4DefaultRoute() || Ipv6DefaultRoute(); }

// The netlink socket of route, address and link events.
struct ConnectivityMonitor::Watch {
    int socket = -1;
    QSocketNotifier* notifier = nullptr;

    ~Watch() {
        delete notifier;
        ::close(socket);
    }
};

ConnectivityMonitor::ConnectivityMonitor(QObject* parent) : QObject(parent) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE |
                            RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            watch_ = std::make_unique<Watch>();
            watch_->socket = fd;
            watch_->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
            // What changed is not parsed: any route, address or link event means reading the
            // state again, once for the whole batch. An overflowed socket (ENOBUFS) lost events,
            // which a read covers all the same.
            connect(watch_->notifier, &QSocketNotifier::activated, this, [this] {
                char buffer[8192];
                while (::recv(watch_->socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0 ||
                       errno == ENOBUFS) {
                }
                Read();
            });
        } else {
            ::close(fd);
        }
    }
    Read();
}

ConnectivityMonitor::~ConnectivityMonitor() = default;

}  // namespace zorvi::platform
