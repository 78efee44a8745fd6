// One typed OSC argument: its value in host order, conversions between the types, the
// editable text form and the wire form.
#pragma once

#include "osc/Intf.OSC.h"

#include <bit>

namespace korvel {

class TOSCParameter final : public TIaAObject, public virtual IOSCParameter {
    KORVEL_INTERFACES(TIaAObject, IOSCParameter)
public:
    TOSCParameter() = default;
    static void* operator new(std::size_t n);
    static void operator delete(void* p, std::size_t n) noexcept;

    TOSCParameterType ParamType() override { return FParamType; }
    void SetParamType(TOSCParameterType Value) override;
    int OSCDataSize() override;
    std::int32_t AsInt() override;
    std::uint32_t AsUInt() override;
    bool AsBool() override;
    float AsFloat() override {
        switch (FParamType) {
        case opInteger:
            return static_cast<float>(static_cast<std::int32_t>(Bits()));
        case opUInteger:
            return static_cast<float>(Bits());
        case opFloat:
            return std::bit_cast<float>(Bits());
        case opTrue:
            return 1.0f;
        default:
            return 0.0f;
        }
    }
    QByteArray AsAnsiString() override;
    QString AsString() override;
    QByteArray AsBlob() override;
    std::uint32_t AsPointer() override;
    void SetAsInt(std::int32_t Value) override;
    void SetAsUInt(std::uint32_t Value) override;
    void SetAsBool(bool Value) override;
    void SetAsFloat(float Value) override;
    void SetAsAnsiString(const QByteArray& Value) override;
    void SetAsString(const QString& Value) override;
    void SetAsBlob(const QByteArray& Value) override;
    void SetAsPointer(std::uint32_t Value) override;
    void* Solver() override { return FSolver; }
    void SetSolver(void* Value) override { FSolver = Value; }
    QString Name() override { return FParamName; }
    void SetName(const QString& Value) override { FParamName = Value; }
    QString Description() override { return FDescription; }
    void SetDescription(const QString& Value) override { FDescription = Value; }
    TOSCParameterVisibility Visibility() override { return FVisibility; }
    void SetVisibility(TOSCParameterVisibility Value) override { FVisibility = Value; }
    bool IsCompatible(IOSCParameter* Other) override;
    QString Value() override;
    void SetValue(const QString& Value) override;
    QString ToString() override;
    QByteArray AsOSCBytes(bool PadBlobs) override;
    bool FromOSCBytes(char Tag, TOSCReader& Cursor) override;
    void SaveToXML(IXMLNode* ANode) override;
    bool LoadFromXML(IXMLNode* ANode) override;
    void SetAsInfinitum() override { FParamType = opInfinitum; }
    void AppendOSCBytes(QByteArray& Dest, bool PadBlobs) override;
    bool LoadStoredValue(int AType, int AVisibility, const QByteArray& AData, const QString& AName,
                         const QString& ADescription) override;
    QByteArray StoredData() override;

    // The wire size for a bundle or message writer that sizes its buffer first.
    int WireSize(bool PadBlobs) const;
    // Writes exactly WireSize(PadBlobs) bytes at w (nothing for a pointer) and returns the
    // end.
    char* WriteOSCBytes(char* w, bool PadBlobs) const;
    // Back to the state after construction (for an argument that is kept for reuse).
    void Recycle() {
        FParamType = opInvalid;
        FNumData = false;
        FNum = 0;
        if (!FData.isNull()) RecycleData();
        if (!FParamName.isNull()) FParamName.clear();
        if (!FDescription.isNull()) FDescription.clear();
        FSolver = nullptr;
        FVisibility = opvMandatory;
    }
    // Takes an argument read from the wire, as FromOSCBytes(Tag, ...) does: for "i" and "f"
    // the host-order bits in ANum, for "s" and "b" the bytes in AData; Tag is known to be one
    // of "ifsbTFIz".
    void StoreDecoded(char Tag, std::uint32_t ANum, std::string_view AData) {
        switch (Tag) {
        case 'i':
            SetBits(ANum, opInteger);
            break;
        case 'f':
            SetBits(ANum, opFloat);
            break;
        case 's':
        case 'b':
            AssignData(AData);
            FNumData = false;
            FParamType = Tag == 's' ? opString : opBlob;
            break;
        case 'T':
            FParamType = opTrue;
            break;
        case 'F':
            FParamType = opFalse;
            break;
        case 'I':
            FParamType = opInfinitum;
            break;
        default: // 'z'
            SetParamType(opInvalid);
        }
    }

private:
    std::uint32_t Bits() const {
        if (FNumData) return FNum;
        return DataBits();
    }
    std::uint32_t DataBits() const;
    void RecycleData();
    void SetBits(std::uint32_t Value, TOSCParameterType AType) {
        FNum = Value;
        FNumData = true;
        if (!FData.isEmpty()) FData.clear();
        FParamType = AType;
    }
    void AssignData(std::string_view ABytes);

    TOSCParameterType FParamType = opInvalid;
    // The data: 4 host-order bytes in FNum while FNumData is set (numeric types, and the
    // types without data that keep what they had), otherwise the bytes in FData.
    bool FNumData = false;
    std::uint32_t FNum = 0;
    QByteArray FData;
    QString FParamName;
    QString FDescription;
    void* FSolver = nullptr; // opaque, never read here
    TOSCParameterVisibility FVisibility = opvMandatory;
};

// The quoted byte text in which a user edits string and blob values: "..." with $$, $" and
// $XX escapes. Decoding answers false for text that is not of that form.
QString EncodeOSCQuotedBytes(std::string_view ABytes);
bool DecodeOSCQuotedBytes(const QString& AText, QByteArray& ABytes);

// The range text parser behind ParseOSCParameter. Returns false with the operator's message
// in AError (and an empty list) for text that is not a valid range or that expands to more
// than OSC_MAX_RANGE_VALUES values.
inline constexpr int OSC_MAX_RANGE_VALUES = 65536;
bool ParseOSCRange(const QString& AText, int AFirst, int ALast, std::vector<int>& AValues,
                   QString& AError);

// The range text of a received name parameter, kept within a block: only the numbers from
// AFirst to ALast, and AExtra (e.g. -1 for a master; any value outside the bounds for none),
// each once, in the order the text first names them. Ranges are cut to the bounds before
// they are walked, so the cost follows the block, not the text. ASkipped counts the numbers
// named outside. False with AError for text that is no range.
bool ParseOSCRangeWithin(const QString& AText, int AFirst, int ALast, int AExtra,
                         std::vector<int>& AValues, int& ASkipped, QString& AError);

} // namespace korvel
