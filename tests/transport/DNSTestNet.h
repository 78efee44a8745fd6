// A veth pair whose far end lies in a network namespace of the test's own (DNS tests).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace korvel::dnstest {

inline bool Run(const QString& cmd, QString* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("sh", {"-c", cmd});
    if (!p.waitForFinished(10000)) return false;
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A veth pair: our end (10.77.N.1) here, the far end (10.77.N.2) in namespace Name.
class TFarNamespace {
public:
    bool Create(QString& why) {
        // A namespace of this process's own first, so that nothing reaches a real network
        // even when the test is started outside the suite's namespace.
        if (unshare(CLONE_NEWNET) != 0) {
            why = "cannot create a network namespace (needs root): " + QString(strerror(errno));
            return false;
        }
        const int n = getpid() % 200 + 10;
        Name = QString("kdns%1").arg(getpid());
        Near = QString("kdA%1").arg(getpid());
        Far = QString("kdB%1").arg(getpid());
        NearIP = QString("10.77.%1.1").arg(n);
        FarIP = QString("10.77.%1.2").arg(n);
        QString out;
        const QString script =
            QString(
                "set -e; ip link set lo up; ip netns add %1; ip link add %2 type veth peer name %3;"
                "ip link set %3 netns %1; ip addr add %4/24 dev %2; ip link set %2 up;"
                "ip netns exec %1 ip addr add %5/24 dev %3; ip netns exec %1 ip link set %3 up;"
                "ip netns exec %1 ip link set lo up")
                .arg(Name, Near, Far, NearIP, FarIP);
        FMade = true;
        if (!Run(script, &out)) {
            why = "cannot build the veth pair and namespace: " + out;
            return false;
        }
        return true;
    }
    // A second network to the same far namespace: our end (10.78.N.1) here, the far end up
    // without an address (a test gives it one when the far host is to be heard there). The far
    // end has no IPv6 either: avahi-daemon would wait for a link-local IPv6 address there and
    // never establish its services.
    bool AddSecondNetwork(QString& why) {
        const int n = getpid() % 200 + 10;
        Near2 = QString("kdC%1").arg(getpid());
        Far2 = QString("kdD%1").arg(getpid());
        NearIP2 = QString("10.78.%1.1").arg(n);
        FarIP2 = QString("10.78.%1.2").arg(n);
        QString out;
        const QString script =
            QString("set -e; ip link add %2 type veth peer name %3; ip link set %3 netns %1;"
                    "ip addr add %4/24 dev %2; ip link set %2 up;"
                    "ip netns exec %1 sysctl -qw net.ipv6.conf.%3.disable_ipv6=1;"
                    "ip netns exec %1 ip link set %3 up")
                .arg(Name, Near2, Far2, NearIP2);
        if (!Run(script, &out)) {
            why = "cannot build the second veth pair: " + out;
            return false;
        }
        return true;
    }
    // Runs a command in the far namespace ("ip addr add ...").
    bool InFar(const QString& cmd, QString* out = nullptr) const {
        return Run(QString("ip netns exec %1 %2").arg(Name, cmd), out);
    }
    ~TFarNamespace() {
        if (FMade)
            Run(QString("ip netns del %1 2>/dev/null; ip link del %2 2>/dev/null").arg(Name, Near));
        if (!Near2.isEmpty()) Run(QString("ip link del %1 2>/dev/null").arg(Near2));
    }
    std::uint32_t FarAddr() const { return ntohl(inet_addr(FarIP.toLatin1().constData())); }

    QString Name, Near, Far, NearIP, FarIP;
    QString Near2, Far2, NearIP2, FarIP2; // the second network, when added

private:
    bool FMade = false;
};

// A static service avahi-daemon publishes: "_osc._udp" under that name and port, with the TXT
// strings in order.
struct TAvahiService {
    QString Name;
    int Port = 0;
    std::vector<std::pair<QString, QString>> Txt;
};

// The service the DNS tests browse for.
inline TAvahiService StageLeftService(const TFarNamespace& ns) {
    return {"Stage Left",
            8123,
            {{"hard_addr", "00:11:22:33:44:55"},
             {"devtype", "17"},
             {"ip0", ns.FarIP},
             {"ip1", "169.254.7.7"}}};
}

// Writes the daemon's configuration and its static "_osc._udp" services (the Stage Left
// service when none are given; the first in "services/osc.service") into dir and starts
// avahi-daemon as host "kdnsdev" on the far end (in a private mount namespace, so that its service
// folder is ours), and on the second network's far end too when there is one. With a bus address
// it serves the DNS-SD library over that D-Bus.
inline bool StartAvahi(QProcess& avahi, const TFarNamespace& ns, const QString& dir,
                       const QString& busAddress, QString& why,
                       std::vector<TAvahiService> services = {}) {
    if (services.empty()) services.push_back(StageLeftService(ns));
    QDir(dir).mkpath("services");
    QFile conf(dir + "/avahi-daemon.conf");
    if (!conf.open(QIODevice::WriteOnly)) {
        why = "cannot write the daemon's files";
        return false;
    }
    conf.write(QString("[server]\nhost-name=kdnsdev\nuse-ipv4=yes\nuse-ipv6=no\n"
                       "allow-interfaces=%1\nenable-dbus=%2\n[publish]\npublish-workstation=no\n")
                   .arg(ns.Far2.isEmpty() ? ns.Far : ns.Far + "," + ns.Far2,
                        busAddress.isEmpty() ? "no" : "yes")
                   .toLatin1());
    conf.close();
    for (std::size_t i = 0; i < services.size(); ++i) {
        QFile svc(QString("%1/services/osc%2.service").arg(dir, i ? QString::number(i) : ""));
        if (!svc.open(QIODevice::WriteOnly)) {
            why = "cannot write the daemon's files";
            return false;
        }
        QString txt;
        for (const auto& [k, v] : services[i].Txt)
            txt +=
                QString("<txt-record>%1=%2</txt-record>").arg(k.toHtmlEscaped(), v.toHtmlEscaped());
        svc.write(QString("<?xml version=\"1.0\" standalone='no'?>\n"
                          "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                          "<service-group><name>%1</name><service>"
                          "<type>_osc._udp</type><port>%2</port>%3"
                          "</service></service-group>\n")
                      .arg(services[i].Name.toHtmlEscaped())
                      .arg(services[i].Port)
                      .arg(txt)
                      .toUtf8());
    }
    avahi.setProcessChannelMode(QProcess::MergedChannels);
    if (!busAddress.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress);
        avahi.setProcessEnvironment(env);
    }
    avahi.start("ip", {"netns", "exec", ns.Name, "sh", "-c",
                       QString("mkdir -p /etc/avahi/services /run/avahi-daemon && "
                               "mount --bind '%1/services' /etc/avahi/services && "
                               "mount -t tmpfs tmpfs /run/avahi-daemon && "
                               "exec avahi-daemon -f '%1/avahi-daemon.conf' --no-rlimits "
                               "--no-chroot --no-drop-root")
                           .arg(dir)});
    if (!avahi.waitForStarted(5000)) {
        why = "avahi-daemon cannot be started";
        return false;
    }
    return true;
}

} // namespace korvel::dnstest
