/*
 * Builds, encodes and decodes OSC methods. A method is made from a footprint, a template whose
 * address may hold "*" and "?" and whose type letters may carry repeat counts. The values of its
 * name parameters fill the wildcards to give the resolved address used on the wire. Decoding reads
 * every argument against the type tags before changing anything. Parameter objects held by nothing
 * else go to a bounded per-thread spare list and are reused. DecodeReceivedOSCMessage reuses one
 * method per thread whenever the caller has let go of the last one.
 */
#include "osc/OSC.Method.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.Pool.h"
#include "osc/OSC.Utils.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace korvel {

const TOSCMethodFootprint OSCFootprint_FPort = {
    "/osc/fport", "i", "UDP Port", "Set UDP Foreign Port", "Port", "Foreign Port", {}, {}, {}};
// The request and its reply share an address and differ only in their type letters: none here, one
// string in the reply.
const TOSCMethodFootprint OSCFootprint_Info = {"/osc/info", {}, {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_InfoReply = {"/osc/info", "s", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_Add = {
    "/osc/add",
    "i",
    "Register Listener",
    "Listens for changes in the device properties.",
    "Port",
    "Port to listen for the data (or 0 to use \"in\" port)",
    {},
    {},
    {}};
const TOSCMethodFootprint OSCFootprint_Del = {
    "/osc/del",
    "i",
    "Unregister Listener",
    "Removes a previously registered listener.",
    "Port",
    "Port registered previously (or 0 to use \"in\" port)",
    {},
    {},
    {}};

namespace {
// Longest argument run one footprint letter may ask for ("3f" is three floats).
constexpr long long MaxFootprintRepeat = 4096;

bool IsWildcard(char c) {
    return c == '*' || c == '?';
}

// The template cut at every "*" and "?": n wildcards give n + 1 pieces.
std::vector<std::string_view> Pieces(std::string_view s) {
    std::vector<std::string_view> r;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (IsWildcard(s[i])) {
            r.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    r.push_back(s.substr(start));
    return r;
}

QStringList SplitList(const QString& s) {
    // QString::split would turn an empty text into one empty item; this gives an empty list
    // instead.
    if (s.isEmpty()) return {};
    return s.split(QLatin1Char(';'));
}

QString At(const QStringList& l, qsizetype i) {
    // Out of range, negative included, gives a null string, so the shorter lists of names and
    // descriptions can be read at any index.
    return i >= 0 && i < l.size() ? l[i] : QString();
}

// Appends the Latin-1 form of a text ("?" for what Latin-1 lacks).
void AppendAnsi(std::string& dest, const QString& s) {
    const QChar* p = s.constData();
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < 0x100) {
            dest.push_back(static_cast<char>(c));
        } else {
            // A surrogate pair is one character, so it becomes a single "?". An emoji above U+FFFF
            // yields one "?", not two.
            if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate()) ++i;
            dest.push_back('?');
        }
    }
}

std::string ToAnsiString(const QString& s) {
    std::string r;
    r.reserve(static_cast<std::size_t>(s.size()));
    AppendAnsi(r, s);
    return r;
}

bool IsTypeTag(char c) {
    return c != '\0' && std::char_traits<char>::find(OSCTypeTags, 10, c) != nullptr;
}

// One argument as read from the wire: the host-order bits of "i" and "f", the bytes of "s"
// and "b".
struct TWireArgument {
    // Zero for "s", "b" and the tags that carry no data.
    std::uint32_t Num;
    std::string_view Data;
};

// Reads every argument of a message once, bounded by the message, and hands each to
// AStore(index, tag, bits, bytes) as it is read: true with R past the arguments; false with R's
// error set (and R where it was) for an unknown tag or an argument that runs past the message.
template <class TStore> bool ReadArguments(std::string_view ATags, TOSCReader& R, TStore&& AStore) {
    // A reader that has already failed stays failed.
    if (!R.Ok()) return false;
    // A local cursor, so R.Pos moves only once every argument has been read.
    const std::uint8_t* p = R.Pos;
    const std::uint8_t* const end = R.End;
    for (std::size_t k = 0; k < ATags.size(); ++k) {
        const char tag = ATags[k];
        switch (tag) {
        case 'i':
        case 'f':
            // A break leaves the switch for the error path below; a continue goes on to the next
            // tag.
            if (end - p < 4) break;
            AStore(k, tag, OSCLoadBE32(p), std::string_view());
            p += 4;
            continue;
        case 's': {
            const auto avail = static_cast<std::size_t>(end - p);
            const void* nul = std::memchr(p, 0, avail);
            if (!nul) break;
            const auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p);
            // The string's size on the wire with its NUL and padding, as OSC lays strings out; all
            // of it must lie inside the message.
            const auto total = static_cast<std::size_t>(OSCStringSize(len));
            if (total > avail) break;
            AStore(k, tag, 0, std::string_view(reinterpret_cast<const char*>(p), len));
            p += total;
            continue;
        }
        case 'b': {
            const auto avail = static_cast<std::size_t>(end - p);
            if (avail < 4) break;
            const std::uint32_t n = OSCLoadBE32(p);
            // Blob data is padded to a multiple of 4. A length of 5 gives 8, and the cursor moves
            // 4 + 8 = 12 bytes.
            const std::size_t padded = (std::size_t(n) + 3) & ~std::size_t(3);
            // Checking n as well as padded means a length whose rounding wraps around to a small
            // value still fails.
            if (n > avail - 4 || padded > avail - 4) break;
            AStore(k, tag, 0, std::string_view(reinterpret_cast<const char*>(p + 4), n));
            p += 4 + padded;
            continue;
        }
        case 'T':
        case 'F':
        case 'I':
        case 'z':
            // These tags carry no bytes, so the cursor stays where it is.
            AStore(k, tag, 0, std::string_view());
            continue;
        default:
            return R.Fail(QStringLiteral("Detected invalid OSC parameter: %1")
                              .arg(QString::fromLatin1(&tag, 1)));
        }
        // The argument does not fit: the plain reader words the error.
        TOSCReader at = R;
        // The copy starts at the argument that did not fit, so the plain reader's error describes
        // that argument, while R keeps its position.
        at.Pos = p;
        std::int32_t i32;
        std::string_view sv;
        if (tag == 's')
            ReadOSCString(at, sv);
        else if (tag == 'b')
            ReadOSCBlob(at, sv);
        else
            ReadOSCInt32(at, i32);
        return R.Fail(at.Error);
    }
    R.Pos = p;
    return true;
}

// ReadOSCString for the short strings of a message head, without a library call: a string
// ends in the first of its 4-byte words that holds a NUL. The plain reader words any error.
bool ReadShortOSCString(TOSCReader& R, std::string_view& Value) {
    if (!R.Ok()) return false;
    // Whole 4-byte words are scanned. For "/a" followed by NUL and a pad byte, the NUL is at
    // offset 2, the value is "/a" and the cursor moves 4. Without a NUL in any whole word, the
    // plain reader is called so it reports the error.
    for (const std::uint8_t* w = R.Pos; R.End - w >= 4; w += 4) {
        int nul = -1;
        for (int i = 0; i < 4; ++i)
            if (w[i] == 0) {
                nul = i;
                break;
            }
        if (nul < 0) continue;
        Value = std::string_view(reinterpret_cast<const char*>(R.Pos),
                                 static_cast<std::size_t>(w + nul - R.Pos));
        R.Pos = w + 4;
        return true;
    }
    return ReadOSCString(R, Value);
}

// The address and the type tags (without their comma) of a message, R past them.
bool ReadAddressAndTags(TOSCReader& R, std::string_view& AAddress, std::string_view& ATags) {
    if (!ReadShortOSCString(R, AAddress)) return false;
    // A message that ends after its address (from implementations older than type tags)
    // has no arguments.
    if (R.Remaining() > 0) {
        if (!ReadShortOSCString(R, ATags)) return false;
        // When a tag string is present it must start with ",", or the message fails. When it is
        // absent, the tags stay empty and no arguments are read.
        if (ATags.empty() || ATags[0] != ',')
            return R.Fail(QStringLiteral("OSC type tag string without its leading comma dropped"));
        ATags.remove_prefix(1);
    }
    return true;
}

// Arguments that no one else holds are kept for the next message instead of being freed:
// every received message makes its arguments anew. One list per thread, bounded.
// Once a thread's list is gone (thread or program end), arguments are made and freed plainly.
constexpr std::size_t MaxSpareParameters = 256;
// Set by the list's destructor, so that calls made later in the thread's teardown do not touch the
// destroyed list.
thread_local bool tSparesGone = false;
struct TSpareParameters {
    std::vector<IntfPtr<TOSCParameter>> List;
    ~TSpareParameters() {
        tSparesGone = true;
        List.clear();
    }
};
std::vector<IntfPtr<TOSCParameter>>& SpareParameters() {
    thread_local TSpareParameters spares;
    return spares.List;
}

// Reuses the most recently returned object first. It makes a new one when the list is empty or
// gone.
IntfPtr<TOSCParameter> TakeParameter() {
    if (tSparesGone) return TIaAObject::Create<TOSCParameter>();
    auto& spares = SpareParameters();
    if (spares.empty()) return TIaAObject::Create<TOSCParameter>();
    IntfPtr<TOSCParameter> p = std::move(spares.back());
    spares.pop_back();
    return p;
}

void GiveBackParameter(IntfPtr<TOSCParameter>& p) {
    if (tSparesGone) {
        p.reset();
        return;
    }
    auto& spares = SpareParameters();
    // Only an object whose sole reference is this one is kept, and only up to 256 objects.
    // Otherwise the reference is simply dropped.
    if (p && p->RefCount() == 1 && spares.size() < MaxSpareParameters) {
        p->Recycle();
        spares.push_back(std::move(p));
    }
    p.reset();
}

} // namespace

