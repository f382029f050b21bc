// The default-route rules, checked in a network namespace of the test's own
// making, where routes and links can be changed freely; the kept state
// following route changes; and the station hosts that count as this machine.
#include <sched.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInformation>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Connectivity.h"

namespace {

int failures = 0;

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void Report(bool ok, const std::string& what, const std::string& detail) {
    std::printf("%s %s: %s\n", ok ? "PASS" : "FAIL", what.c_str(), detail.c_str());
    if (!ok) ++failures;
}

// Lets the event loop deliver the route events until the kept state is
// `expected`, at most 10 s; true when it got there.
bool Follows(zorvi::platform::ConnectivityMonitor& monitor, bool expected) {
    const QDeadlineTimer deadline(10000);
    while (monitor.connected() != expected && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return monitor.connected() == expected;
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
        Report(got == c.loopback, std::string("host '") + c.setting + "'",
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
    Report(monitor.followsEvents(), "route events", "a netlink socket is watched");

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
            Report(false, step.what, "set-up failed");
            continue;
        }
        const bool now = zorvi::platform::InternetConnected();
        Report(now == step.expected, step.what, now ? "connected" : "not connected");
        const bool followed = Follows(monitor, step.expected);
        Report(followed, std::string(step.what) + " (kept state)",
               monitor.connected() ? "connected" : "not connected");
    }

    // Asked often, read once: nothing changed, so nothing is read again.
    const auto reads = monitor.reads();
    for (int i = 0; i < 10000; ++i) monitor.connected();
    QCoreApplication::processEvents();
    Report(monitor.reads() == reads, "10000 questions without a change",
           std::to_string(monitor.reads() - reads) + " reads");

    // Without a default route, a station on this machine is still reachable.
    Run("ip route del default dev zv0");
    Follows(monitor, false);
    Report(!monitor.connected(), "route removed again", "not connected");
    Report(monitor.reachable("127.0.0.1:10140"), "loopback station without a route", "reachable");
    Report(monitor.reachable("localhost"), "localhost station without a route", "reachable");
    Report(!monitor.reachable("192.0.2.1:10140"), "other station without a route", "unreachable");

    // Qt's own network information, for comparison: on Linux its one backend
    // asks NetworkManager on the system bus, which knows nothing of a
    // namespace; reported, not relied on.
    const bool loaded = QNetworkInformation::loadDefaultBackend();
    std::printf("INFO QNetworkInformation: backends [%s], default %s\n",
                qPrintable(QNetworkInformation::availableBackends().join(", ")),
                loaded ? "loaded" : "not loaded");
    return failures == 0 ? 0 : 1;
}
