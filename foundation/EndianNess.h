// TEndianNess: packs the listed fields of an object into bytes and back, in either byte order.
//
// A packet class derives from TEndianNess (or from another packet class) and declares, beside
// its fields, a table of the fields that go on the wire, in wire order:
//
//   class TSample : public TEndianNess {
//   public:
//       std::uint16_t A = 0;
//       QString D;
//       int Cache = 0;
//       KORVEL_EN_FIELDS(TSample, TEndianNess,
//                        EN_FIELD(A), EN_MAXLEN(D, 20), EN_EXCLUDED(Cache))
//   };
//
// The fields of the base class come first, then those of each derived class in table order.
// Rules of the wire format (offsets count from the start of the stream, which is the start of
// the packet with the byte-array overloads; nested objects share their parent's stream):
//   - a scalar (integer, enumeration, Boolean, character, floating point, trivially copyable
//     record) is written as its raw bytes, all of them reversed for big-endian (a record or an
//     8-byte value as one block); a size that is a multiple of 4 is aligned to 4, another even
//     size to 2, an odd size never (so an 8-byte value aligns to 4, not 8);
//   - a QString is Latin-1 text ("?" for other characters): with EN_MAXLEN exactly that many
//     bytes, cut or zero-filled; without it the bytes and one terminating zero;
//     a std::string is taken as Latin-1 bytes already, with the same rules;
//   - std::vector<T> and std::array<T, N>: the elements in order, each by its own rule (and
//     aligned on its own); EN_MAXLEN gives a vector that many zero elements at creation;
//   - std::unique_ptr<T> with T a TEndianNess: a nested object, packed inline; the packet
//     owns it, and creation (Create / InitFields) makes it.
// Padding bytes are written as zero and skipped when read.
#pragma once

#include "foundation/SafeCall.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace korvel {

enum TEndianNessType : std::uint8_t { enLittleEndian = 0, enBigEndian = 1 };

// Raised by the packer: "Error on Field: <name>", "Nested objects MUST be TNewEndianNess".
class EEndianNess : public Exception {
public:
    using Exception::Exception;
};

// Raised when a read runs past the end of the data (the stream's own read error).
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// Where packed bytes go: a growing buffer; alignment counts from its first byte.
class TENWriteStream {
public:
    explicit TENWriteStream(QByteArray& AData) : FData(AData) {}
    qsizetype Size() const { return FData.size(); }
    void Align(std::size_t ASize);
    void Write(const void* ABytes, std::size_t ACount);
    void WriteZeros(std::size_t ACount);

private:
    QByteArray& FData;
};