// Any other text, the empty one included, means mandatory.
TOSCParameterVisibility OSCVisibilityFromText(const QString& AText) {
    if (AText == QLatin1String("oh")) return opvOptionalHidden;
    if (AText == QLatin1String("ov")) return opvOptionalVisible;
    return opvMandatory;
}

// Methods come from a fixed-size block pool keyed by the size of TOSCMethod, and go back to it.
void* TOSCMethod::operator new(std::size_t n) {
    return TOSCBlockPool<sizeof(TOSCMethod)>::Get(n);
}
void TOSCMethod::operator delete(void* p, std::size_t n) noexcept {
    TOSCBlockPool<sizeof(TOSCMethod)>::Put(p, n);
}

// Hands parameters back from the end until AFrom remain, so a matching AFrom keeps the first ones
// in place.
void TOSCMethod::DropParameters(std::size_t AFrom) {
    while (FParameters.size() > AFrom) {
        GiveBackParameter(FParameters.back());
        FParameters.pop_back();
    }
}

void TOSCMethod::BeforeDestruction() {
    DropParameters(0);
    TIaAObject::BeforeDestruction();
}

std::string TOSCMethod::ResolvedAddress() const {
    if (!FCanResolveAddr) return FMethodAddress;
    std::string r;
    r.reserve(FMethodAddress.size() + 8);
    std::size_t start = 0;
    qsizetype wildcard = 0;
    for (std::size_t i = 0; i < FMethodAddress.size(); ++i) {
        if (!IsWildcard(FMethodAddress[i])) continue;
        r.append(FMethodAddress, start, i - start);
        if (wildcard < FNameParametersTxValue.size())
            AppendAnsi(r, FNameParametersTxValue[wildcard]);
        ++wildcard;
        start = i + 1;
    }
    r.append(FMethodAddress, start, std::string::npos);
    return r;
}

