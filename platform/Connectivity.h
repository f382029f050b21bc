#pragma once

namespace zorvi::platform {

// True when the system has a route to the internet. Linux: a default route
// (IPv4 or IPv6) on an interface that is up, other than loopback.
// Thread safe.
bool InternetConnected();

}  // namespace zorvi::platform
