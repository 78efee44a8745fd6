// OSC messaging as the rest of the system sees it: typed arguments, methods (messages made
// from address templates with name parameters), receivers, servers and the process-wide server
// list, with the factory routines through which every OSC object is created.
//
// Strings on the wire are Latin-1 bytes; characters outside Latin-1 travel as "?".
// Arguments and methods are stored as XML nodes (files, clipboard); a stored value is taken
// only when its length fits its type.
// Decoding of received bytes never throws and never reads past the buffer: a malformed
// message is reported as an error value and dropped.
#pragma once

#include "foundation/System.IntfClasses.h"
#include "foundation/XML.Intf.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

QT_FORWARD_DECLARE_CLASS(QLoggingCategory)

namespace korvel {

enum TOSCParameterType : std::uint8_t {
    opInvalid,
    opInteger,
    opFloat,
    opBlob,
    opTrue,
    opFalse,
    opInfinitum,
    opString,
    opPointer,
    opUInteger
};
inline constexpr int OSC_PARAMETER_TYPE_COUNT = 10;

// The type tag of every type, indexed by the type. A received tag is looked up first match,
// so "i" is always read as opInteger.
inline constexpr char OSCTypeTags[] = "zifbTFIspi";

// The names the method editor shows for each type.
extern const char* const OSCParameterTypeNames[OSC_PARAMETER_TYPE_COUNT];

enum TOSCParameterVisibility : std::uint8_t { opvMandatory, opvOptionalHidden, opvOptionalVisible };

// One OSC method of a device vocabulary. The list fields hold one entry per argument or per
// name parameter, separated by ";". ArgVisibility entries: "m", "oh", "ov".
struct TOSCMethodFootprint {
    QString Address;
    QString ArgTypes;
    QString MethodName;
    QString Description;
    QString ArgNames;
    QString ArgDescriptions;
    QString ArgVisibility;
    QString ArgNameNames;
    QString ArgNameDescriptions;
};
using POSCMethodFootprint = const TOSCMethodFootprint*;

// The standard methods every OSC device understands.
extern const TOSCMethodFootprint OSCFootprint_FPort;     // "/osc/fport" i
extern const TOSCMethodFootprint OSCFootprint_Info;      // "/osc/info" (query)
extern const TOSCMethodFootprint OSCFootprint_InfoReply; // "/osc/info" s
extern const TOSCMethodFootprint OSCFootprint_Add;       // "/osc/add" i
extern const TOSCMethodFootprint OSCFootprint_Del;       // "/osc/del" i

// A position in received bytes: reading advances Pos and never passes End. A failed read
// leaves an error text and the reader unusable (Ok() false).
struct TOSCReader {
    const std::uint8_t* Pos = nullptr;
    const std::uint8_t* End = nullptr;
    QString Error;

