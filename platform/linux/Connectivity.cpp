#include "platform/Connectivity.h"

#include <net/if.h>
#include <net/route.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zorvi::platform {
namespace {

bool InterfaceUp(const std::string& name) {
    if (name.empty() || name == "lo" || name.find('/') != std::string::npos || name == "." ||
        name == "..")
        return false;
    std::ifstream flagsFile("/sys/class/net/" + name + "/flags");
    std::string text;
    if (!(flagsFile >> text)) return false;
    unsigned long flags = 0;
    try {
        flags = std::stoul(text, nullptr, 16);
    } catch (...) {
        return false;
    }
    return (flags & IFF_UP) && !(flags & IFF_LOOPBACK);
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
