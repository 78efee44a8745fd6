// The Tramor processors' general-purpose inputs (GPIs), their level-controlled input (LMI) and
// the Tramor MX's serial port.
//
// Each GPI and the LMI carry two lists of OSC messages ("actions") that the device runs itself
// when the input becomes active (list 0, "OnActivate") or inactive (list 1, "OnDeactivate").
// The lists live in the device's memory and travel as "/osc/write" (integer address, blob) and
// "/osc/read" (integer address, integer size); the device answers a read with a write.
//
// Device memory:
//   entry x 16 + list   one action list; for the LMI entry (the last) the LMI data goes first
//   16777216            the serial port's baud rate (4 bytes, big-endian)
// An action-list block, big-endian: [LMI: Enabled u32, low level u16, high level u16], then
// per action its length (u32) and its OSC message bytes, then a zero length.
//
// The codec is pure: no sockets, no timers. Decoding checks every length against the bytes
// present and reports a malformed block as an error; nothing is half-applied.
//
// TTramorGPIs holds the data inside a Tramor model and answers ITramor; the model binds its
// device and instance, registers the receive handlers and calls the read-back and the resend
// at the right moments. GUI thread only.
#pragma once

#include "devcomm/Intf.OT.h"
#include "foundation/XML.Intf.h"
#include "osc/Intf.OSC.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel {

class IInstance;

enum TGPIOState : std::uint8_t { gsInput, gsOutputActive, gsOutputInactive };

// The LMI's switch and its low and high levels (the editor allows 0 to 4000).
struct TLMIData {
    std::uint32_t Enabled = 0; // 0 or 1
    std::uint16_t LowSteresis = 0;
    std::uint16_t HighSteresis = 0;
    friend bool operator==(const TLMIData&, const TLMIData&) = default;
};

// One list of actions.
using TGPIActions = TOSCMethodArray;
// The two lists of one GPI or of the LMI: 0 "OnActivate", 1 "OnDeactivate".
using TGPIEntry = std::array<TGPIActions, 2>;

// Model messages, on the model's message server with the model as sender. The first parameter
// is the model's instance (IInstance*); then, each an int:
//   msgTramorGPIActions  entry index, list index (a list changed from the device)
//   msgTramorGPIState    GPI index, 0-based (a state reported by the device)
//   msgTramorUART        the baud rate (reported by the device)
inline constexpr TGUID msgTramorGPIActions = TGUID::parse("{00000009-0000-0001-0000-000000000000}");
inline constexpr TGUID msgTramorGPIState = TGUID::parse("{00000009-0000-0002-0000-000000000000}");
inline constexpr TGUID msgTramorUART = TGUID::parse("{00000009-0000-0003-0000-000000000000}");

// The GPI, LMI and serial-port operations of a Tramor model. Indices outside the model's range
// read as empty lists and gsInput, and are ignored by the setters.
class ITramor : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{EE456700-2114-42D6-B4DC-CA3BCA4117B9}");
    virtual TGPIActions GetLMIActions(int AWhich) = 0;
    // Stores the list and writes it, with the LMI data in front, to the device.
    virtual void SetLMIActions(int AWhich, const TGPIActions& AActions) = 0;
    // The LMI's lists for the LMI index (GetGPICount()).
    virtual TGPIActions GetGPIActions(int AIndex, int AWhich) = 0;
    // Stores the list and writes it to the device (reliably). Raises "Unknown data type!"
    // for an action that has no wire form; nothing is stored then.
    virtual void SetGPIActions(int AIndex, int AWhich, const TGPIActions& AActions) = 0;
    virtual TLMIData GetLMIData() = 0;
    // Stores only: the data travels with the next LMI list.
    virtual void SetLMIData(const TLMIData& AData) = 0;
    virtual std::int32_t GetUARTBaudRate() = 0;
    // When it differs: stores it and sends it (not reliably).
    virtual void SetUARTBaudRate(std::int32_t ARate) = 0;
    virtual TGPIOState GetGPIState(int AIndex) = 0;
    // When it differs: stores it and sends "/gpio/set" for GPI AIndex + 1 (reliably).
    virtual void SetGPIState(int AIndex, TGPIOState AState) = 0;
    // Bytes of device memory per action list.
    virtual int GetGPIEventSize() = 0;
    // The number of GPIs (the LMI not counted).
    virtual int GetGPICount() = 0;
};

