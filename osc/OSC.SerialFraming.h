// The byte framing of OSC packets on a USB serial link.
//
// A frame is the byte "#" (0x23), the payload with a "#" placed before every "#" and every
// "\" (0x5C) of it, and the byte "\". Inside a frame a "#" escapes the byte after it, whatever
// that byte is (the escaped byte is taken and the "#" dropped: a device may escape more bytes
// than our encoder does); an unescaped "\" ends the frame.
//
// The deframer takes whatever bytes a read produced and keeps its state between reads, so a
// frame, and an escape pair, may be split anywhere. A noisy line is met this way:
// - bytes outside a frame (a lost start byte, noise) are dropped until the next "#";
// - a payload longer than the largest OSC packet is dropped whole, up to its unescaped end
//   byte, so the buffer never grows past that size; a frame that lost its end byte runs into
//   the next frame and resynchronisation happens at the latest there.
// No sockets, no timers, no event loop: bytes in, frames out.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvel {

inline constexpr std::uint8_t SERIAL_FRAME_START = 0x23; // "#"
inline constexpr std::uint8_t SERIAL_FRAME_END = 0x5C;   // "\"
// The largest OSC packet: the largest UDP payload over IPv4.
inline constexpr std::size_t SERIAL_FRAME_MAX_PAYLOAD = 65507;

// The frame of one payload: its length is the payload length plus the number of "#" and "\"
// bytes in it plus 2.
QByteArray EncodeSerialFrame(const QByteArray& APayload);

class TSerialDeframer {
public:
    using TFrameEvent = std::function<void(const QByteArray& APayload)>;

    // What the deframer threw away so far.
    struct TCounters {
        std::size_t Frames = 0;         // good frames delivered
        std::size_t NoiseBytes = 0;     // bytes outside any frame
        std::size_t OversizeFrames = 0; // frames longer than the limit
    };

    explicit TSerialDeframer(std::size_t AMaxPayload = SERIAL_FRAME_MAX_PAYLOAD);

    // Takes the bytes of one read; calls AOnFrame with each frame completed by them, in order.
    void Feed(const std::uint8_t* AData, std::size_t ASize, const TFrameEvent& AOnFrame);
    void Feed(const QByteArray& AData, const TFrameEvent& AOnFrame) {
        Feed(reinterpret_cast<const std::uint8_t*>(AData.constData()),
             static_cast<std::size_t>(AData.size()), AOnFrame);
    }

    // Forgets a frame being read (after the line was reopened, for example).
    void Reset();

    // True while inside a frame (bytes of it are held).
    bool InFrame() const { return FState != TState::Hunt; }
    std::size_t PendingPayloadSize() const { return static_cast<std::size_t>(FPayload.size()); }
    std::size_t MaxPayload() const { return FMaxPayload; }
    const TCounters& Counters() const { return FCounters; }

private:
    enum class TState { Hunt, Body, Escape, Discard, DiscardEscape };

    void StartFrame();
    void TakeByte(std::uint8_t AByte);

    TState FState = TState::Hunt;
    QByteArray FPayload;
    std::size_t FMaxPayload;
    TCounters FCounters;
};

} // namespace korvel
