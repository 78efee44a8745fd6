// What discovery hands to the device layer, from hostile peers: an identification reply of a
// USB device, or the TXT pairs of a DNS-SD service, applied to a device and its Ethernet
// interface. Accepted data must satisfy the checks that let it create a device.
#include "devcomm/Device.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Media.USB.h"
#include "osc/OSC.UDP.h"
#include "transport/IPInfo.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

using namespace korvel;

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    qInstallMessageHandler(Quiet);
    CreateOSCServer_UDP = nullptr; // no sockets while fuzzing
    CreateIPInfo = [] {
        TAdapter a;
        a.FIPAddressList = {
            TInfoIPAddress(QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0"))};
        return std::make_unique<TIPInfo>(std::vector<TAdapter>{a});
    };
}

void Apply(const TStringsData& AStrings) {
    TDevInfo info;
    info.DevType = 1;
    info.VAppCurrent = QStringLiteral("1.2.3");
    auto dev = TIaAObject::Create<TDevice>(nullptr, CreateMsgServer(), info);
    auto eth = CreateEthernetIntf(dev.get());
    eth->InitFromNetwork(AStrings);
    dev->RefreshFromNetwork(AStrings);
    (void)DeviceStateText(dev.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    if (size < 1) return 0;
    const bool usb = data[0] & 1;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1),
                                             static_cast<qsizetype>(size - 1));
    if (usb) {
        if (const auto strings = ParseUSBInfoReply(text)) Apply(*strings);
        return 0;
    }
    TOTServiceInfo service;
    service.ServiceType = QStringLiteral("_osc._udp");
    service.Port = 9000;
    service.IP = QStringLiteral("192.168.1.20");
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        service.Strings.push_back(eq < 0 ? TStringsPair{line, {}}
                                         : TStringsPair{line.left(eq), line.mid(eq + 1)});
    }
    if (CheckServiceStrings(service).isEmpty()) {
        // Accepted: the type is a model number and every pair given parses.
        bool ok = false;
        QString type;
        for (const auto& p : service.Strings)
            if (p.Key.compare(QStringLiteral("devtype"), Qt::CaseInsensitive) == 0 &&
                type.isEmpty())
                type = p.Value;
        const uint t = type.trimmed().toUInt(&ok);
        if (!ok || t < 1 || t > 255) std::abort();
    }
    for (const auto& p : service.Strings) {
        if (p.Key == QLatin1String("ip0") || p.Key == QLatin1String("ip1"))
            if (const auto pair = ParseIPPairValue(p.Value, p.Key.endsWith(QLatin1Char('0'))))
                if (!IPv4FromText(pair->IP) || !IPv4FromText(pair->SubnetMask)) std::abort();
        double stamp = 0;
        if (TimeStampFromHex(p.Value, stamp) &&
            TimeStampToHex(stamp).compare(p.Value, Qt::CaseInsensitive) != 0)
            std::abort();
    }
    Apply(service.Strings);
    return 0;
}
