// What the processor models share about the blocks of their live preset: placing a block under
// the preset and giving it a clipboard format, the preset's interfaces answered by its parts, the
// custom data of their block-change handlers, the "Live" argument of a block message, and the
// password lock bits (the store-lock bit mirrored from a model's own bit, the blocks' IsLocked).
//
// GUI thread only.
#pragma once

#include "blocks/VQ.Intf.h"
#include "devcomm/Intf.OT.h"
#include "foundation/FMXClipboard.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvel {

// Puts the instance of ABlock under AParent with the name AName, a name files do not change.
// Throws EBlocksException for a block without an instance.
void PlaceBlock(IInterface* ABlock, IInstance* AParent, const QString& AName);
// Registers the clipboard format AName on AObject's IXMLEdit; nothing for an object without one.
void SetClipboardFormat(IInterface* AObject, const char* AName);
// The program clipboard's format named AName; 0 while there is no clipboard.
TClipboardFormat RegisterFormatOnClipboard(const QString& AName);
// A preset's answer for an interface that one of its parts (its channels, its bank, its
// instance) gives: the part's own interface, as the part itself answers it; E_NOINTERFACE while
// the part is missing.
HResult QueryPresetPart(IInterface* APart, const TGUID& iid, void** obj);
// The block at AIndex of ABlocks; none out of range.
template <class T, std::size_t N>
IntfPtr<T> BlockAt(const std::array<IntfPtr<T>, N>& ABlocks, int AIndex) {
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= N) return {};
    return ABlocks[static_cast<std::size_t>(AIndex)];
}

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
