/*
 * Holds one OSC argument as a type plus its data. The data is either four host-order bytes in FNum
 * or a byte buffer in FData, and FNumData says which of the two is live. Setters go through
 * SetBits or AssignData, and Bits reads the number from whichever store holds it. Values go out as
 * editable text, as wire bytes (AppendOSCBytes, or WireSize followed by WriteOSCBytes into a
 * presized buffer) and as stored type and bytes. They come in from the wire through FromOSCBytes
 * or StoreDecoded. Objects come from a block pool, and Recycle lets a kept argument reuse its
 * buffer.
 */
#include "osc/OSC.Parameter.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.Pool.h"
#include "osc/OSC.Utils.h"

#include <QLocale>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>

namespace korvel {

// One label per type value, OSC_PARAMETER_TYPE_COUNT entries in all, so a new type needs a new
// entry here.
const char* const OSCParameterTypeNames[OSC_PARAMETER_TYPE_COUNT] = {
    "Invalid",        "Integer (number)", "Float (float number)", "Blob",
    "Boolean (T, F)", "Boolean (T, F)",   "Infinitum (I)",        "String",
    "Pointer",        "Unsigned Integer"};

namespace {
// The types whose data is the 4-byte number rather than a byte buffer.
bool HasNumericData(TOSCParameterType t) {
    return t == opInteger || t == opFloat || t == opPointer || t == opUInteger;
}
// Scalar types count as interchangeable in IsCompatible; pointer is left out on purpose.
bool IsScalarCompatible(TOSCParameterType t) {
    return t == opInteger || t == opFloat || t == opTrue || t == opFalse || t == opUInteger;
}
QString UnknownDataType() {
    return QStringLiteral("Unknown data type!");
}
// The float rounded to the nearest integer, ties to even; false when there is none in range.
template <class T> bool RoundFloat(float f, T& out) {
    // NaN and infinity have no integer.
    if (!std::isfinite(f)) return false;
    const double r = std::nearbyint(static_cast<double>(f));
    // The range test runs in double before the cast, because casting an out-of-range double to an
    // integer type is undefined. For example, 3e9f fails for int32 but gives 3000000000 for
    // uint32.
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(r);
    return true;
}
} // namespace

// Each object takes a block from a pool sized to this class. The sized delete hands the same n
// back to Put.
void* TOSCParameter::operator new(std::size_t n) {
    return TOSCBlockPool<sizeof(TOSCParameter)>::Get(n);
}
void TOSCParameter::operator delete(void* p, std::size_t n) noexcept {
    TOSCBlockPool<sizeof(TOSCParameter)>::Put(p, n);
}

void TOSCParameter::RecycleData() {
    // A small buffer of its own is kept for the next value; anything else is let go.
    if (FData.isDetached() && FData.capacity() <= 256) {
        if (!FData.isEmpty()) FData.resize(0);
    } else {
        FData.clear();
    }
}

std::uint32_t TOSCParameter::DataBits() const {
    std::uint32_t v = 0;
    // A short buffer (only reachable through a stored value of another type) reads as 0.
    if (FData.size() >= 4) std::memcpy(&v, FData.constData(), 4);
    return v;
}

void TOSCParameter::AssignData(std::string_view ABytes) {
    // Reuses the buffer a reused argument already has.
    const auto n = static_cast<qsizetype>(ABytes.size());
    // The buffer is reused only when it is unshared and large enough; otherwise a fresh copy is
    // made.
    if (FData.isDetached() && FData.capacity() >= n) {
        FData.resize(n);
        if (n) std::memcpy(FData.data(), ABytes.data(), ABytes.size());
    } else {
        FData = QByteArray(ABytes.data(), n);
    }
}

void TOSCParameter::SetParamType(TOSCParameterType Value) {
    if (static_cast<int>(Value) >= OSC_PARAMETER_TYPE_COUNT) Value = opInvalid;
    if (HasNumericData(Value)) {
        // Resized to 4 bytes, the bytes there kept.
        if (!FNumData) {
            std::uint32_t v = 0;
            std::memcpy(&v, FData.constData(), std::min<std::size_t>(4, FData.size()));
            FNum = v;
            FNumData = true;
            FData.clear();
        }
    } else {
        // A type without numeric data drops both the number and the buffer.
        FNumData = false;
        FData.clear();
    }
    FParamType = Value;
}

int TOSCParameter::WireSize(bool PadBlobs) const {
    switch (FParamType) {
    case opInteger:
    case opFloat:
    case opPointer:
    case opUInteger:
        return 4;
    case opString: {
        // The string is measured up to its first NUL, which matches what WriteOSCBytes writes.
        const qsizetype nul = FData.indexOf('\0');
        return OSCStringSize(static_cast<std::size_t>(nul < 0 ? FData.size() : nul));
    }
    case opBlob:
        return OSCBlobSize(static_cast<std::size_t>(FData.size()), PadBlobs);
    default:
        return 0;
    }
}

int TOSCParameter::OSCDataSize() {
    // Always uses the unpadded blob size.
    return WireSize(false);
}

std::int32_t TOSCParameter::AsInt() {
    switch (FParamType) {
    case opInteger:
    case opUInteger:
        // The same bits, reinterpreted: an unsigned 4294967295 reads as -1.
        return static_cast<std::int32_t>(Bits());
    case opFloat: {
        std::int32_t r = 0;
        // Rounds ties to even, so 2.5 gives 2 and 3.5 gives 4; NaN or a value out of range gives
        // 0.
        return RoundFloat(std::bit_cast<float>(Bits()), r) ? r : 0;
    }
    case opTrue:
        return 1;
    default:
        return 0;
    }
}

std::uint32_t TOSCParameter::AsUInt() {
    switch (FParamType) {
    case opInteger:
    case opUInteger:
        // The same bits, reinterpreted: an integer -1 reads as 4294967295.
        return Bits();
    case opFloat: {
        std::uint32_t r = 0;
        return RoundFloat(std::bit_cast<float>(Bits()), r) ? r : 0;
    }
    case opTrue:
        return 1;
    default:
        return 0;
    }
}

bool TOSCParameter::AsBool() {
    switch (FParamType) {
    case opInteger:
    case opUInteger:
        return Bits() != 0;
    case opFloat:
        // -0.0f compares equal to 0 and gives false; NaN gives true.
        return std::bit_cast<float>(Bits()) != 0.0f;
    case opTrue:
        return true;
    default:
        return false;
    }
}

QByteArray TOSCParameter::AsAnsiString() {
    // Only strings have a text form; blobs and every other type give an empty array.
    if (FParamType != opString) return {};
    return FData;
}

QString TOSCParameter::AsString() {
    if (FParamType != opString) return {};
    // Each byte becomes the Latin-1 character with that code.
    return QString::fromLatin1(FData);
}

QByteArray TOSCParameter::AsBlob() {
    // Numeric data comes out as its 4 host-order bytes; StoredData relies on this.
    if (FNumData) return QByteArray(reinterpret_cast<const char*>(&FNum), 4);
    return FData;
}

std::uint32_t TOSCParameter::AsPointer() {
    // Works for any type: a buffer type reads its first 4 bytes, or 0 when the buffer is shorter
    // than that.
    return Bits();
}

void TOSCParameter::SetAsInt(std::int32_t Value) {
    SetBits(static_cast<std::uint32_t>(Value), opInteger);
}
void TOSCParameter::SetAsUInt(std::uint32_t Value) {
    SetBits(Value, opUInteger);
}
void TOSCParameter::SetAsFloat(float Value) {
    SetBits(std::bit_cast<std::uint32_t>(Value), opFloat);
}
void TOSCParameter::SetAsPointer(std::uint32_t Value) {
    SetBits(Value, opPointer);
}
void TOSCParameter::SetAsBool(bool Value) {
    // The data is left as it was, since the boolean types carry none.
    FParamType = Value ? opTrue : opFalse;
}
void TOSCParameter::SetAsBlob(const QByteArray& Value) {
    // FNum is left in place but is ignored once FNumData is false.
    FData = Value;
    FNumData = false;
    FParamType = opBlob;
}
void TOSCParameter::SetAsAnsiString(const QByteArray& Value) {
    FData = Value;
    FNumData = false;
    FParamType = opString;
}
void TOSCParameter::SetAsString(const QString& Value) {
    SetAsAnsiString(OSCAnsiBytes(Value));
}

bool TOSCParameter::IsCompatible(IOSCParameter* Other) {
    if (!Other) return false;
    const TOSCParameterType o = Other->ParamType();
    // For example, opTrue and opFloat are compatible, while opString and opBlob are not.
    return o == FParamType || (IsScalarCompatible(o) && IsScalarCompatible(FParamType));
}

QString TOSCParameter::Value() {
    switch (FParamType) {
    case opInteger:
        return QString::number(AsInt());
    case opUInteger:
        return QString::number(AsUInt());
    case opPointer:
        return QString::number(AsPointer());
    case opFloat:
        // Two decimals in the current locale, so 3.14159 shows as 3.14 (or 3,14 in some locales).
        return QLocale().toString(static_cast<double>(AsFloat()), 'f', 2);
    case opTrue:
        return QStringLiteral("T");
    case opFalse:
        return QStringLiteral("F");
    case opInfinitum:
        return QStringLiteral("I");
    case opBlob:
    case opString:
        // Strings and blobs share the quoted byte text, which SetValue reads back.
        return EncodeOSCQuotedBytes(
            std::string_view(FData.constData(), static_cast<std::size_t>(FData.size())));
    default:
        // opInvalid, and any type not listed above, throws.
        throw Exception(UnknownDataType());
    }
}

void TOSCParameter::SetValue(const QString& Value) {
    const QString t = Value.trimmed();
    // Empty text or a lone "-" counts as zero, so a field that is still being typed is accepted.
    const bool zero = t.isEmpty() || t == QLatin1String("-");
    switch (FParamType) {
    case opInteger:
    case opPointer: {
        bool ok = true;
        // Base 10 only, within the int range; text that does not parse throws.
        const int v = zero ? 0 : t.toInt(&ok, 10);
        if (!ok) throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(Value));
        SetAsInt(v);
        break;
    }
    case opFloat: {
        bool ok = true;
        const float v = zero ? 0.0f : QLocale().toFloat(t, &ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(Value));
        SetAsFloat(v);
        break;
    }
    case opUInteger: {
        bool ok = true;
        qint64 v = 0;
        if (!zero) {
            // Signed parsing comes first, so "-1" stores 4294967295. toULongLong covers digits
            // beyond the long long range.
            v = t.toLongLong(&ok, 10);
            if (!ok) v = static_cast<qint64>(t.toULongLong(&ok, 10));
        }
        if (!ok) throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(Value));
        SetAsUInt(static_cast<std::uint32_t>(static_cast<quint64>(v)));
        break;
    }
    case opTrue:
    case opFalse: {
        const QString l = Value.toLower();
        // Matched without regard to case: t, true or 1 give true, and anything else gives false.
        SetAsBool(l == QLatin1String("t") || l == QLatin1String("true") || l == QLatin1String("1"));
        break;
    }
    case opBlob:
    case opString: {
        QByteArray bytes;
        // Text that is not in the quoted form stores empty bytes; the type is kept.
        if (!DecodeOSCQuotedBytes(Value, bytes)) bytes.clear();
        FData = bytes;
        FNumData = false;
        break;
    }
    default:
        // Infinitum and invalid take no value, so the text is ignored.
        break;
    }
}