// Where packed bytes come from: a read position over borrowed bytes.
class TENReadStream {
public:
    TENReadStream(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
    std::size_t Position() const { return FPos; }
    std::size_t Size() const { return FSize; }
    void Align(std::size_t ASize);
    void Read(void* ABuffer, std::size_t ACount);
    // Bytes up to the next zero byte, which is consumed; EReadError when there is none.
    std::string ReadUntilZero();

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

class TEndianNess;

// One entry of a class's field table.
struct TENField {
    using TWrite = void (*)(const TEndianNess&, TENWriteStream&, TEndianNessType, const TENField&);
    using TRead = void (*)(TEndianNess&, TENReadStream&, TEndianNessType, const TENField&);
    using TInit = void (*)(TEndianNess&, const TENField&);

    const char* Name = "";
    int MaxLen = -1; // EN_MAXLEN; -1 when absent
    bool Excluded = false;
    TWrite Write = nullptr;
    TRead Read = nullptr;
    TInit Init = nullptr;

    template <auto M> static TENField Make(const char* AName, int AMaxLen, bool AExcluded);
};

// The table of one class, chained to its base class's table.
struct TENClassInfo {
    const char* ClassName;
    const TENClassInfo* Base; // nullptr for TEndianNess itself
    std::vector<TENField> Fields;
};

class TEndianNess {
public:
    TEndianNess() = default;
    TEndianNess(const TEndianNess&) = delete;
    TEndianNess& operator=(const TEndianNess&) = delete;
    virtual ~TEndianNess() = default;

    // The byte order of the last save or load.
    TEndianNessType Endian() const { return fEndian; }

    // Creation as the packer expects it: vectors with EN_MAXLEN sized, nested objects made.
    template <class T> static std::unique_ptr<T> Create() {
        auto p = std::make_unique<T>();
        p->InitFields();
        return p;
    }
    // Created, then loaded from the bytes (EReadError when they are too short).
    template <class T>
    static std::unique_ptr<T> Create(const std::uint8_t* AData, std::size_t ASize,
                                     TEndianNessType AEndian) {
        auto p = Create<T>();
        p->LoadFromStream(AData, ASize, AEndian);
        return p;
    }
    // Created, then loaded from the stream's position.
    template <class T> static std::unique_ptr<T> Create(TENReadStream& S, TEndianNessType AEndian) {
        auto p = Create<T>();
        p->LoadFromStream(S, AEndian);
        return p;
    }
    // The packed size of a freshly created instance (its wire size when every string and
    // vector carries EN_MAXLEN).
    template <class T> static int Size() {
        QByteArray b;
        Create<T>()->SaveToStream(b, enBigEndian);
        return static_cast<int>(b.size());
    }

    // Sizes the vectors with EN_MAXLEN and makes the nested objects (nested first).
    void InitFields();

    // Appends the packed fields to S. A failure in one field raises
    // "Error on Field: <name>"; what was written before stays.
    void SaveToStream(QByteArray& S, TEndianNessType AEndian) const;
    void SaveToStream(TENWriteStream& S, TEndianNessType AEndian) const;
    QByteArray SaveToBytes(TEndianNessType AEndian) const;

    // Reads the packed fields from the stream's position (EReadError on short data; the
    // fields read before keep their new values).
    void LoadFromStream(TENReadStream& S, TEndianNessType AEndian);
    void LoadFromStream(const std::uint8_t* AData, std::size_t ASize, TEndianNessType AEndian);
    void LoadFromStream(const QByteArray& ABytes, TEndianNessType AEndian);

    // The field table of the object's class.
    virtual const TENClassInfo& FieldTable() const { return ClassFields(); }
    static const TENClassInfo& ClassFields();
    // The packed size of a fresh instance of the object's class (cached per class).
    virtual int WireSize() const { return 0; }

private:
    void ForEachField(const TENClassInfo& Info, auto&& F) const;

    mutable TEndianNessType fEndian = enLittleEndian;
};

// Copies ASize bytes from BufInput to BufOutput in reverse order; the two may be the same.
void endianChange(const void* BufInput, void* BufOutput, std::size_t ASize);

// ---- how each kind of field is packed ----------------------------------------------------

namespace en_detail {

template <class T> struct is_std_array : std::false_type {};
template <class T, std::size_t N> struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_nested : std::false_type {};
template <class T>
struct is_nested<std::unique_ptr<T>> : std::bool_constant<std::is_base_of_v<TEndianNess, T>> {};

template <class T>
constexpr bool is_scalar_v =
    !is_std_array<T>::value && !is_vector<T>::value && !is_nested<T>::value &&
    !std::is_same_v<T, QString> && !std::is_same_v<T, std::string> &&
    std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>;

void WriteScalar(TENWriteStream& S, const void* AValue, std::size_t ASize, TEndianNessType E);
void ReadScalar(TENReadStream& S, void* AValue, std::size_t ASize, TEndianNessType E);
void WriteText(TENWriteStream& S, const QByteArray& ALatin1, int AMaxLen);
QByteArray ReadText(TENReadStream& S, int AMaxLen);
[[noreturn]] void ThrowNested();

template <class T> struct Codec;

template <class T> void WriteValue(const T& V, TENWriteStream& S, TEndianNessType E, int MaxLen);
template <class T> void ReadValue(T& V, TENReadStream& S, TEndianNessType E, int MaxLen);

template <class T> void WriteValue(const T& V, TENWriteStream& S, TEndianNessType E, int MaxLen) {
    if constexpr (std::is_same_v<T, QString>) {
        WriteText(S, V.toLatin1(), MaxLen);
    } else if constexpr (std::is_same_v<T, std::string>) {
        WriteText(S, QByteArray(V.data(), static_cast<qsizetype>(V.size())), MaxLen);
    } else if constexpr (is_std_array<T>::value || is_vector<T>::value) {
        for (const auto& e : V)
            WriteValue(e, S, E, MaxLen);
    } else if constexpr (is_nested<T>::value) {
        if (!V) ThrowNested();
        V->SaveToStream(S, E);
    } else {
        static_assert(is_scalar_v<T>, "field kind not supported by the packer");
        WriteScalar(S, &V, sizeof(T), E);
    }
}

template <class T> void ReadValue(T& V, TENReadStream& S, TEndianNessType E, int MaxLen) {
    if constexpr (std::is_same_v<T, QString>) {
        V = QString::fromLatin1(ReadText(S, MaxLen));
    } else if constexpr (std::is_same_v<T, std::string>) {
        QByteArray b = ReadText(S, MaxLen);
        V.assign(b.constData(), static_cast<std::size_t>(b.size()));
    } else if constexpr (is_std_array<T>::value || is_vector<T>::value) {
        if constexpr (is_nested<typename T::value_type>::value) {
            // Arrays of packet objects are written but never read.
            (void)V, (void)S, (void)E, (void)MaxLen;
            ThrowNested();
        } else {
            for (auto& e : V)
                ReadValue(e, S, E, MaxLen);
        }
    } else if constexpr (is_nested<T>::value) {
        if (!V) ThrowNested();
        V->LoadFromStream(S, E);
    } else {
        T tmp;
        ReadScalar(S, &tmp, sizeof(T), E);
        V = tmp;
    }
}

template <class T> void InitValue(T& V, int MaxLen) {
    if constexpr (is_vector<T>::value) {
        if (MaxLen >= 0) {
            V.clear();
            V.resize(static_cast<std::size_t>(MaxLen));
        }
    } else if constexpr (is_nested<T>::value) {
        using Obj = typename T::element_type;
        V = std::make_unique<Obj>();
        V->InitFields();
    } else {
        (void)V, (void)MaxLen;
    }
}

template <auto M> struct MemberOf;
template <class C, class T, T C::*M> struct MemberOf<M> {
    using Class = C;
    using Type = T;
};

} // namespace en_detail

template <auto M> TENField TENField::Make(const char* AName, int AMaxLen, bool AExcluded) {
    using C = typename en_detail::MemberOf<M>::Class;
    using T = typename en_detail::MemberOf<M>::Type;
    static_assert(std::is_base_of_v<TEndianNess, C>);
    TENField f;
    f.Name = AName;
    f.MaxLen = AMaxLen;
    f.Excluded = AExcluded;
    f.Write = [](const TEndianNess& o, TENWriteStream& s, TEndianNessType e, const TENField& fd) {
        en_detail::WriteValue<T>(static_cast<const C&>(o).*M, s, e, fd.MaxLen);
    };
    f.Read = [](TEndianNess& o, TENReadStream& s, TEndianNessType e, const TENField& fd) {
        en_detail::ReadValue<T>(static_cast<C&>(o).*M, s, e, fd.MaxLen);
    };
    f.Init = [](TEndianNess& o, const TENField& fd) {
        en_detail::InitValue<T>(static_cast<C&>(o).*M, fd.MaxLen);
    };
    return f;
}

// Field table entries; used inside KORVEL_EN_FIELDS, where Self_ is the class.
#define EN_FIELD(name) ::korvel::TENField::Make<&Self_::name>(#name, -1, false)
#define EN_MAXLEN(name, len) ::korvel::TENField::Make<&Self_::name>(#name, (len), false)
#define EN_EXCLUDED(name) ::korvel::TENField::Make<&Self_::name>(#name, -1, true)

// Placed in a class body: the class's packed fields, after those of Base.
#define KORVEL_EN_FIELDS(Class, Base, ...)                                                         \
public:                                                                                            \
    static const ::korvel::TENClassInfo& ClassFields() {                                           \
        using Self_ [[maybe_unused]] = Class;                                                      \
        static const ::korvel::TENClassInfo info{#Class, &Base::ClassFields(), {__VA_ARGS__}};     \
        return info;                                                                               \
    }                                                                                              \
    const ::korvel::TENClassInfo& FieldTable() const override {                                    \
        return ClassFields();                                                                      \
    }                                                                                              \
    static int ClassSize() {                                                                       \
        static const int size = ::korvel::TEndianNess::Size<Class>();                              \
        return size;                                                                               \
    }                                                                                              \
    int WireSize() const override {                                                                \
        return ClassSize();                                                                        \
    }

} // namespace korvel