// The cache is only consulted while FCanResolveAddr is set; a received method returns its stored
// address directly.
std::string_view TOSCMethod::Resolved() {
    if (!FCanResolveAddr) return FMethodAddress;
    if (!FResolvedValid) {
        FResolved = ResolvedAddress();
        FResolvedValid = true;
    }
    return FResolved;
}

QString TOSCMethod::OSCMethodAddress() {
    return OSCAnsiText(Resolved());
}

void TOSCMethod::SetOSCMethodAddressUnresolved(const QString& Value) {
    FMethodAddress = ToAnsiString(Value);
    AddressChanged();
}

QString TOSCMethod::OSCMethodAddressUnresolved() {
    return OSCAnsiText(FMethodAddress);
}

IntfPtr<IOSCParameter> TOSCMethod::getParameters(int Index) {
    if (Index < 0 || Index >= OSCParameterCount()) return {};
    return IntfPtr<IOSCParameter>(FParameters[static_cast<std::size_t>(Index)].get());
}

// Returns the first parameter with that name, so a later duplicate is never found.
IntfPtr<IOSCParameter> TOSCMethod::getParametersS(const QString& AName) {
    for (const auto& p : FParameters)
        if (p->Name() == AName) return IntfPtr<IOSCParameter>(p.get());
    return {};
}

