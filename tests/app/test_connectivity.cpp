// The default-route rules, checked in a network namespace of the test's own
// making, where routes and links can be changed freely; the kept state
// following route changes; and the station hosts that count as this machine.
#include <qtestsupport_core.h>
#include <sched.h>

#include <QCoreApplication>
#include <QNetworkInformation>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Check.h"
#include "platform/Connectivity.h"

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Lets the event loop deliver the route events until the kept state is
// `expected`, at most 10 s; true when it got there.
bool Follows(zorvi::platform::ConnectivityMonitor& monitor, bool expected) {
    return QTest::qWaitFor([&] { return monitor.connected() == expected; }, 10000);
}

void LoopbackHosts() {
    struct Case {
        const char* setting;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:10140", true},
        {"127.8.9.10:80", true},
        {"[::1]:10140", true},
        {"::1", true},
        {"localhost", true},
        {"LocalHost:8000", true},
        {"radio.localhost", true},
        {"192.0.2.1", false},
        {"192.0.2.1:10140", false},
        {"[2001:db8::1]:80", false},
        {"2001:db8::1", false},
        {"radio.zorvi.pl", false},
        {"localhost.zorvi.pl", false},
        {"", false},
        {"0.0.0.0", false},
    };
    for (const Case& c : cases) {
        const bool got = zorvi::platform::IsLoopbackLiteral(QString::fromLatin1(c.setting));
        CHECK_MSG(got == c.loopback, "host '%s': %s", c.setting,
                  got ? "this machine" : "elsewhere");
    }
}

}  // namespace

int main(int argc, char** argv) {
    LoopbackHosts();
    if (unshare(CLONE_NEWNET) != 0 || !Run("ip link set lo up")) {
        std::puts("FAIL: cannot make a network namespace (the tests run as root)");
        return 1;
    }
    if (!Run("ip link add zv0 type veth peer name zv1")) {
        std::puts("FAIL: cannot make a veth pair");
        return 1;
    }
    // Made after the namespace, so that its netlink socket watches this one.
    QCoreApplication app(argc, argv);
    zorvi::platform::ConnectivityMonitor monitor;
    CHECK_MSG(monitor.followsEvents(), "route events: a netlink socket is watched");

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
        {"IPv4 default back", "ip route replace default dev zv0", true},
    };
    for (const Step& step : steps) {
        if (!Run(std::string("sh -c '") + step.commands + "'")) {
            CHECK_MSG(false, "%s: set-up failed", step.what);
            continue;
        }
        const bool now = zorvi::platform::InternetConnected();
        CHECK_MSG(now == step.expected, "%s: %s", step.what, now ? "connected" : "not connected");
        const bool followed = Follows(monitor, step.expected);
        CHECK_MSG(followed, "%s (kept state): %s", step.what,
                  monitor.connected() ? "connected" : "not connected");
    }

    // Asked often, read once: nothing changed, so nothing is read again.
    const auto reads = monitor.reads();
    for (int i = 0; i < 10000; ++i) monitor.connected();
    QCoreApplication::processEvents();
    CHECK_MSG(monitor.reads() == reads, "10000 questions without a change: %lld reads",
              static_cast<long long>(monitor.reads() - reads));

    // Without a default route, a station on this machine is still reachable.
    Run("ip route del default dev zv0");
    Follows(monitor, false);
    CHECK_MSG(!monitor.connected(), "route removed again: not connected");
    CHECK_MSG(monitor.reachable("127.0.0.1:10140"), "loopback station without a route: reachable");
    CHECK_MSG(monitor.reachable("localhost"), "localhost station without a route: reachable");
    CHECK_MSG(!monitor.reachable("192.0.2.1:10140"), "other station without a route: unreachable");

    // Qt's own network information, for comparison: on Linux its one backend
    // asks NetworkManager on the system bus, which knows nothing of a
    // namespace; reported, not relied on.
    const bool loaded = QNetworkInformation::loadDefaultBackend();
    std::printf("INFO QNetworkInformation: backends [%s], default %s\n",
                qPrintable(QNetworkInformation::availableBackends().join(", ")),
                loaded ? "loaded" : "not loaded");
    return zorvi::test::Finish("test_connectivity");
}