    TOSCReader() = default;
    TOSCReader(const void* AData, std::size_t ALength)
        : Pos(static_cast<const std::uint8_t*>(AData)), End(Pos + ALength) {}
    std::size_t Remaining() const { return static_cast<std::size_t>(End - Pos); }
    bool Ok() const { return Error.isEmpty(); }
    bool Fail(const QString& AError) {
        if (Error.isEmpty()) Error = AError;
        return false;
    }
};

class IOSCServer;
class IOSCMethod;

class IOSCParameter : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{863D1C74-C3FB-4633-A658-5B34C8AF5C9E}");
    virtual TOSCParameterType ParamType() = 0;
    virtual void SetParamType(TOSCParameterType Value) = 0;
    virtual int OSCDataSize() = 0;
    virtual std::int32_t AsInt() = 0;
    virtual std::uint32_t AsUInt() = 0;
    virtual bool AsBool() = 0;
    virtual float AsFloat() = 0;
    virtual QByteArray AsAnsiString() = 0;
    virtual QString AsString() = 0;
    virtual QByteArray AsBlob() = 0;
    // A process-local 32-bit value; it is a handle, never dereferenced by the OSC stack.
    virtual std::uint32_t AsPointer() = 0;
    virtual void SetAsInt(std::int32_t Value) = 0;
    virtual void SetAsUInt(std::uint32_t Value) = 0;
    virtual void SetAsBool(bool Value) = 0;
    virtual void SetAsFloat(float Value) = 0;
    virtual void SetAsAnsiString(const QByteArray& Value) = 0;
    virtual void SetAsString(const QString& Value) = 0;
    virtual void SetAsBlob(const QByteArray& Value) = 0;
    virtual void SetAsPointer(std::uint32_t Value) = 0;
    virtual void* Solver() = 0;
    virtual void SetSolver(void* Value) = 0;
    virtual QString Name() = 0;
    virtual void SetName(const QString& Value) = 0;
    virtual QString Description() = 0;
    virtual void SetDescription(const QString& Value) = 0;
    virtual TOSCParameterVisibility Visibility() = 0;
    virtual void SetVisibility(TOSCParameterVisibility Value) = 0;
    virtual bool IsCompatible(IOSCParameter* Other) = 0;
    // The editable text of the value. Raises "Unknown data type!" for opInvalid; the writer
    // raises the conversion error for text that is not a number.
    virtual QString Value() = 0;
    virtual void SetValue(const QString& Value) = 0;
    virtual QString ToString() = 0;
    // Raises "Unknown data type!" for opPointer.
    virtual QByteArray AsOSCBytes(bool PadBlobs) = 0;
    // Reads one argument of the given tag at the cursor. False (with the reader's error) for
    // a tag that has no wire form here or data that runs past the end; the argument is then
    // left as it was.
    virtual bool FromOSCBytes(char Tag, TOSCReader& Cursor) = 0;
    // Adds "OSCParam_Type", "OSCParam_Visibility", "OSCParam_Value" (the stored bytes),
    // "OSCParam_Name" and "OSCParam_Desc" to the node.
    virtual void SaveToXML(IXMLNode* ANode) = 0;
    // Reads them back through LoadStoredValue: false, and the argument left as it was, when
    // the type or visibility is no known number or the value does not fit the type.
    virtual bool LoadFromXML(IXMLNode* ANode) = 0;
    virtual void SetAsInfinitum() = 0;

    // Appends the wire bytes to Dest (the allocation-free form of AsOSCBytes).
    virtual void AppendOSCBytes(QByteArray& Dest, bool PadBlobs) = 0;
    // Takes a stored value (file or clipboard) whose data length must fit its type: 4 bytes
    // for the numeric types, none for the types without data. False, and nothing changed,
    // when it does not.
    virtual bool LoadStoredValue(int AType, int AVisibility, const QByteArray& AData,
                                 const QString& AName, const QString& ADescription) = 0;
    // The raw stored bytes (host order for numbers), as a file keeps them.
    virtual QByteArray StoredData() = 0;
};

