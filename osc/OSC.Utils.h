// The byte forms of OSC values: big-endian numbers, NUL-terminated strings padded to a
// multiple of 4 bytes, size-prefixed blobs, and the Latin-1 text of strings on the wire.
// Encoders append to a byte array; readers move a bounded cursor and fail instead of
// reading past its end.
#pragma once

#include "osc/Intf.OSC.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvel {

// Latin-1 bytes of a text; characters outside Latin-1 (a surrogate pair counts as one)
// become "?".
QByteArray OSCAnsiBytes(const QString& AText);
QString OSCAnsiText(std::string_view ABytes);

// The wire length of a string of n bytes (n - n mod 4 + 4: always at least one NUL).
constexpr int OSCStringSize(std::size_t n) {
    return static_cast<int>(n - n % 4 + 4);
}
// The wire length of a blob of n bytes (size word, data rounded up to 4, and 4 more zero
// bytes for an aligned blob when PadBlobs is set).
constexpr int OSCBlobSize(std::size_t n, bool APadBlobs) {
    return static_cast<int>(4 + ((n + 3) & ~std::size_t(3)) + (APadBlobs && n % 4 == 0 ? 4 : 0));
}

// Appending encoders. A string goes up to its first NUL (the wire form ends there).
void AppendOSCString(QByteArray& Dest, std::string_view AText);
void AppendOSCInt32(QByteArray& Dest, std::uint32_t Value);
void AppendOSCInt64(QByteArray& Dest, std::uint64_t Value);
void AppendOSCFloat(QByteArray& Dest, float Value);
void AppendOSCBlob(QByteArray& Dest, std::string_view AData, bool APadBlobs);

// The same as byte arrays.
QByteArray OSCStringBytes(const QString& AText);
QByteArray OSCStringBytes(const QByteArray& AAnsi);
QByteArray OSCInt32Bytes(std::int32_t Value);
QByteArray OSCInt32Bytes(std::uint32_t Value);
QByteArray OSCInt64Bytes(std::uint64_t Value);
QByteArray OSCFloatBytes(float Value);
QByteArray OSCBlobBytes(const QByteArray& AData, bool APadBlobs);
QByteArray OSCConcatBytes(std::initializer_list<QByteArray> AParts);

// Bounded readers: on success the value and the cursor past it; on failure false with the
// reader's error set and the cursor where it was. Strings and blobs are views into the
// reader's buffer.
bool ReadOSCString(TOSCReader& R, std::string_view& Value);
bool ReadOSCInt32(TOSCReader& R, std::int32_t& Value);
bool ReadOSCFloat(TOSCReader& R, float& Value);
bool ReadOSCInt64(TOSCReader& R, std::uint64_t& Value);
bool ReadOSCBlob(TOSCReader& R, std::string_view& Value);

inline char* OSCStoreBE32(char* w, std::uint32_t v) {
    w[0] = static_cast<char>(v >> 24);
    w[1] = static_cast<char>(v >> 16);
    w[2] = static_cast<char>(v >> 8);
    w[3] = static_cast<char>(v);
    return w + 4;
}
// Writes the bytes and the NUL padding of a string of OSCStringSize(n) bytes.
inline char* OSCStoreString(char* w, std::string_view s) {
    std::memcpy(w, s.data(), s.size());
    const std::size_t total = static_cast<std::size_t>(OSCStringSize(s.size()));
    std::memset(w + s.size(), 0, total - s.size());
    return w + total;
}

inline std::uint32_t OSCLoadBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// The bundle header: "#bundle" and its NUL.
inline constexpr char OSC_BUNDLE_HEADER[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
// How deep bundles may nest inside a received packet (the outermost bundle is level 1).
inline constexpr int OSC_MAX_BUNDLE_DEPTH = 8;

// Writes a bundle of the given methods with the time tag (each element: its size as a
// 4-byte big-endian integer, then the message). ABeforeEach, when given, is called for each
// method just before it is encoded. Raises what the methods' encoders raise.
void AppendOSCBundle(QByteArray& Dest, std::span<IOSCMethod* const> AMethods,
                     std::uint64_t ATimeTag,
                     const std::function<void(IOSCMethod*)>& ABeforeEach = {});

// Splits a received packet: calls AOnMessage(data, length) for every message, walking
// nested bundles in order, and AOnError(text) for every part that is dropped. A bundle
// nested deeper than OSC_MAX_BUNDLE_DEPTH, an element size that is not positive or runs
// past the bundle, end the bundle it belongs to (the messages before stay handled).
void UnpackOSCPacket(const std::uint8_t* AData, std::size_t ALength,
                     const std::function<void(const std::uint8_t*, std::size_t)>& AOnMessage,
                     const std::function<void(const QString&)>& AOnError);

} // namespace korvel
