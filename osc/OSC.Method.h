// One OSC message with the template it was made from: an address pattern whose "*" and "?"
// are name parameters, typed arguments, name and description; building from footprints,
// the wire codec and address matching.
#pragma once

#include "osc/OSC.Parameter.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class TOSCMethod final : public TIaAObject, public virtual IOSCMethod {
    KORVEL_INTERFACES(TIaAObject, IOSCMethod)
public:
    TOSCMethod() = default;
    static void* operator new(std::size_t n);
    static void operator delete(void* p, std::size_t n) noexcept;

    QString OSCMethodDescription() override { return FMethodDescription; }
    QString OSCMethodName() override { return FMethodName; }
    int OSCParameterCount() override { return static_cast<int>(FParameters.size()); }
    QString OSCMethodAddress() override;
    void SetOSCMethodAddressUnresolved(const QString& Value) override;
    QString OSCMethodAddressUnresolved() override;
    IntfPtr<IOSCParameter> getParameters(int Index) override;
    IOSCParameter* Parameter(int Index) override {
        if (Index < 0 || static_cast<std::size_t>(Index) >= FParameters.size()) return nullptr;
        return FParameters[static_cast<std::size_t>(Index)].get();
    }
    IntfPtr<IOSCParameter> getParametersS(const QString& AName) override;
    int OSCNameParametersCountTx() override {
        return static_cast<int>(FNameParametersTxName.size());
    }
    QString getNameParametersDescriptionTx(int Index) override;
    QString getNameParametersNameTx(int Index) override;
    QString getNameParametersvalueTx(int Index) override;
    void setNameParametersValueTx(int Index, const QString& Value) override;
    bool PadBlobs() override { return FPadBlobs; }
    void SetPadBlobs(bool Value) override { FPadBlobs = Value; }
    void* Solver() override { return FSolver; }
    void SetSolver(void* Value) override;
    bool LocalFeedback() override { return FLocalFeedback; }
    void SetLocalFeedback(bool Value) override { FLocalFeedback = Value; }
    QString getNameParametersRx(const TOSCMethodFootprint& AFootprint, int Index) override;
    IntfPtr<IOSCParameter> OSCCreateParameter() override;
    IntfPtr<IOSCParameter> OSCCreateParameter(TOSCParameterType AType) override;
    void OSCDestroyParameter(IOSCParameter* AParameter) override;
    void OSCDestroyParameter(int Index) override;
    void OSCParametersClear() override;
    bool IsCompatible(IOSCMethod* AMethod) override;
    bool IsCompatible(const TOSCMethodFootprint& AFootprint) override;
    QByteArray AsOSCBytes() override;
    QString AsASCIIString(const QString& HexMarker) override;
    QString ToString() override;
    void DeleteHiddenParameters() override;
    void SaveToXML(IXMLNode* ANode) override;
    bool LoadFromXML(IXMLNode* ANode) override;
    bool FromOSCBytes(const QByteArray& ABytes, bool APreserve, QString* AError = nullptr) override;
    bool FromOSCBytes(TOSCReader& ACursor, bool APreserve) override;
    bool FromOSCBytes(const QByteArray& ABytes, const TOSCMethodFootprint& AFootprint,
                      QString* AError = nullptr) override;
    void FromFootprint(const TOSCMethodFootprint& AFootprint) override;
    void FromFootprint(const TOSCMethodFootprint& AFootprint,
                       const QStringList& ANameParamValues) override;
    void FromMethod(IOSCMethod* AMethod) override;
    void AppendOSCBytes(QByteArray& Dest) override;
    std::string_view OSCMethodAddressView() override { return FMethodAddress; }

    // The name parameters a method is stored and copied with: its own; for a method that sends
    // its address as it stands (a received message) with wildcards in it, one unnamed
    // parameter per wildcard whose value is that wildcard, so that the stored method resolves
    // to the same address.
    struct TNameParameters {
        QStringList Names, Values, Descriptions;
    };
    static TNameParameters StoredNameParameters(IOSCMethod* AMethod);

    // True when no one else holds this method (no other reference, no attached part, no
    // state flag): ReceiveAsNew may then use it again.
    bool CanBeReused();
    // For a method that CanBeReused: becomes what a new method is after
    // FromOSCBytes(ACursor, true), each argument stored as it is read. After a failure it holds
    // leftovers and is fit only for another ReceiveAsNew.
    bool ReceiveAsNew(TOSCReader& ACursor);

protected:
    void BeforeDestruction() override;

private:
    TOSCParameter* NewParameter();
    // Removes the arguments from Index on, last first.
    void DropParameters(std::size_t AFrom);
    std::string ResolvedAddress() const;
    // The resolved address, kept until the address or a name-parameter value changes.
    std::string_view Resolved();
    void AddressChanged() { FResolvedValid = false; }
    void FillNameParametersRx(std::string_view AReceived);

    bool FCanResolveAddr = false;
    std::string FMethodAddress; // Latin-1
    QString FMethodName;
    QString FMethodDescription;
    bool FPadBlobs = false;
    std::vector<IntfPtr<TOSCParameter>> FParameters;
    QStringList FNameParametersTxName;
    QStringList FNameParametersTxValue;
    QStringList FNameParametersTxDesc;
    void* FSolver = nullptr; // opaque, handed to every argument
    bool FLocalFeedback = false;
    std::string FResolved;
    bool FResolvedValid = false;
};

// Address matching of a message against a template: both cut at "/", part by part; a "*"
// address matches every address. See MatchOSCAddressPart for one part.
bool MatchOSCAddress(std::string_view A, std::string_view B);
bool MatchOSCAddressPart(std::string_view A, std::string_view B);
inline bool MatchOSCAddress(const QString& A, const QString& B) {
    const QByteArray a = A.toLatin1(), b = B.toLatin1();
    return MatchOSCAddress(std::string_view(a.constData(), static_cast<std::size_t>(a.size())),
                           std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
}

// A received message as a method: what CreateOSCMethod() followed by FromOSCBytes(ACursor, true)
// gives, or null with the reader's error for a malformed message. Each thread keeps the last
// method it handed out and uses it again once no one else holds it (a handler that keeps a
// received method keeps its own), so a steady stream of messages makes no new objects.
IntfPtr<IOSCMethod> DecodeReceivedOSCMessage(TOSCReader& ACursor);

// The visibility of a footprint entry ("m", "oh", "ov"; anything else is mandatory).
TOSCParameterVisibility OSCVisibilityFromText(const QString& AText);

} // namespace korvel