// ---- Codec ----

inline constexpr std::uint32_t TramorUARTAddress = 16777216;    // hex 1000000
inline constexpr std::uint32_t TramorIgnoredAddress = 33554432; // from here on: ignored
// A length above this in a received block counts as the end marker.
inline constexpr std::uint32_t TramorMaxActionLength = 16777215;
inline constexpr std::int32_t TramorDefaultBaudRate = 4800;

// The address of list AList (0 or 1) of entry AEntry.
constexpr std::uint32_t GPIActionsAddress(int AEntry, int AList) {
    return static_cast<std::uint32_t>(AEntry) * 16u + static_cast<std::uint32_t>(AList);
}

enum TTramorMemoryKind : std::uint8_t { tmActions, tmUART, tmIgnored };
struct TTramorMemoryAddress {
    TTramorMemoryKind Kind = tmIgnored;
    int Entry = 0; // tmActions only
    int List = 0;  // tmActions only
};
// What a received address names on a model whose LMI entry is ALMIEntry: a list only for
// entries 0 to ALMIEntry and lists 0 and 1.
TTramorMemoryAddress DecodeTramorAddress(std::uint32_t AAddress, int ALMIEntry);

// The block of one action list; ALMI (the LMI entry only) goes in front. Raises
// "Unknown data type!" for an action without a wire form.
QByteArray EncodeGPIActions(const TGPIActions& AActions, const TLMIData* ALMI = nullptr);

struct TGPIActionsBlock {
    TGPIActions Actions;
    TLMIData LMI; // read only when the block has LMI data
};
// Reads a received block. Each action is decoded from its own bytes only; one that matches a
// footprint of AFootprints (first match) is rebuilt from it so that it carries its names and
// descriptions (unless the rebuilt message would no longer be the same bytes), one that matches
// none stays as decoded. A non-zero Enabled reads as 1. False,
// with AError, for a short block, a length past the end, a malformed action or a missing end
// marker; AOut is then unchanged. Bytes after the end marker are not read.
bool DecodeGPIActions(const QByteArray& ABlock, bool AWithLMI,
                      std::span<const POSCMethodFootprint> AFootprints, TGPIActionsBlock& AOut,
                      QString* AError = nullptr);

QByteArray EncodeUARTBaudRate(std::int32_t ARate);
// The first 4 bytes; false for a shorter block.
bool DecodeUARTBaudRate(const QByteArray& ABlock, std::int32_t& ARate);

// IsOutput false: gsInput; else gsOutputActive or gsOutputInactive by IsActive.
TGPIOState GPIOStateFromFlags(bool AIsOutput, bool AIsActive);

// The messages.
IntfPtr<IOSCMethod> MakeTramorOSCWrite(std::uint32_t AAddress, const QByteArray& AData);
IntfPtr<IOSCMethod> MakeTramorOSCRead(std::uint32_t AAddress, std::int32_t ASize = 0);
// "/gpio/set" + (AGPI + 1) with IsOutput and IsActive of the state.
IntfPtr<IOSCMethod> MakeTramorGPIOSet(int AGPI, TGPIOState AState);
IntfPtr<IOSCMethod> MakeTramorGPIOGet();
// One call's reads of the action lists, entries 0 to ALMIEntry with list 0 before list 1, then
// "/gpio/get".
TOSCMethodArray TramorGPIReadRequests(int ALMIEntry);