QString TOSCParameter::ToString() {
    switch (FParamType) {
    case opInvalid:
        return QStringLiteral("Invalid");
    case opTrue:
        return QStringLiteral("True");
    case opFalse:
        return QStringLiteral("False");
    case opInfinitum:
        return QStringLiteral("\u221E");
    default:
        return Value();
    }
}

void TOSCParameter::AppendOSCBytes(QByteArray& Dest, bool PadBlobs) {
    switch (FParamType) {
    case opInteger:
    case opUInteger:
    case opFloat:
        // Sent as raw 32-bit bits, so a float goes out with its bit pattern unchanged.
        AppendOSCInt32(Dest, Bits());
        break;
    case opBlob:
        AppendOSCBlob(Dest, {FData.constData(), static_cast<std::size_t>(FData.size())}, PadBlobs);
        break;
    case opString:
        AppendOSCString(Dest, {FData.constData(), static_cast<std::size_t>(FData.size())});
        break;
    case opPointer:
        // A pointer has no wire form. The types without payload append nothing here.
        throw Exception(UnknownDataType());
    default:
        break;
    }
}

char* TOSCParameter::WriteOSCBytes(char* w, bool PadBlobs) const {
    switch (FParamType) {
    case opInteger:
    case opUInteger:
    case opFloat:
        return OSCStoreBE32(w, Bits());
    case opBlob: {
        const auto n = static_cast<std::size_t>(FData.size());
        // total includes the 4-byte size word, so the padding is total - 4 - n bytes and the end
        // lies at w + total - 4 once w is past the size word.
        const std::size_t total = static_cast<std::size_t>(OSCBlobSize(n, PadBlobs));
        w = OSCStoreBE32(w, static_cast<std::uint32_t>(n));
        if (n) std::memcpy(w, FData.constData(), n);
        std::memset(w + n, 0, total - 4 - n);
        return w + total - 4;
    }
    case opString: {
        // The string is cut at its first NUL, which keeps it in step with WireSize.
        const qsizetype nul = FData.indexOf('\0');
        return OSCStoreString(
            w, std::string_view(FData.constData(),
                                static_cast<std::size_t>(nul < 0 ? FData.size() : nul)));
    }
    default:
        return w;
    }
}

