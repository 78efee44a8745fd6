/*
 * Small helpers that the preset models call on their blocks. Placing a block looks up its instance
 * part and throws when it is missing. Block-change data packs a kind and an index into the
 * pointer-sized custom data of a handler and unpacks them again. Password flags are written back
 * through RunAfterThisCall, guarded by a shared liveness flag.
 */
#include "devices/PresetBlocks.h"

#include "blocks/VQ.Intf.h"
#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"

namespace korvel {

void PlaceBlock(IInterface* ABlock, IInstance* AParent, const QString& AName) {
    IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock);
    if (!inst) throw EBlocksException(QStringLiteral("A block without instance: %1").arg(AName));
    inst->SetParent(AParent);
    inst->SetAllowLoadName(false);
    inst->SetName(AName);
}

void SetClipboardFormat(IInterface* AObject, const char* AName) {
    if (IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(AObject))
        edit->RegisterClipboardFormat(QString::fromLatin1(AName));
}

TClipboardFormat RegisterFormatOnClipboard(const QString& AName) {
    TClipboard* c = Clipboard();
    return c ? c->RegisterFormat(AName) : 0;
}

HResult QueryPresetPart(IInterface* APart, const TGUID& iid, void** obj) {
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (!APart) return E_NOINTERFACE;
    // A TIaAObject part answers only from its own interfaces through QueryOwnInterface; any other
    // object answers through its full QueryInterface.
    if (auto* part = dynamic_cast<TIaAObject*>(APart)) return part->QueryOwnInterface(iid, obj);
    return APart->QueryInterface(iid, obj);
}

void* BlockChangeData(int AKind, int AIndex) {
    // For kind 3 and index -1: the index becomes 0xFFFF in the high half and the kind 0x0003 in
    // the low half, giving 0xFFFF0003.
    const auto v = (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(AIndex)) << 16) |
                   static_cast<std::uintptr_t>(static_cast<std::uint16_t>(AKind));
    return reinterpret_cast<void*>(v);
}

void BlockChangeOf(void* AData, int& AKind, int& AIndex) {
    const auto v = reinterpret_cast<std::uintptr_t>(AData);
    AKind = static_cast<int>(v & 0xFFFF);
    // The cast through int16 restores the sign: 0xFFFF decodes back to -1, while kinds come back
    // unsigned, from 0 to 65535.
    AIndex = static_cast<std::int16_t>((v >> 16) & 0xFFFF);
}

void SetLiveArgument(IOSCMethod* AMethod, bool ALive) {
    if (AMethod && AMethod->OSCParameterCount() > 0) AMethod->Parameter(0)->SetAsBool(ALive);
}

std::uint32_t MirrorStoreLock(std::uint32_t AFlags, int AMirroredBit) {
    const std::uint32_t b = AFlags & ~StoreLockFlag;
    // With AMirroredBit 0: flags 0x01 become 0x41, and flags 0x40 become 0x00, so the store-lock
    // bit always ends up equal to the mirrored bit.
    return (AFlags & (1u << AMirroredBit)) ? b | StoreLockFlag : b;
}

void WriteBackPasswordFlags(IDevice* ADevice, std::uint32_t AFlags,
                            std::shared_ptr<const bool> AAlive) {
    RunAfterThisCall("WriteBackPasswordFlags", [ADevice, AFlags, AAlive] {
        // The liveness flag is read when the deferred call runs, not when it is queued.
        if (!AAlive || !*AAlive || !ADevice) return;
        ADevice->SetPasswordFlags(AFlags);
    });
}

void SetBlockLocked(IInterface* ABlock, bool ALocked) {
    if (IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock)) inst->SetIsLocked(ALocked);
}

} // namespace korvel