QString TOSCMethod::getNameParametersDescriptionTx(int Index) {
    return At(FNameParametersTxDesc, Index);
}
QString TOSCMethod::getNameParametersNameTx(int Index) {
    return At(FNameParametersTxName, Index);
}
QString TOSCMethod::getNameParametersvalueTx(int Index) {
    return At(FNameParametersTxValue, Index);
}
// An out-of-range index is ignored. A changed value changes the resolved address.
void TOSCMethod::setNameParametersValueTx(int Index, const QString& Value) {
    if (Index < 0 || Index >= FNameParametersTxValue.size()) return;
    FNameParametersTxValue[Index] = Value;
    AddressChanged();
}

// The value is also passed to every current parameter; NewParameter gives it to later ones.
void TOSCMethod::SetSolver(void* Value) {
    FSolver = Value;
    for (const auto& p : FParameters)
        p->SetSolver(Value);
}

QString TOSCMethod::getNameParametersRx(const TOSCMethodFootprint& AFootprint, int Index) {
    const std::string tmpl = ToAnsiString(AFootprint.Address);
    const std::string addr = ResolvedAddress();
    const std::vector<std::string_view> pieces = Pieces(tmpl);
    const std::string_view a(addr);
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        pos = std::min(a.size(), pos + pieces[i].size());
        const std::string_view next = pieces[i + 1];
        std::size_t end = a.size();
        if (!next.empty()) {
            const std::size_t at = a.find(next, pos);
            if (at != std::string_view::npos) end = at;
        }
        std::string_view value = a.substr(pos, end - pos);
        const std::size_t slash = value.find('/');
        if (slash != std::string_view::npos) value = value.substr(0, slash);
        if (static_cast<int>(i) == Index) return OSCAnsiText(value);
        pos += value.size();
    }
    return {};
}

TOSCParameter* TOSCMethod::NewParameter() {
    FParameters.push_back(TakeParameter());
    TOSCParameter* p = FParameters.back().get();
    p->SetSolver(FSolver);
    return p;
}

IntfPtr<IOSCParameter> TOSCMethod::OSCCreateParameter() {
    return IntfPtr<IOSCParameter>(NewParameter());
}

IntfPtr<IOSCParameter> TOSCMethod::OSCCreateParameter(TOSCParameterType AType) {
    TOSCParameter* p = NewParameter();
    p->SetParamType(AType);
    return IntfPtr<IOSCParameter>(p);
}

// Matched by identity; a pointer not held by this method is ignored.
void TOSCMethod::OSCDestroyParameter(IOSCParameter* AParameter) {
    auto it = std::find_if(FParameters.begin(), FParameters.end(), [&](const auto& p) {
        return static_cast<IOSCParameter*>(p.get()) == AParameter;
    });
    if (it != FParameters.end()) {
        GiveBackParameter(*it);
        FParameters.erase(it);
    }
}

void TOSCMethod::OSCDestroyParameter(int Index) {
    if (Index < 0 || Index >= OSCParameterCount()) return;
    GiveBackParameter(FParameters[static_cast<std::size_t>(Index)]);
    FParameters.erase(FParameters.begin() + Index);
}

void TOSCMethod::OSCParametersClear() {
    DropParameters(0);
}