QByteArray TOSCParameter::AsOSCBytes(bool PadBlobs) {
    QByteArray r;
    AppendOSCBytes(r, PadBlobs);
    return r;
}

bool TOSCParameter::FromOSCBytes(char Tag, TOSCReader& Cursor) {
    // A reader that has already failed reads nothing more.
    if (!Cursor.Ok()) return false;
    switch (Tag) {
    case 'i': {
        std::int32_t v = 0;
        if (!ReadOSCInt32(Cursor, v)) return false;
        SetAsInt(v);
        return true;
    }
    case 'f': {
        std::int32_t v = 0;
        if (!ReadOSCInt32(Cursor, v)) return false;
        // The raw bits are kept, with no integer-to-float conversion.
        SetBits(static_cast<std::uint32_t>(v), opFloat);
        return true;
    }
    case 's': {
        std::string_view s;
        if (!ReadOSCString(Cursor, s)) return false;
        AssignData(s);
        FNumData = false;
        FParamType = opString;
        return true;
    }
    case 'b': {
        std::string_view b;
        if (!ReadOSCBlob(Cursor, b)) return false;
        AssignData(b);
        FNumData = false;
        FParamType = opBlob;
        return true;
    }
    case 'T':
        FParamType = opTrue;
        return true;
    case 'F':
        FParamType = opFalse;
        return true;
    case 'I':
        FParamType = opInfinitum;
        return true;
    case 'z':
        // "z" drops any data the argument held.
        SetParamType(opInvalid);
        return true;
    default:
        // "p" has no wire form: a pointer never comes from outside. Any other tag is unknown,
        // and its data length cannot be known, so nothing after it can be read.
        return Cursor.Fail(
            QStringLiteral("Detected invalid OSC parameter: %1").arg(QString::fromLatin1(&Tag, 1)));
    }
}

bool TOSCParameter::LoadStoredValue(int AType, int AVisibility, const QByteArray& AData,
                                    const QString& AName, const QString& ADescription) {
    // Every check runs before any field changes, so a refused value leaves the argument as it was.
    if (AType < 0 || AType >= OSC_PARAMETER_TYPE_COUNT) return false;
    if (AVisibility < opvMandatory || AVisibility > opvOptionalVisible) return false;
    const auto t = static_cast<TOSCParameterType>(AType);
    // The types without data may keep bytes from an earlier type; any count is harmless.
    if (HasNumericData(t) && AData.size() != 4) return false;
    FParamType = t;
    FVisibility = static_cast<TOSCParameterVisibility>(AVisibility);
    if (HasNumericData(t)) {
        // The same host order that StoredData wrote.
        std::memcpy(&FNum, AData.constData(), 4);
        FNumData = true;
        FData.clear();
    } else {
        FData = AData;
        FNumData = false;
    }
    FParamName = AName;
    FDescription = ADescription;
    return true;
}

QByteArray TOSCParameter::StoredData() {
    // Numeric data gives 4 bytes and other types give the buffer; LoadStoredValue reads either
    // form back.
    return AsBlob();
}

} // namespace korvel
