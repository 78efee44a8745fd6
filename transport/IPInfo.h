// The computer's own IPv4 adapters, as a snapshot taken once (getifaddrs), and the questions
// the system asks of them: can a device's address be reached from one of them (inside one of
// their subnets, or link-local), is a typed subnet mask valid, is a datagram our own echo.
//
// Addresses are dotted IPv4 text as the rest of the system keeps them; text that is not a
// plain dotted address (four decimal octets 0..255) is never treated as an address.
//
// The snapshot comes from CreateIPInfo, which tests rebind to give their own adapters.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ifaddrs;

namespace korvel {

// "a.b.c.d" as a number, first octet most significant; nothing when malformed.
std::optional<std::uint32_t> IPv4FromText(const QString& AText);
QString IPv4ToText(std::uint32_t AAddress);

class TInfoIPAddress {
public:
    TInfoIPAddress() = default;
    TInfoIPAddress(QString AAddress, QString ANetmask)
        : FAddress(std::move(AAddress)), FNetmask(std::move(ANetmask)) {}

    QString Address() const { return FAddress; }
    QString Netmask() const { return FNetmask; }
    // 0 when the text is malformed.
    std::uint32_t AddressAsLongWord() const { return IPv4FromText(FAddress).value_or(0); }
    std::uint32_t NetmaskAsLongWord() const { return IPv4FromText(FNetmask).value_or(0); }
    // Address AND mask; "0.0.0.0" when either is malformed.
    QString Subnet() const;
    // "address/mask"; empty when both are empty.
    QString asString() const;

    QString FAddress;
    QString FNetmask;
};

class TAdapter {
public:
    int FComboIndex = 0;
    QString FName;
    QString FDescription;
    int FHWAddressLength = 0;
    QString FHWAddress; // "00:1A:2B:..."
    int FAIndex = 0;
    int FAType = 0;
    bool FDHCPEnabled = false;
    TInfoIPAddress FCurrentIPAddress;
    std::vector<TInfoIPAddress> FIPAddressList; // never empty: "0.0.0.0" when unconfigured
    std::vector<TInfoIPAddress> FGatewayList;
    TInfoIPAddress FDHCPServer;
    bool FHaveWINS = false;
    TInfoIPAddress FPrimaryWINSServer;
    TInfoIPAddress FSecondaryWINSServer;

    const TInfoIPAddress* GetIPAddress(int AIndex) const;
    int MaxIPAddresses() const { return static_cast<int>(FIPAddressList.size()); }
    const TInfoIPAddress* GetGateway(int AIndex) const;
    int MaxGateways() const { return static_cast<int>(FGatewayList.size()); }
    // The byte of hardware-address pair AIndex (0..5); 0 beyond.
    std::uint8_t getHWAddressBytes(int AIndex) const;
    // The first address is set.
    bool Active() const;
    // The address lies in this adapter's (first) subnet, or the adapter is link-local; never
    // with a mask of 0.0.0.0 or a malformed address.
    bool BelongsHere(const QString& AAddress) const;
};

class TIPInfo {
public:
    TIPInfo() = default;
    explicit TIPInfo(std::vector<TAdapter> AAdapters) : FAdapters(std::move(AAdapters)) {}
    virtual ~TIPInfo() = default;

    const TAdapter* GetAdapter(int AIndex) const;
    int MaxAdapters() const { return static_cast<int>(FAdapters.size()); }
    const TAdapter* GetAdapterDesc(const QString& ADescription) const;

    const TAdapter* AdapterBelongingIP(const QString& AAddress) const;
    bool CanReachIP(const QString& AAddress) const;
    // Two active adapters share a subnet.
    bool CheckBoundingProblems() const;
    // The address is the first address of one of the adapters.
    bool IsOurEcho(const QString& AAddress) const;

    static bool IsLinkLocalIP(const QString& AAddress);
    static bool IPBelongsToSubnet(const QString& AAddress, const QString& ASubnet,
                                  const QString& AMask);
    static bool IsValidSubnetMask(const QString& AText);
    static QString MACToStr(const std::uint8_t* ABytes, int ALength);

protected:
    std::vector<TAdapter> FAdapters;
};

// The adapters of a getifaddrs list, in its order: IPv4 addresses of interfaces that are up,
// hardware addresses from the packet entries. AGateways: default gateways by interface name.
std::vector<TAdapter>
AdaptersFromIfAddrs(const ifaddrs* AList,
                    const std::vector<std::pair<QString, QString>>& AGateways = {});
// The default gateways of /proc/net/route text: (interface, dotted gateway) pairs.
std::vector<std::pair<QString, QString>> GatewaysFromRouteTable(const QByteArray& AText);

// Makes the snapshot; bound to one taken from the system. Raises korvel::Exception when the
// system's list cannot be read.
extern std::function<std::unique_ptr<TIPInfo>()> CreateIPInfo;
std::unique_ptr<TIPInfo> CreateSystemIPInfo();

// The shared snapshot, made on first call (from any thread) and kept until FinalizeIPInfo.
const TIPInfo* GetIPInfo();
void FinalizeIPInfo();

} // namespace korvel