// Counts and parameter types must agree first. The address test then runs the other method's
// address against this method's unresolved template, so wildcards match.
bool TOSCMethod::IsCompatible(IOSCMethod* AMethod) {
    if (!AMethod) return false;
    const int n = AMethod->OSCParameterCount();
    if (n != OSCParameterCount()) return false;
    for (int i = 0; i < n; ++i)
        if (!FParameters[static_cast<std::size_t>(i)]->IsCompatible(AMethod->Parameter(i)))
            return false;
    return MatchOSCAddress(AMethod->OSCMethodAddressView(), FMethodAddress);
}

bool TOSCMethod::IsCompatible(const TOSCMethodFootprint& AFootprint) {
    // A temporary method built from the footprint, so both checks go through the same path.
    IntfPtr<TOSCMethod> tmp = TIaAObject::Create<TOSCMethod>();
    tmp->FromFootprint(AFootprint);
    return IsCompatible(tmp.get());
}

void TOSCMethod::AppendOSCBytes(QByteArray& Dest) {
    // Refuse before anything is written: a half-written message in a bundle is worse than none.
    for (const auto& p : FParameters)
        if (p->ParamType() == opPointer) throw Exception(QStringLiteral("Unknown data type!"));
    const std::string_view addr = Resolved();
    // One tag per parameter plus the comma. Two parameters give ",if" and a NUL, which is 4 bytes.
    const std::size_t tagCount = FParameters.size() + 1;
    std::size_t size = static_cast<std::size_t>(OSCStringSize(addr.size())) +
                       static_cast<std::size_t>(OSCStringSize(tagCount));
    for (const auto& p : FParameters)
        size += static_cast<std::size_t>(p->WireSize(FPadBlobs));
    const qsizetype at = Dest.size();
    // The exact size is computed first, so the buffer grows once and the writes below need no
    // bounds checks.
    Dest.resize(at + static_cast<qsizetype>(size));
    char* w = OSCStoreString(Dest.data() + at, addr);
    char* tags = w;
    *w++ = ',';
    for (const auto& p : FParameters)
        *w++ = OSCTypeTags[p->ParamType()];
    const std::size_t tagBytes = static_cast<std::size_t>(OSCStringSize(tagCount));
    // Fills the NUL and padding after the last tag. With 3 tags in 4 bytes this is 1 byte.
    std::memset(w, 0, tagBytes - tagCount);
    w = tags + tagBytes;
    // Each parameter writes its bytes and returns where the next one starts.
    for (const auto& p : FParameters)
        w = p->WriteOSCBytes(w, FPadBlobs);
}

QByteArray TOSCMethod::AsOSCBytes() {
    QByteArray r;
    AppendOSCBytes(r);
    return r;
}

// The result is "/" plus the address, ";", the visible type letters, ";", then each visible value
// that has wire bytes followed by ";". An int 5 and the string "hi" give ".../addr;is;5;hi;".
QString TOSCMethod::AsASCIIString(const QString& /*HexMarker*/) {
    QString r = QLatin1Char('/') + OSCMethodAddress() + QLatin1Char(';');
    for (const auto& p : FParameters)
        if (p->Visibility() != opvOptionalHidden)
            r.append(QLatin1Char(OSCTypeTags[p->ParamType()]));
    r.append(QLatin1Char(';'));
    for (const auto& p : FParameters)
        if (p->Visibility() != opvOptionalHidden && p->WireSize(false) > 0)
            r.append(p->Value() + QLatin1Char(';'));
    return r;
}

// The result is the name, then " name=value" for each name parameter and each visible argument.
// The colon appears only when there is something to list.
QString TOSCMethod::ToString() {
    QString r = FMethodName;
    if (!FNameParametersTxName.isEmpty() || !FParameters.empty()) r.append(QLatin1Char(':'));
    for (qsizetype i = 0; i < FNameParametersTxName.size(); ++i)
        r.append(QLatin1Char(' ') + FNameParametersTxName[i] + QLatin1Char('=') +
                 At(FNameParametersTxValue, i));
    for (const auto& p : FParameters)
        if (p->Visibility() != opvOptionalHidden)
            r.append(QLatin1Char(' ') + p->Name() + QLatin1Char('=') + p->ToString());
    return r;
}

void TOSCMethod::DeleteHiddenParameters() {
    std::erase_if(FParameters, [](const auto& p) { return p->Visibility() == opvOptionalHidden; });
}