class IOSCMethod : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{CC9EBDD7-866C-4050-B6A0-C6C1B1FF0B25}");
    virtual QString OSCMethodDescription() = 0;
    virtual QString OSCMethodName() = 0;
    virtual int OSCParameterCount() = 0;
    // The template with its name parameters filled in.
    virtual QString OSCMethodAddress() = 0;
    virtual void SetOSCMethodAddressUnresolved(const QString& Value) = 0;
    virtual QString OSCMethodAddressUnresolved() = 0;
    virtual IntfPtr<IOSCParameter> getParameters(int Index) = 0;
    // The same without taking a count, for hot paths: valid while the method keeps the
    // argument (until it is removed or the method goes). nullptr outside the list.
    virtual IOSCParameter* Parameter(int Index) = 0;
    virtual IntfPtr<IOSCParameter> getParametersS(const QString& AName) = 0;
    virtual int OSCNameParametersCountTx() = 0;
    virtual QString getNameParametersDescriptionTx(int Index) = 0;
    virtual QString getNameParametersNameTx(int Index) = 0;
    virtual QString getNameParametersvalueTx(int Index) = 0;
    virtual void setNameParametersValueTx(int Index, const QString& Value) = 0;
    virtual bool PadBlobs() = 0;
    virtual void SetPadBlobs(bool Value) = 0;
    virtual void* Solver() = 0;
    virtual void SetSolver(void* Value) = 0;
    virtual bool LocalFeedback() = 0;
    virtual void SetLocalFeedback(bool Value) = 0;
    virtual QString getNameParametersRx(const TOSCMethodFootprint& AFootprint, int Index) = 0;
    virtual IntfPtr<IOSCParameter> OSCCreateParameter() = 0;
    virtual IntfPtr<IOSCParameter> OSCCreateParameter(TOSCParameterType AType) = 0;
    virtual void OSCDestroyParameter(IOSCParameter* AParameter) = 0;
    virtual void OSCDestroyParameter(int Index) = 0;
    virtual void OSCParametersClear() = 0;
    virtual bool IsCompatible(IOSCMethod* AMethod) = 0;
    virtual bool IsCompatible(const TOSCMethodFootprint& AFootprint) = 0;
    // Raises "Unknown data type!" when an argument has no wire form.
    virtual QByteArray AsOSCBytes() = 0;
    virtual QString AsASCIIString(const QString& HexMarker) = 0;
    virtual QString ToString() = 0;
    virtual void DeleteHiddenParameters() = 0;
    // Address, name, description, the arguments and the name parameters as attributes and
    // children of the node.
    virtual void SaveToXML(IXMLNode* ANode) = 0;
    // All or nothing: false, and the method left as it was, when the node does not hold a
    // whole method (a child missing, an argument refused).
    virtual bool LoadFromXML(IXMLNode* ANode) = 0;
    // Decoders of received bytes: false, with an error text, for a malformed message.
    virtual bool FromOSCBytes(const QByteArray& ABytes, bool APreserve,
                              QString* AError = nullptr) = 0;
    virtual bool FromOSCBytes(TOSCReader& ACursor, bool APreserve) = 0;
    virtual bool FromOSCBytes(const QByteArray& ABytes, const TOSCMethodFootprint& AFootprint,
                              QString* AError = nullptr) = 0;
    virtual void FromFootprint(const TOSCMethodFootprint& AFootprint) = 0;
    virtual void FromFootprint(const TOSCMethodFootprint& AFootprint,
                               const QStringList& ANameParamValues) = 0;
    virtual void FromMethod(IOSCMethod* AMethod) = 0;

    // Appends the wire bytes to Dest (the allocation-free form of AsOSCBytes).
    virtual void AppendOSCBytes(QByteArray& Dest) = 0;
    // The stored address as Latin-1 bytes, valid until the address changes (for matching
    // without copies).
    virtual std::string_view OSCMethodAddressView() = 0;
};

// A routine that makes a new, empty method.
using TOSCMethodConstructor = std::function<IntfPtr<IOSCMethod>()>;
// Called with the server that received the message and the received message.
using TOSCCallBack = std::function<void(IOSCServer* AServer, IOSCMethod* AMethod)>;

// What a server calls for the messages it receives. Registered without a count: a handler
// removes itself before it goes.
class IOSCMethodHandler : public virtual IInterface {
public:
    // The template at Index.
    virtual IntfPtr<IOSCMethod> getOSCMethod(int Index) = 0;
    virtual int OSCMethodCount() = 0;
    virtual void OSCMethodCallBack(IOSCServer* AServer, IOSCMethod* AMethod, int Index) = 0;
};

class IOSCMethodReceiver : public virtual IOSCMethodHandler {
public:
    static constexpr TGUID IID = TGUID::parse("{FD1D8AD3-6719-49FA-9F02-B1793F4C3A83}");
    virtual TOSCCallBack OnCallBack() = 0;
};

class IOSCMethodReceiverDefault : public virtual IOSCMethodReceiver {
public:
    static constexpr TGUID IID = TGUID::parse("{70B4BF71-827C-4B9F-83BE-E3538D52CA87}");
    virtual void SetOnCallBack(TOSCCallBack Value) = 0;
    virtual void AddOSCMethod(IOSCMethod* AMethod, TOSCCallBack ACallBack) = 0;
    virtual void AddOSCMethod(const TOSCMethodFootprint& AFootprint, TOSCCallBack ACallBack) = 0;
    virtual void DeleteOSCMethod(IOSCMethod* AMethod) = 0;
    virtual void DeleteOSCMethod(const TOSCMethodFootprint& AFootprint) = 0;
};

