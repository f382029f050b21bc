#include "platform/Connectivity.h"

#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace zorvi::platform {
namespace {

// Asked of the kernel rather than /sys/class/net, which shows the interfaces
// of the namespace sysfs was mounted in, not necessarily ours.
bool InterfaceUp(const std::string& name) {
    if (name.empty() || name == "lo" || name.size() >= IFNAMSIZ) return false;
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
        if (destination == "00000000" && (flags & RTF_UP) && InterfaceUp(iface)) return true;
    }
    return false;
}

// /proc/net/ipv6_route: destination, prefix length, source, source prefix,
// next hop, metric, reference count, use count, flags, interface.
bool Ipv6DefaultRoute() {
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

}  // namespace zorvi::platform