void TOSCMethod::FillNameParametersRx(std::string_view AReceived) {
    const qsizetype names = FNameParametersTxName.size();
    AddressChanged();
    while (FNameParametersTxValue.size() < names)
        FNameParametersTxValue.append(QString());
    while (FNameParametersTxValue.size() > names)
        FNameParametersTxValue.removeLast();
    if (names == 0) return;
    const std::vector<std::string_view> pieces = Pieces(FMethodAddress);
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        QString value;
        const std::size_t at = AReceived.find(pieces[i], pos);
        if (at != std::string_view::npos) {
            const std::size_t start = at + pieces[i].size();
            std::size_t end = AReceived.size();
            if (!pieces[i + 1].empty()) {
                const std::size_t next = AReceived.find(pieces[i + 1], start);
                if (next != std::string_view::npos) end = next;
            }
            value = OSCAnsiText(AReceived.substr(start, end - start));
            pos = end;
        } else {
            // The received address lacks the template's text: no value for this and the
            // following wildcards.
            pos = AReceived.size() + 1;
        }
        if (static_cast<qsizetype>(i) < names)
            FNameParametersTxValue[static_cast<qsizetype>(i)] = value;
    }
}

bool TOSCMethod::FromOSCBytes(TOSCReader& ACursor, bool APreserve) {
    std::string_view address, tags;
    if (!ReadAddressAndTags(ACursor, address, tags)) return false;
    // All arguments are read before anything of this method changes: a malformed message
    // leaves it as it was.
    QVarLengthArray<TWireArgument, 32> args(static_cast<qsizetype>(tags.size()));
    if (!ReadArguments(tags, ACursor,
                       [&](std::size_t k, char, std::uint32_t ANum, std::string_view AData) {
                           args[static_cast<qsizetype>(k)] = {ANum, AData};
                       }))
        return false;

    // Must run before the address is replaced below, since it cuts the template stored in
    // FMethodAddress into pieces.
    FillNameParametersRx(address);
    // With APreserve set, a stored template is kept, and the received address shows only through
    // the name values.
    if (!APreserve || FMethodAddress.empty()) {
        FMethodAddress.assign(address);
        AddressChanged();
    }
    FParameters.reserve(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Existing parameter objects are overwritten in order, new ones are made for extra tags,
        // and the surplus is dropped after the loop.
        TOSCParameter* p = i < FParameters.size() ? FParameters[i].get() : NewParameter();
        const TWireArgument& a = args[static_cast<qsizetype>(i)];
        p->StoreDecoded(tags[i], a.Num, a.Data);
    }
    DropParameters(tags.size());
    return true;
}

bool TOSCMethod::FromOSCBytes(const QByteArray& ABytes, bool APreserve, QString* AError) {
    TOSCReader r(ABytes.constData(), static_cast<std::size_t>(ABytes.size()));
    const bool ok = FromOSCBytes(r, APreserve);
    if (!ok && AError) *AError = r.Error;
    return ok;
}

// Loads the template first and then preserves it, so the received address fills the name values of
// that footprint.
bool TOSCMethod::FromOSCBytes(const QByteArray& ABytes, const TOSCMethodFootprint& AFootprint,
                              QString* AError) {
    FromFootprint(AFootprint);
    return FromOSCBytes(ABytes, true, AError);
}

bool TOSCMethod::CanBeReused() {
    // Reusable only when this reference is the last one, nothing is attached and no status is set;
    // DecodeReceivedOSCMessage relies on this.
    return RefCount() == 1 && AttachedIntfCount() == 0 && GetObjectStatus().empty();
}