class IOSCServerList;

using TGetServerList = std::function<IOSCServerList*()>;
// The transmit event of the plain server: sets Result to the success of the transmission.
using TOSCSendBytes =
    std::function<void(IOSCServer* AServer, const QByteArray& ABytes, bool& AResult)>;
using TOSCBeforeSend = std::function<void(IOSCServer* AServer, IOSCMethod* AMethod)>;
using TOSCMethodEvent = std::function<void(IOSCServer* AServer, IOSCMethod* AMethod)>;
// Told of every received packet or message that was dropped, with the reason.
using TOSCReceiveError = std::function<void(IOSCServer* AServer, const QString& AError)>;
// Told of a packet that waited for its turn (transmit delay) and then failed to go out; the
// send that queued it had already returned.
using TOSCSendError = std::function<void(IOSCServer* AServer, const QString& AError)>;

class IOSCServer : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{140A2F30-3803-4828-8FC2-18978BAB0598}");
    virtual TOSCSendBytes OSCOnSendBytes() = 0;
    virtual void SetOSCOnSendBytes(TOSCSendBytes Value) = 0;
    virtual bool IsTxAllowed() = 0;
    // False adds one block, true removes one; sending is allowed while no block is held.
    virtual void AllowTx(bool Value) = 0;
    // Pause in milliseconds between transmitted packets; 0 = none.
    virtual int OSCTxDelay() = 0;
    virtual void SetOSCTxDelay(int Value) = 0;
    virtual TOSCBeforeSend OnOSCBeforeSend() = 0;
    virtual void SetOnOSCBeforeSend(TOSCBeforeSend Value) = 0;
    virtual QString OSCServerName() = 0;
    // True when the packet went out, or, under a transmit delay, when it was accepted to go
    // out in its turn; false when refused or when the transmission failed. Local feedback and
    // the list of sent methods follow the transmission: a queued packet is recorded when it
    // goes out, and one that then fails is not recorded but reported (OnOSCSendError).
    virtual bool SendOSCMethod(IOSCMethod* AMethod) = 0;
    virtual bool SendOSCBundle(std::span<IOSCMethod* const> AMethods, std::uint64_t ATimeTag) = 0;
    virtual void ReceiveOSCBytes(const QByteArray& ABytes) = 0;
    virtual void ReceiveOSCBytes(const void* AData, std::size_t ALength) = 0;
    virtual void DispatchOSCMethod(IOSCMethod* AMethod) = 0;
    virtual void AddReceiver(IOSCMethodHandler* AReceiver) = 0;
    virtual void RemoveReceiver(IOSCMethodHandler* AReceiver) = 0;

    virtual TOSCReceiveError OnOSCReceiveError() = 0;
    virtual void SetOnOSCReceiveError(TOSCReceiveError Value) = 0;
    virtual TOSCSendError OnOSCSendError() = 0;
    virtual void SetOnOSCSendError(TOSCSendError Value) = 0;

    bool SendOSCBundle(std::initializer_list<IOSCMethod*> AMethods, std::uint64_t ATimeTag) {
        return SendOSCBundle(std::span<IOSCMethod* const>(AMethods.begin(), AMethods.size()),
                             ATimeTag);
    }
};

// Holds transmission on a server for its life: AllowTx false when made, true again when it
// ends, on every path (a received change applied under it is not sent back to the peer).
// Without a server it does nothing.
class TTxHold {
public:
    explicit TTxHold(IOSCServer* AServer) : FServer(AServer) {
        if (FServer) FServer->AllowTx(false);
    }
    ~TTxHold();
    TTxHold(const TTxHold&) = delete;
    TTxHold& operator=(const TTxHold&) = delete;

private:
    IOSCServer* FServer;
};