extern const TOSCMethodFootprint TramorFootprint_GPIOSet;  // "/gpio/set*" FF
extern const TOSCMethodFootprint TramorFootprint_GPIOGet;  // "/gpio/get"
extern const TOSCMethodFootprint TramorFootprint_RS232Out; // "/rs232/out" b
extern const TOSCMethodFootprint TramorFootprint_OSCWrite; // "/osc/write" ib
extern const TOSCMethodFootprint TramorFootprint_OSCRead;  // "/osc/read" ii

// ---- The model's part ----

class TTramorGPIs : public virtual ITramor {
public:
    // ITramor
    TGPIActions GetLMIActions(int AWhich) override;
    void SetLMIActions(int AWhich, const TGPIActions& AActions) override;
    TGPIActions GetGPIActions(int AIndex, int AWhich) override;
    void SetGPIActions(int AIndex, int AWhich, const TGPIActions& AActions) override;
    TLMIData GetLMIData() override { return FLMIData; }
    void SetLMIData(const TLMIData& AData) override { FLMIData = AData; }
    std::int32_t GetUARTBaudRate() override { return FUARTBaudRate; }
    void SetUARTBaudRate(std::int32_t ARate) override;
    TGPIOState GetGPIState(int AIndex) override;
    void SetGPIState(int AIndex, TGPIOState AState) override;
    int GetGPIEventSize() override { return FGPIEventSize; }
    int GetGPICount() override { return static_cast<int>(FGPIs.size()) - 1; }

    int LMIEntry() const { return static_cast<int>(FGPIs.size()) - 1; }

    // The device's answers: "/osc/write" and "/gpio/set*". Malformed ones are dropped.
    void OSCWriteReceived(IOSCMethod* AMethod);
    void GPIOSetReceived(IOSCMethod* AMethod);

    // The read-back after a connection, in two calls AReadBackGapMs apart: the lists' reads
    // with "/gpio/get", then the serial port's read.
    void SendGPIReadRequests();
    void SendUARTReadRequest();
    static constexpr int ReadBackGapMs = 600;
    static constexpr int UARTReadGapMs = 100;
    // After a preset synchronisation: every list (entries in order, list 0 first), then the
    // baud rate.
    void ResendGPIs();

    // The "GPIs" node under the model's node.
    void SaveGPIsToXML(IXMLNode* ANode);
    void LoadGPIsFromXML(IXMLNode* ANode);

protected:
    // AGPICount GPIs and the LMI entry; AEventSize bytes of device memory per list.
    TTramorGPIs(int AGPICount, int AEventSize);
    // The model's parts, not counted: the device the data goes to, the instance named by the
    // messages (its server carries them), the vocabulary received actions are matched with.
    void BindGPIs(IOSCDevice* ADevice, IInstance* AInstance,
                  std::vector<POSCMethodFootprint> AFootprints);
    // Adds the "/osc/write" and "/gpio/set*" handlers; what arrives is applied with sending
    // held on the endpoint that heard it.
    void RegisterGPIOSCHandlers(IOSCMethodReceiverDefault* AReceiver);

    std::vector<TGPIEntry> FGPIs;
    std::vector<TGPIOState> FGPIsState;
    TLMIData FLMIData;
    std::int32_t FUARTBaudRate = TramorDefaultBaudRate;
    int FGPIEventSize = 0;

private:
    // Raises the operator's message when a list's block does not fit the device's room.
    void CheckBlockFits(const QByteArray& ABlock) const;
    void SendActions(int AEntry, int AList);
    void SendBlock(int AEntry, int AList, const QByteArray& ABlock);
    void SendBaudRate();
    void Notify(const TGUID& AType, std::initializer_list<int> AValues);

    IOSCDevice* FGPIDevice = nullptr;  // not counted
    IInstance* FGPIInstance = nullptr; // not counted
    std::vector<POSCMethodFootprint> FActionFootprints;
};

} // namespace korvel
