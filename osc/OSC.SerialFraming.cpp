/*
 * Wraps payloads into frames that start with "#", end with "\" and escape those two bytes with
 * "#", and takes a byte stream apart again with a state machine that lives across Feed calls. Feed
 * routes each byte by state; TakeByte enforces the payload limit and switches to discarding, and
 * StartFrame empties the buffer at each start byte.
 */
#include "osc/OSC.SerialFraming.h"

namespace korvel {

QByteArray EncodeSerialFrame(const QByteArray& APayload) {
    QByteArray frame;
    // The exact final size is the payload, two frame bytes and one escape per "#" or "\"; for
    // example "a#b" gives 3+2+1 = 6.
    frame.reserve(APayload.size() + 2 + APayload.count(char(SERIAL_FRAME_START)) +
                  APayload.count(char(SERIAL_FRAME_END)));
    frame.append(char(SERIAL_FRAME_START));
    for (char c : APayload) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == SERIAL_FRAME_START || b == SERIAL_FRAME_END)
            frame.append(char(SERIAL_FRAME_START));
        frame.append(c);
    }
    frame.append(char(SERIAL_FRAME_END));
    return frame;
}

TSerialDeframer::TSerialDeframer(std::size_t AMaxPayload) : FMaxPayload(AMaxPayload) {}

void TSerialDeframer::Reset() {
    FState = TState::Hunt;
    FPayload.clear();
}

void TSerialDeframer::StartFrame() {
    FPayload.clear();
    FState = TState::Body;
}

void TSerialDeframer::TakeByte(std::uint8_t AByte) {
    // The limit is checked before appending, so a payload of exactly FMaxPayload bytes is still
    // delivered and only the next byte drops it.
    if (static_cast<std::size_t>(FPayload.size()) >= FMaxPayload) {
        // Too long for any OSC packet: drop what is held and skip to the frame's end.
        ++FCounters.OversizeFrames;
        FPayload.clear();
        // Releases the buffer's capacity so that an oversize frame does not keep its memory.
        FPayload.squeeze();
        FState = TState::Discard;
        return;
    }
    FPayload.append(char(AByte));
    FState = TState::Body;
}

void TSerialDeframer::Feed(const std::uint8_t* AData, std::size_t ASize,
                           const TFrameEvent& AOnFrame) {
    for (std::size_t i = 0; i < ASize; ++i) {
        const std::uint8_t b = AData[i];
        switch (FState) {
        case TState::Hunt:
            if (b == SERIAL_FRAME_START)
                StartFrame();
            else
                ++FCounters.NoiseBytes;
            break;
        case TState::Body:
            if (b == SERIAL_FRAME_START) {
                FState = TState::Escape;
            } else if (b == SERIAL_FRAME_END) {
                ++FCounters.Frames;
                FState = TState::Hunt;
                // The payload is moved out and the state is already Hunt before AOnFrame runs, so
                // the callback gets a finished frame and the next byte starts fresh.
                const QByteArray frame = std::move(FPayload);
                FPayload = QByteArray();
                if (AOnFrame) AOnFrame(frame);
            } else {
                TakeByte(b);
            }
            break;
        case TState::Escape:
            TakeByte(b); // whatever it is
            break;
        case TState::Discard:
            // Escapes are followed while discarding too, so an escaped "\" inside the dropped
            // frame does not end the drop early.
            if (b == SERIAL_FRAME_START)
                FState = TState::DiscardEscape;
            else if (b == SERIAL_FRAME_END)
                FState = TState::Hunt;
            break;
        case TState::DiscardEscape:
            FState = TState::Discard; // the escaped byte is part of the dropped frame
            break;
        }
    }
}

} // namespace korvel