// The messages of one received packet are dispatched inside one of these (a receiver may open
// one of its own around its work; they nest). What a receiver leaves to the packet's end goes
// through a TReceivedChangeHold (below), which runs it when the outermost scope ends, each once
// and each under GuardedCall. A packet received while the ends run (a nested wait) has scopes
// of its own. GUI thread only.
class TOSCPacketScope {
public:
    TOSCPacketScope();
    ~TOSCPacketScope();
    TOSCPacketScope(const TOSCPacketScope&) = delete;
    TOSCPacketScope& operator=(const TOSCPacketScope&) = delete;
    // A received packet is being dispatched (or its ends run): nothing done now may wait.
    static bool Dispatching();

private:
    friend class TReceivedChangeHold;
    // Registers AWork under AKey for the end of the open scope (there is one: only a hold,
    // which opens one first, registers): true when it was registered, false when a work under
    // AKey is waiting already (AWork is then dropped).
    static bool AtEnd(const void* AKey, std::function<void()> AWork);
};

// An object that received changes may be held on: while a hold is open it may leave what
// follows from its changes (sums to recompute, changes to announce, a report to settle) to
// the hold's end, when EndHeldChanges runs once for everything held.
class TReceivedChanges {
public:
    bool ChangesHeld() const { return FHolds > 0; }

protected:
    TReceivedChanges() = default;
    ~TReceivedChanges() = default;
    TReceivedChanges(const TReceivedChanges&) = delete;
    TReceivedChanges& operator=(const TReceivedChanges&) = delete;
    // The end of the last hold: what was held is done now. AServer is the server the held
    // changes came from (may be null); sending on it is not held here.
    virtual void EndHeldChanges(IOSCServer* AServer) = 0;

private:
    friend class TReceivedChangeHold;
    int FHolds = 0;
};

// Holds AObject's received changes until the end of the received packet being dispatched, or,
// when none is, until this object's own end: it opens a packet scope of its own first, so the
// hold it takes always has an end to run at, and the end is the only way out of it. One hold
// per object and packet, however many of the packet's messages ask; AKeep keeps the object
// alive until the end. GUI thread only.
class TReceivedChangeHold {
public:
    TReceivedChangeHold(TReceivedChanges* AObject, IInterface* AKeep, IOSCServer* AServer);
    TReceivedChangeHold(const TReceivedChangeHold&) = delete;
    TReceivedChangeHold& operator=(const TReceivedChangeHold&) = delete;

private:
    TOSCPacketScope FPacket; // opened before the hold is taken, ended after this object
};

class IOSCServerList : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{1842339D-0244-4234-83D1-1F271FA9D2F3}");
    virtual int OSCServerCount() = 0;
    virtual IOSCServer* getOSCServer(int Index) = 0;
    virtual int OSCLastMethodsSentCount() = 0;
    virtual IntfPtr<IOSCMethod> getOSCLastMethodsSent(int Index) = 0;
    virtual bool OSCAllowTx() = 0;
    virtual void SetOSCAllowTx(bool Value) = 0;
    virtual TOSCMethodEvent OSCOnMethodSent() = 0;
    virtual void SetOSCOnMethodSent(TOSCMethodEvent Value) = 0;
    virtual void OSCSentMethod(IOSCMethod* AMethod, IOSCServer* AServer) = 0;
    virtual int OSCReceiverCount() = 0;
    virtual IOSCMethodHandler* GetOSCReceiver(int Index) = 0;
    virtual void AddServer(IOSCServer* AServer) = 0;
    virtual void RemoveServer(IOSCServer* AServer) = 0;
    virtual void RemoveServer(int Index) = 0;
    virtual void AddReceiver(IOSCMethodHandler* AReceiver) = 0;
    virtual void RemoveReceiver(IOSCMethodHandler* AReceiver) = 0;
};

