// The default-route rules, checked in a network namespace of the test's own
// making, where routes and links can be changed freely.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Connectivity.h"

namespace {

int failures = 0;

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void Check(const char* what, bool expected) {
    const bool actual = zorvi::platform::InternetConnected();
    std::printf("%s %s: %s\n", actual == expected ? "PASS" : "FAIL", what,
                actual ? "connected" : "not connected");
    if (actual != expected) ++failures;
}

}  // namespace

int main() {
    if (unshare(CLONE_NEWNET) != 0 || !Run("ip link set lo up")) {
        std::puts("SKIP: cannot make a network namespace (needs root)");
        return 77;
    }
    if (!Run("ip link add zv0 type veth peer name zv1")) {
        std::puts("SKIP: veth links are not available");
        return 77;
    }

    struct Step {
        const char* what;
        const char* commands;
        bool expected;
    };
    const Step steps[] = {
        {"only loopback", "true", false},
        {"IPv4 default on a link that is down", "ip route add default dev zv0 || true", false},
        {"IPv4 default on an up link", "ip link set zv0 up && ip route replace default dev zv0",
         true},
        {"link taken down", "ip link set zv0 down", false},
        {"IPv4 route that is not the default",
         "ip link set zv0 up && ip route del default; ip route add 10.9.0.0/16 dev zv0", false},
        {"IPv4 default on loopback only", "ip route add default dev lo", false},
        {"IPv6 default on an up link",
         "ip route del default dev lo; ip -6 route add default dev zv0", true},
        {"IPv6 default removed", "ip -6 route del default dev zv0", false},
    };
    for (const Step& step : steps) {
        if (!Run(std::string("sh -c '") + step.commands + "'")) {
            std::printf("FAIL %s: set-up failed\n", step.what);
            ++failures;
            continue;
        }
        Check(step.what, step.expected);
    }
    return failures == 0 ? 0 : 1;
}
