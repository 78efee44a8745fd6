/*
 * Encodes and decodes the Tramor device-memory blocks, and builds the OSC messages that carry
 * them. Outgoing action lists go through EncodeGPIActions into a MakeTramorOSCWrite, addressed
 * with GPIActionsAddress. Incoming data is routed by DecodeTramorAddress and then read by
 * DecodeGPIActions or DecodeUARTBaudRate. The footprint constants act as a shared vocabulary: the
 * Make functions fill them in, and DecodeGPIActions matches received actions against a footprint
 * span that the caller supplies. No state is kept between calls.
 */
#include "devices/Tramor.GPIs.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.Utils.h"

namespace korvel {

// The trailing "*" is the wildcard named Index. MakeTramorGPIOSet fills it with the 1-based GPI
// number, and the two F parameters carry IsOutput and IsActive.
const TOSCMethodFootprint TramorFootprint_GPIOSet{
    "/gpio/set*",
    "FF",
    "GPIO Set State",
    "Sets the state of the GPIO, defining if it is an input, or an output and its level.",
    "IsOutput;IsActive",
    "GPIO is an output (T) or input (F);GPIO (if is output) is active (T) or is unactive (F)",
    "",
    "Index",
    "GPIO Index"};
const TOSCMethodFootprint TramorFootprint_GPIOGet{
    "/gpio/get", "", "GPIO Get", "Retrieves the state of all the GPIOs", "", "", "", "", ""};
const TOSCMethodFootprint TramorFootprint_RS232Out{"/rs232/out",
                                                   "b",
                                                   "RS232 Output Data",
                                                   "Sends the data through the RS232 port",
                                                   "Data",
                                                   "Data to be sent",
                                                   "",
                                                   "",
                                                   ""};
const TOSCMethodFootprint TramorFootprint_OSCWrite{"/osc/write",
                                                   "ib",
                                                   "Memory Write",
                                                   "Writes data to the memory of the device",
                                                   "Address;Data",
                                                   "Memory address;Bytes written from there",
                                                   "",
                                                   "",
                                                   ""};
const TOSCMethodFootprint TramorFootprint_OSCRead{"/osc/read",
                                                  "ii",
                                                  "Memory Read",
                                                  "Asks the device for the data at an address",
                                                  "Address;Size",
                                                  "Memory address;Bytes to read (0: all)",
                                                  "",
                                                  "",
                                                  ""};

namespace {

// Size of the LMI prefix: Enabled as 4 bytes, then the low and high levels as 2 bytes each.
constexpr int LMIBytes = 8;

std::uint32_t LoadBE32(const char* p) {
    return OSCLoadBE32(reinterpret_cast<const std::uint8_t*>(p));
}
// Big-endian: the bytes 0x01 0x2C read as 300.
std::uint16_t LoadBE16(const char* p) {
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>((u[0] << 8) | u[1]);
}
void AppendBE16(QByteArray& ADest, std::uint16_t AValue) {
    ADest.append(static_cast<char>(AValue >> 8));
    ADest.append(static_cast<char>(AValue & 0xFF));
}
// An action whose serialisation throws counts as different, so the caller keeps the decoded copy
// instead of the rebuilt one.
bool SameMessage(IOSCMethod* AMethod, const QByteArray& ABytes) {
    bool same = false;
    try {
        same = AMethod->AsOSCBytes() == ABytes;
    } catch (const Exception&) {
    }
    return same;
}
bool Fail(QString* AError, const QString& AText) {
    if (AError) *AError = AText;
    return false;
}

} // namespace

// Addresses are checked from the top down. From TramorIgnoredAddress up nothing is named, and from
// TramorUARTAddress up it is the baud rate. Below that, entry = address / 16 and list = the low
// four bits. With ALMIEntry 2, address 33 gives entry 2, list 1. Address 49 (entry 3) and address
// 2 (list 2) fall back to tmIgnored, as does every action address when ALMIEntry is negative.
TTramorMemoryAddress DecodeTramorAddress(std::uint32_t AAddress, int ALMIEntry) {
    TTramorMemoryAddress r;
    if (AAddress >= TramorIgnoredAddress) return r;
    if (AAddress >= TramorUARTAddress) {
        r.Kind = tmUART;
        return r;
    }
    const std::uint32_t entry = AAddress / 16, list = AAddress & 15;
    if (ALMIEntry < 0 || entry > static_cast<std::uint32_t>(ALMIEntry) || list > 1) return r;
    r.Kind = tmActions;
    r.Entry = static_cast<int>(entry);
    r.List = static_cast<int>(list);
    return r;
}

// Null actions are skipped without a length, so they leave no trace in the block. Each action is
// its byte count as a 4-byte integer followed by its bytes, and a zero count closes the list. With
// no actions and no LMI, the block is just those 4 zero bytes.
QByteArray EncodeGPIActions(const TGPIActions& AActions, const TLMIData* ALMI) {
    QByteArray r;
    if (ALMI) {
        AppendOSCInt32(r, ALMI->Enabled);
        AppendBE16(r, ALMI->LowSteresis);
        AppendBE16(r, ALMI->HighSteresis);
    }
    for (const auto& a : AActions) {
        if (!a) continue;
        const QByteArray bytes = a->AsOSCBytes();
        AppendOSCInt32(r, static_cast<std::uint32_t>(bytes.size()));
        r.append(bytes);
    }
    AppendOSCInt32(r, 0);
    return r;
}

bool DecodeGPIActions(const QByteArray& ABlock, bool AWithLMI,
                      std::span<const POSCMethodFootprint> AFootprints, TGPIActionsBlock& AOut,
                      QString* AError) {
    const char* p = ABlock.constData();
    const qsizetype size = ABlock.size();
    qsizetype pos = 0;
    TGPIActionsBlock block;
    // The LMI prefix sits at the start, so a block shorter than 8 bytes cannot hold it.
    if (AWithLMI) {
        if (size < LMIBytes) return Fail(AError, QStringLiteral("The LMI data is cut short."));
        block.LMI.Enabled = LoadBE32(p) != 0 ? 1 : 0;
        block.LMI.LowSteresis = LoadBE16(p + 4);
        block.LMI.HighSteresis = LoadBE16(p + 6);
        pos = LMIBytes;
    }
    // Each pass needs 4 bytes for a length. Running out before a zero length is an error, so a
    // list whose terminator was cut off is rejected whole.
    for (;;) {
        if (size - pos < 4)
            return Fail(AError, QStringLiteral("The action list has no end marker."));
        std::uint32_t length = LoadBE32(p + pos);
        pos += 4;
        // An oversized length ends the list just like a zero, so the bytes after it are never
        // parsed.
        if (length > TramorMaxActionLength) length = 0;
        if (length == 0) break;
        // Widened to 64 bits so the comparison cannot wrap, whatever length arrives.
        if (static_cast<std::uint64_t>(length) > static_cast<std::uint64_t>(size - pos))
            return Fail(AError, QStringLiteral("An action of %1 bytes runs past the end of the "
                                               "list (%2 bytes left).")
                                    .arg(length)
                                    .arg(size - pos));
        const QByteArray bytes(p + pos, static_cast<qsizetype>(length));
        IntfPtr<IOSCMethod> action = CreateOSCMethod();
        QString error;
        // Each action is decoded from its own slice only, so a bad action cannot consume its
        // neighbours' bytes. Any failure leaves AOut untouched, because block is moved out only at
        // the end.
        if (!action->FromOSCBytes(bytes, false, &error))
            return Fail(AError, QStringLiteral("Malformed action: %1").arg(error));
        for (POSCMethodFootprint f : AFootprints) {
            if (!f || !action->IsCompatible(*f)) continue;
            // Kept only when it is still the device's message: a footprint that does not name
            // its wildcards would drop their values, and the next resend would write a
            // different list to the device.
            IntfPtr<IOSCMethod> rebuilt = CreateOSCMethod();
            if (rebuilt->FromOSCBytes(bytes, *f) && SameMessage(rebuilt.get(), bytes))
                action = rebuilt;
            // Only the first compatible footprint is tried. If rebuilding fails or changes the
            // bytes, the decoded action is kept as is.
            break;
        }
        block.Actions.push_back(std::move(action));
        pos += static_cast<qsizetype>(length);
    }
    AOut = std::move(block);
    return true;
}

QByteArray EncodeUARTBaudRate(std::int32_t ARate) {
    return OSCInt32Bytes(ARate);
}

bool DecodeUARTBaudRate(const QByteArray& ABlock, std::int32_t& ARate) {
    if (ABlock.size() < 4) return false;
    // Example: the bytes 00 00 12 C0 read as 4800; any bytes past the fourth are ignored.
    ARate = static_cast<std::int32_t>(LoadBE32(ABlock.constData()));
    return true;
}

TGPIOState GPIOStateFromFlags(bool AIsOutput, bool AIsActive) {
    if (!AIsOutput) return gsInput;
    return AIsActive ? gsOutputActive : gsOutputInactive;
}

IntfPtr<IOSCMethod> MakeTramorOSCWrite(std::uint32_t AAddress, const QByteArray& AData) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(TramorFootprint_OSCWrite);
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(AAddress));
    m->Parameter(1)->SetAsBlob(AData);
    return m;
}