// Factory routines, bound to the OSC stack's own classes. The transport creators
// (CreateOSCServer_UDP, _MCast, _USB) are declared with the transports.
extern std::function<IntfPtr<IOSCServer>(TGetServerList AGetter)> CreateOSCServer;
extern TOSCMethodConstructor CreateOSCMethod;
extern std::function<IntfPtr<IOSCMethodReceiverDefault>()> CreateOSCMethodReceiver;
// The process-wide server list (nullptr once finalisation has freed it).
extern std::function<IOSCServerList*()> GetOSCServerList;
// Range text of a name parameter ("*", "[1-3,7]", "5") to integers. Invalid text is
// reported to the operator ("Detected invalid OSC parameter: %s") and gives an empty list.
extern std::function<std::vector<int>(const QString& AText, int AFirst, int ALast)>
    ParseOSCParameter;

// Text that came from outside (a received address, a name-parameter value, an error that
// quotes them) as a log line or a message shows it: at most OSCLogTextMax characters; a
// longer text is cut there and says how long it was.
inline constexpr qsizetype OSCLogTextMax = 200;
QString OSCLogText(QStringView AText);

// Logs a received message that a receiver refuses (it names nothing here, a value is out of
// range, ...): AKind names the refusal (a literal, the same for every line of that sort),
// AMakeLine makes the whole line. While a received packet is dispatched its refusals are told
// at its end, once a kind: the first line with the number of the others ("... (and 2045 more
// in the same packet)"), a few kinds a packet, the rest counted in one line. Outside a received
// packet the line is written at once. The lines go to ACategory's log when one is given. A line
// is made only when it is written: a packet of thousands of refused elements costs a count
// each, not a text each.
void OSCLogRefused(const char* AKind, const std::function<QString()>& AMakeLine,
                   const QLoggingCategory* ACategory = nullptr);
inline void OSCLogRefused(const char* AKind, const QString& ALine,
                          const QLoggingCategory* ACategory = nullptr) {
    OSCLogRefused(
        AKind, [&ALine] { return ALine; }, ACategory);
}

// A name a device or a peer sends (a channel's, a preset's, a zone's), read byte for byte as
// the string argument holds it, as it is kept and sent back: without the control characters
// 0x00-0x1F and 0x7F, and cut at OSCReceivedNameMax characters, never inside a UTF-8
// sequence, so that a UTF-8 name goes back with the bytes it came with. Every other byte
// stays.
inline constexpr qsizetype OSCReceivedNameMax = 64;
QString OSCReceivedName(QStringView AText);

// The channel (or band) numbers that name parameter AIndex of a received message names, read
// against AFootprint: within 1 .. ACount, and -1 when AExtra is -1 (a block with a master),
// each once, in the order the text names them. Range text as ParseOSCParameter reads it, cut
// to the bounds before it is walked (a huge range costs no more than the block); text that is
// no range but holds the address wildcards "*" or "?" names the numbers it matches. Input
// from the wire: what is malformed or outside is logged and skipped, never shown in a dialog.
std::vector<int> ReceivedChannelNumbers(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint,
                                        int AIndex, int ACount, int AExtra);
// The numbers 1 .. ACount that the wildcard text AText matches as an address part ("1?" gives
// 10 .. 19 within the count); empty for empty text and for text longer than a channel name
// can sensibly be (the matching cost follows the text's length).
std::vector<int> ExpandOSCNameNumbers(const QString& AText, int ACount);

// The "OSC_METHOD" clipboard format, registered on first use.
TClipboardFormat GetOSCMethodClipboardFormat();
// Puts the method on the clipboard as XML under "OSC_METHOD" and its text form (framed with
// "#" and "\" when AFraming is set) as Latin-1 plain text. The second form takes the stored
// copy options.
void CopyOSCMethodToClipboard(IOSCMethod* AMethod, const QString& AHexMarker, bool AFraming);
void CopyOSCMethodToClipboard(IOSCMethod* AMethod);
// Loads the method from the clipboard's "OSC_METHOD" content. False, and the method left as
// it was, when the clipboard holds no such content or it is not a whole method.
bool PasteOSCMethodFromClipboard(IOSCMethod* AMethod);

// Creates the process-wide server list; frees it. Called by the program in subsystem order.
void InitializeOSCServerList();
void FinalizeOSCServerList();

} // namespace korvel