bool TOSCMethod::ReceiveAsNew(TOSCReader& ACursor) {
    // What a new method is: no template, no names, no settings.
    FCanResolveAddr = false;
    FMethodAddress.clear();
    if (!FMethodName.isNull()) FMethodName.clear();
    if (!FMethodDescription.isNull()) FMethodDescription.clear();
    FPadBlobs = false;
    if (!FNameParametersTxName.isEmpty()) FNameParametersTxName.clear();
    if (!FNameParametersTxValue.isEmpty()) FNameParametersTxValue.clear();
    if (!FNameParametersTxDesc.isEmpty()) FNameParametersTxDesc.clear();
    FSolver = nullptr;
    FLocalFeedback = false;
    AddressChanged();

    std::string_view address, tags;
    if (!ReadAddressAndTags(ACursor, address, tags)) return false;
    // One argument object per tag; one that someone else still holds is left to them.
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // An object still held by another reference is replaced, not overwritten, so a caller
        // keeping an old argument sees its old value.
        if (i == FParameters.size())
            FParameters.push_back(TakeParameter());
        else if (FParameters[i]->RefCount() != 1)
            FParameters[i] = TakeParameter();
    }
    // Each argument is stored as it is read, over whatever the object held before. After a
    // failure the method is not handed out, and the next message rewrites or drops every
    // argument.
    const IntfPtr<TOSCParameter>* params = FParameters.data();
    if (!ReadArguments(tags, ACursor,
                       [&](std::size_t k, char ATag, std::uint32_t ANum, std::string_view AData) {
                           TOSCParameter* p = params[k].get();
                           p->Recycle();
                           p->StoreDecoded(ATag, ANum, AData);
                       }))
        return false;
    // The address is assigned only on success. A failed read leaves the address cleared by the
    // reset above.
    FMethodAddress.assign(address);
    DropParameters(tags.size());
    return true;
}

namespace {
// The method a thread handed out last, and the same object as TOSCMethod when it is one.
struct TReceivedMethod {
    IntfPtr<IOSCMethod> Method;
    // Null when CreateOSCMethod returns some other implementation; decoding then falls back to
    // FromOSCBytes.
    TOSCMethod* Own = nullptr;
};
thread_local bool tReceivedGone = false;
struct TReceivedMethodSlot {
    TReceivedMethod Slot;
    ~TReceivedMethodSlot() { tReceivedGone = true; }
};
} // namespace

IntfPtr<IOSCMethod> DecodeReceivedOSCMessage(TOSCReader& ACursor) {
    // After the thread's slot has been destroyed, each message gets a fresh method.
    if (tReceivedGone) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        return m->FromOSCBytes(ACursor, true) ? m : IntfPtr<IOSCMethod>();
    }
    thread_local TReceivedMethodSlot held;
    TReceivedMethod& slot = held.Slot;
    // The same object is handed out again while the caller has let go of it. Otherwise a new
    // method takes the slot, and the one still held elsewhere is left to its holder.
    if (!slot.Own || !slot.Own->CanBeReused()) {
        slot.Method = CreateOSCMethod();
        slot.Own = dynamic_cast<TOSCMethod*>(slot.Method.get());
    }
    const bool ok =
        slot.Own ? slot.Own->ReceiveAsNew(ACursor) : slot.Method->FromOSCBytes(ACursor, true);
    if (!ok) return {};
    return slot.Method;
}