IntfPtr<IOSCMethod> MakeTramorOSCRead(std::uint32_t AAddress, std::int32_t ASize) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(TramorFootprint_OSCRead);
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(AAddress));
    m->Parameter(1)->SetAsInt(ASize);
    return m;
}

// AGPI is 0-based and the wildcard gets AGPI + 1, so GPI 0 becomes "/gpio/set1". gsInput sends
// F,F, gsOutputActive sends T,T and gsOutputInactive sends T,F.
IntfPtr<IOSCMethod> MakeTramorGPIOSet(int AGPI, TGPIOState AState) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(TramorFootprint_GPIOSet, {QString::number(AGPI + 1)});
    m->Parameter(0)->SetAsBool(AState != gsInput);
    m->Parameter(1)->SetAsBool(AState == gsOutputActive);
    return m;
}

IntfPtr<IOSCMethod> MakeTramorGPIOGet() {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(TramorFootprint_GPIOGet);
    return m;
}

// With ALMIEntry 2, this yields reads of addresses 0, 1, 16, 17, 32 and 33, each with size 0 (the
// whole list), then "/gpio/get". A negative ALMIEntry yields only "/gpio/get".
TOSCMethodArray TramorGPIReadRequests(int ALMIEntry) {
    TOSCMethodArray r;
    for (int e = 0; e <= ALMIEntry; ++e)
        for (int l = 0; l < 2; ++l)
            r.push_back(MakeTramorOSCRead(GPIActionsAddress(e, l)));
    r.push_back(MakeTramorGPIOGet());
    return r;
}

} // namespace korvel
