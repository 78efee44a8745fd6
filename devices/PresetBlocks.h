// What the processor models share about the blocks of their live preset: the custom data of
// their block-change handlers, the "Live" argument of a block message, and the password lock
// bits (the store-lock bit mirrored from a model's own bit, the blocks' IsLocked).
//
// GUI thread only.
#pragma once

#include "devcomm/Intf.OT.h"

#include <cstdint>
#include <memory>

namespace korvel {

// The custom data of a block-change handler: the channel index in the high 16 bits, the kind in
// the low 16 bits (indexes from -32768 to 32767, kinds from 0 to 65535).
void* BlockChangeData(int AKind, int AIndex);
void BlockChangeOf(void* AData, int& AKind, int& AIndex);

// Sets the first argument of a block message ("Live"); nothing for a method without arguments.
void SetLiveArgument(IOSCMethod* AMethod, bool ALive);

// The bank's store-lock bit.
inline constexpr std::uint32_t StoreLockFlag = 1u << 6;
// AFlags with the store-lock bit set when bit AMirroredBit is set, cleared otherwise.
std::uint32_t MirrorStoreLock(std::uint32_t AFlags, int AMirroredBit);
// Writes AFlags back as the device's password flags once the delivery under way is over: a
// running handler is not re-entered, so the flags' own message reaches the model's handler, and
// every other listener, only then. Nothing when *AAlive is false by then (the model went).
void WriteBackPasswordFlags(IDevice* ADevice, std::uint32_t AFlags,
                            std::shared_ptr<const bool> AAlive);
// IsLocked of the instance of a block.
void SetBlockLocked(IInterface* ABlock, bool ALocked);

} // namespace korvel
