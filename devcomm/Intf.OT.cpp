/*
 * Holds the device registry and the replaceable hooks the device layer calls through.
 * RegisterDevice fills a map keyed by device type, which GetRegisteredDevices, GetDevInfo and
 * CreateDeviceFromType read. The media hooks forward to the Ethernet and USB units. The file also
 * turns a device's state into the text and the colour value shown for it, and converts time stamps
 * between QDateTime, doubles counted in days, and 16-digit hex text.
 */
#include "devcomm/Intf.OT.h"

#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Media.USB.h"
#include "devcomm/OT.Server.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <cstring>
#include <map>

namespace korvel {

namespace {

// One registry entry: the constructor that CreateDeviceFromType runs, and the info that the
// listing and lookup hand out.
struct TDevCreateData {
    TDevConstructor ConstructorMethod;
    TDevInfo Info;
};

// Created on first use; ordered by type number.
std::map<TOTDeviceType, TDevCreateData>& Registry() {
    static std::map<TOTDeviceType, TDevCreateData> registry;
    return registry;
}

} // namespace

void ClearDeviceRegistry() {
    Registry().clear();
}

std::function<IOT_Server*()> GetOTServer = [] { return OTServerInstance(); };

std::function<void(const TDevInfo& AInfo, TDevConstructor AConstructor)> RegisterDevice =
    [](const TDevInfo& AInfo, TDevConstructor AConstructor) {
        // Registering a type again replaces its earlier entry.
        Registry()[AInfo.DevType] = TDevCreateData{std::move(AConstructor), AInfo};
    };

std::function<void(std::vector<TOTDeviceType>& ATypes, std::vector<TDevInfo>& AInfos)>
    GetRegisteredDevices = [](std::vector<TOTDeviceType>& ATypes, std::vector<TDevInfo>& AInfos) {
        // Both vectors are cleared and then filled in step, so index i of one matches index i of
        // the other, in ascending type order.
        ATypes.clear();
        AInfos.clear();
        for (const auto& [type, data] : Registry()) {
            ATypes.push_back(type);
            AInfos.push_back(data.Info);
        }
    };

std::function<bool(TOTDeviceType AType, TDevInfo& AInfo)> GetDevInfo = [](TOTDeviceType AType,
                                                                          TDevInfo& AInfo) {
    auto it = Registry().find(AType);
    if (it == Registry().end()) return false;
    AInfo = it->second.Info;
    return true;
};

std::function<IntfPtr<IDevice>(TOTDeviceType AType)> CreateDeviceFromType =
    [](TOTDeviceType AType) -> IntfPtr<IDevice> {
    auto it = Registry().find(AType);
    // An unknown type, or one registered with an empty constructor, gives an empty pointer.
    if (it == Registry().end() || !it->second.ConstructorMethod) return {};
    // A copy: a constructor may register models itself.
    TDevConstructor ctor = it->second.ConstructorMethod;
    return ctor();
};

std::function<void()> InitOTMedia = [] {
    InitOTMediaEthernet();
    InitOTMediaUSB();
};

std::function<IntfPtr<IOT_Media_Intf>(IDevice* ADevice)> CreateEthernetIntf = [](IDevice* ADevice) {
    return CreateOTIntfEthernet(ADevice);
};

std::function<IntfPtr<IOT_Media_Intf>(IDevice* ADevice)> CreateUSBIntf = [](IDevice* ADevice) {
    return CreateOTIntfUSB(ADevice);
};

std::function<QString(IDevice* ADevice)> DeviceStateText = [](IDevice* ADevice) -> QString {
    if (!ADevice) return {};
    QString r;
    if (ADevice->IsConnected())
        r = QStringLiteral("Connected");
    else if (ADevice->IsConnectedToAnother())
        r = QStringLiteral("Connected to another controller");
    else
        r = QStringLiteral("Disconnected");
    // Not responding, or a version that is not OK, overrides the connection text; a bad version
    // reads "Not updated" only when dsIsNotUpdated is set, and otherwise reads as too new.
    if (ADevice->IsNotResponding())
        r = QStringLiteral("Not Responding");
    else if (!ADevice->IsVersionOK())
        r = ADevice->State().contains(dsIsNotUpdated) ? QStringLiteral("Not updated")
                                                      : QStringLiteral("Too much updated");
    return r;
};

std::function<std::uint32_t(IDevice* ADevice)> DeviceStateColor =
    [](IDevice* ADevice) -> std::uint32_t {
    // The checks follow a fixed priority: not responding, then version, then connected, then
    // connected to another; a device that matches none of them gets the same value as a null one.
    if (!ADevice) return 0xFF000000u;
    if (ADevice->IsNotResponding()) return 0xFFFF0000u;
    if (!ADevice->IsVersionOK()) return 0xFF0000FFu;
    if (ADevice->IsConnected()) return 0xFF008000u;
    if (ADevice->IsConnectedToAnother()) return 0xFFFFA500u;
    return 0xFF000000u;
};

double DateTimeFromQDateTime(const QDateTime& AValue) {
    // Wall-clock date and time of the value as given; no time zone enters the double.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Rebuilding the value from its date and time in UTC drops its zone, so only the wall-clock
    // reading counts; 36 hours after the epoch's midnight gives 36/24 = 1.5.
    const QDateTime wall(AValue.date(), AValue.time(), Qt::UTC);
    return static_cast<double>(epoch.msecsTo(wall)) / 86400000.0;
}

QString TimeStampToHex(double AValue) {
    unsigned char bytes[sizeof(double)];
    // Writes the eight bytes in memory order, two uppercase hex digits each; TimeStampFromHex
    // reads them back in the same order, so a round trip gives the same double.
    std::memcpy(bytes, &AValue, sizeof bytes);
    QString r;
    r.reserve(16);
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        r += QLatin1Char(digits[b >> 4]);
        r += QLatin1Char(digits[b & 0xF]);
    }
    return r;
}

bool TimeStampFromHex(const QString& AText, double& AValue) {
    // Needs exactly 16 digits in either case; any other length, or any other character, returns
    // false and leaves AValue unchanged.
    if (AText.size() != 16) return false;
    unsigned char bytes[sizeof(double)];
    for (int i = 0; i < 8; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char16_t c = AText[2 * i + k].unicode();
            int d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else
                return false;
            // Two digits make one byte: "3F" gives 3 * 16 + 15 = 63.
            v = v * 16 + d;
        }
        bytes[i] = static_cast<unsigned char>(v);
    }
    double d;
    std::memcpy(&d, bytes, sizeof d);
    if (!std::isfinite(d)) return false; // a stamp that can never compare equal is no stamp
    AValue = d;
    return true;
}

} // namespace korvel