void TOSCMethod::FromFootprint(const TOSCMethodFootprint& AFootprint) {
    FCanResolveAddr = true;
    FMethodAddress = ToAnsiString(AFootprint.Address);
    AddressChanged();
    FMethodName = AFootprint.MethodName;
    FMethodDescription = AFootprint.Description;
    // One empty name value per wildcard, so ResolvedAddress has a value slot for each one.
    const auto wildcards = std::count_if(FMethodAddress.begin(), FMethodAddress.end(), IsWildcard);
    FNameParametersTxValue.clear();
    for (qsizetype i = 0; i < wildcards; ++i)
        FNameParametersTxValue.append(QString());
    FNameParametersTxName = SplitList(AFootprint.ArgNameNames);
    const QStringList descs = SplitList(AFootprint.ArgNameDescriptions);
    FNameParametersTxDesc.clear();
    // Descriptions are padded or cut to the count of names.
    for (qsizetype i = 0; i < FNameParametersTxName.size(); ++i)
        FNameParametersTxDesc.append(At(descs, i));

    OSCParametersClear();
    const QStringList names = SplitList(AFootprint.ArgNames);
    const QStringList argDescs = SplitList(AFootprint.ArgDescriptions);
    const QStringList vis = SplitList(AFootprint.ArgVisibility);
    qsizetype position = 0;
    long long repeat = -1;
    for (const QChar qc : AFootprint.ArgTypes) {
        const char16_t c = qc.unicode();
        if (c >= '0' && c <= '9') {
            // Digits build a decimal count: "12" gives 12. A count above 4096 throws before any
            // argument is made for it.
            repeat = (repeat < 0 ? 0 : repeat) * 10 + (c - '0');
            if (repeat > MaxFootprintRepeat)
                throw Exception(
                    QStringLiteral("OSC method footprint %1 asks for too many arguments")
                        .arg(AFootprint.Address));
            continue;
        }
        // Non-ASCII and unknown letters are skipped without using up a name position.
        if (c > 0x7F || !IsTypeTag(static_cast<char>(c))) continue;
        const auto type = static_cast<TOSCParameterType>(
            std::char_traits<char>::find(OSCTypeTags, 10, static_cast<char>(c)) - OSCTypeTags);
        const long long count = repeat < 0 ? 1 : repeat;
        // "3fi" makes three floats, each taking the names[0] entry, then an int with names[1].
        // "0f" makes none but still uses up a position.
        for (long long k = 0; k < count; ++k) {
            TOSCParameter* p = NewParameter();
            p->SetParamType(type);
            p->SetName(At(names, position));
            p->SetDescription(At(argDescs, position));
            p->SetVisibility(OSCVisibilityFromText(At(vis, position)));
        }
        ++position;
        repeat = -1;
    }
}

void TOSCMethod::FromFootprint(const TOSCMethodFootprint& AFootprint,
                               const QStringList& ANameParamValues) {
    FromFootprint(AFootprint);
    // Extra values are ignored; missing ones stay empty.
    const qsizetype n = std::min(ANameParamValues.size(), FNameParametersTxValue.size());
    for (qsizetype i = 0; i < n; ++i)
        FNameParametersTxValue[i] = ANameParamValues[i];
    AddressChanged();
}

void TOSCMethod::FromMethod(IOSCMethod* AMethod) {
    // Copying a method onto itself is ignored, since clearing first would destroy the source.
    if (!AMethod || AMethod == static_cast<IOSCMethod*>(this)) return;
    // The stored form of a method: address text, names, arguments and name parameters;
    // pad-blobs, local feedback and solver stay this method's own.
    FCanResolveAddr = true;
    FMethodAddress = std::string(AMethod->OSCMethodAddressView());
    AddressChanged();
    FMethodName = AMethod->OSCMethodName();
    FMethodDescription = AMethod->OSCMethodDescription();
    OSCParametersClear();
    for (int i = 0; i < AMethod->OSCParameterCount(); ++i) {
        IntfPtr<IOSCParameter> src = AMethod->getParameters(i);
        TOSCParameter* p = NewParameter();
        // A missing source parameter still takes its place as a default one, so counts and indexes
        // stay aligned.
        if (src)
            p->LoadStoredValue(src->ParamType(), src->Visibility(), src->StoredData(), src->Name(),
                               src->Description());
    }
    TNameParameters names = StoredNameParameters(AMethod);
    FNameParametersTxName = std::move(names.Names);
    FNameParametersTxValue = std::move(names.Values);
    FNameParametersTxDesc = std::move(names.Descriptions);
}

TOSCMethod::TNameParameters TOSCMethod::StoredNameParameters(IOSCMethod* AMethod) {
    TNameParameters r;
    const int n = AMethod->OSCNameParametersCountTx();
    for (int i = 0; i < n; ++i) {
        r.Names.append(AMethod->getNameParametersNameTx(i));
        r.Values.append(AMethod->getNameParametersvalueTx(i));
        r.Descriptions.append(AMethod->getNameParametersDescriptionTx(i));
    }
    const std::string_view stored = AMethod->OSCMethodAddressView();
    if (n > 0 || std::none_of(stored.begin(), stored.end(), IsWildcard) ||
        AMethod->OSCMethodAddress() != OSCAnsiText(stored))
        return r;
    for (const char c : stored) {
        if (!IsWildcard(c)) continue;
        r.Names.append(QString());
        r.Values.append(QString(QLatin1Char(c)));
        r.Descriptions.append(QString());
    }
    return r;
}

} // namespace korvel
