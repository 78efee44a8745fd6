/*
 * Implements the receiver model: three gains (two channels and a master), the output mode, the
 * output-2 inversion and the controller offset. Each setter compares the new value with the stored
 * one and, only on a change, sends it through SendAndNotify. Handlers decode what the device
 * reports and pass it to the same setters, so reported and local changes follow one path. The file
 * also binds every listed Quillex model class at start-up.
 */
#include "devices/QXReceiver.h"

#include "blocks/Gains.Intf.h"
#include "devices/QuillexSystem.h"

#include <cmath>

namespace korvel {

// The second wildcard carries the volume number: 1 or 2 for a channel, -1 for the master, as
// SendVolumen writes it and VolumeReceived reads it back.
const TOSCMethodFootprint QXFootprint_Vol = {"/qx/*/vol/*", "f", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_VolMute = {
    "/qx/*/vol/*/mute", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_Mode = {"/qx/*/mode", "i", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_ModeInvert = {
    "/qx/*/mode/invert", "T", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_SourceOffset = {
    "/qx/*/source/offset/value", "i", {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint QXFootprint_PlaySound = {
    "/qx/*/playSound", "i", {}, {}, {}, {}, {}, {}, {}};

TQXR_2_Lite::TQXR_2_Lite() : TQuillexCommon(BoundFormClass<TQXR_2_Lite>()) {}

// Uses the record stored for DevType and falls back to the common record only when no such record
// is found.
void TQXR_2_Lite::GetDevInfo(TDevInfo& AInfo) const {
    if (!ModelRecord(DevType, AInfo)) TQuillexCommon::GetDevInfo(AInfo);
}

// The base step runs first. Until the loop below runs, every slot is empty, so Slot returns null
// and SetVolumen and SendVolumen do nothing.
void TQXR_2_Lite::AfterConstructionSafe() {
    TQuillexCommon::AfterConstructionSafe();
    for (auto& g : FVolumen) {
        g = CreateGain();
        g->SetCanInvert(false);
    }
    if (FBlock) {
        FBlock->SetNInputs(0);
        FBlock->SetNOutputs(0);
    }
}

// Maps the interface index to the array: 0 to 0, 1 to 1, and the master -1 to 2.
IGain* TQXR_2_Lite::Slot(int AIndex) const {
    if (AIndex == 0 || AIndex == 1) return FVolumen[static_cast<std::size_t>(AIndex)].get();
    if (AIndex == -1) return FVolumen[2].get();
    return nullptr;
}

// Wraps the stored gain itself. A change made through it skips SetVolumen, so nothing is sent.
IntfPtr<IGain> TQXR_2_Lite::Volumen(int AIndex) {
    return IntfPtr<IGain>(Slot(AIndex));
}

// Returns early for an unknown index, a null gain or an equal gain. Otherwise the value is copied
// into the stored gain, and both the level and the mute are sent.
void TQXR_2_Lite::SetVolumen(int AIndex, IGain* AGain) {
    IGain* stored = Slot(AIndex);
    if (!stored || !AGain || SameGain(stored, AGain)) return;
    stored->Assign(AGain);
    SendVolumen(AIndex);
}

// The number sent is one more than the index, except for the master: index 0 gives "1", 1 gives
// "2", -1 gives "-1".
void TQXR_2_Lite::SendVolumen(int AIndex) {
    IGain* g = Slot(AIndex);
    if (!g) return;
    const QString n = QString::number(AIndex == -1 ? -1 : AIndex + 1);
    IntfPtr<IOSCMethod> value = CreateMethodFromFootprintValues(QXFootprint_Vol, {n});
    value->Parameter(0)->SetAsFloat(g->ValueDB());
    IntfPtr<IOSCMethod> mute = CreateMethodFromFootprintValues(QXFootprint_VolMute, {n});
    mute->Parameter(0)->SetAsBool(g->Mute());
    SendAndNotify({value, mute});
}

// An equal value sends nothing and posts no change. This holds for the mode and controller-offset
// setters too.
void TQXR_2_Lite::SetInvertCh2(bool AValue) {
    if (AValue == FInvertCh2) return;
    FInvertCh2 = AValue;
    SendInvertCh2();
}

void TQXR_2_Lite::SetMode(TOutputMode AValue) {
    if (AValue == FMode) return;
    FMode = AValue;
    SendMode();
}

void TQXR_2_Lite::SetControllerOffset(std::uint32_t AValue) {
    if (AValue == FControllerOffset) return;
    FControllerOffset = AValue;
    SendControllerOffset();
}

void TQXR_2_Lite::SendInvertCh2() {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_ModeInvert);
    m->Parameter(0)->SetAsBool(FInvertCh2);
    SendAndNotify({m});
}

void TQXR_2_Lite::SendMode() {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_Mode);
    m->Parameter(0)->SetAsInt(FMode);
    SendAndNotify({m});
}

void TQXR_2_Lite::SendControllerOffset() {
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_SourceOffset);
    m->Parameter(0)->SetAsInt(static_cast<std::int32_t>(FControllerOffset));
    SendAndNotify({m});
}

// Nothing is stored and no change is posted. Without a connected device the call is dropped.
void TQXR_2_Lite::PlaySound(std::int32_t ANumber) {
    if (!FDevice) return;
    IntfPtr<IOSCMethod> m = CreateMethodFromFootprint(QXFootprint_PlaySound);
    m->Parameter(0)->SetAsInt(ANumber);
    FDevice->SendMethods({m});
}

// Reads the argument and the volume number from the message; a missing argument or number drops
// it.
void TQXR_2_Lite::VolumeReceived(IOSCMethod* AMethod, bool AMute) {
    const TOSCMethodFootprint& fp = AMute ? QXFootprint_VolMute : QXFootprint_Vol;
    IOSCParameter* p = QuillexArgument(AMethod);
    const auto n = QuillexNameNumber(AMethod, fp, 1);
    if (!p || !n) return;
    // Channel n is index n - 1; -1 (and so 0) is the master.
    const int index = *n == -1 ? -1 : *n - 1;
    IGain* stored = Slot(index);
    if (!stored) return;
    // Starts from a copy of the stored gain, so the half the message does not carry (mute or
    // level) is kept.
    IntfPtr<IGain> g = CreateGain();
    g->Assign(stored);
    if (AMute) {
        g->SetMute(p->AsBool());
    } else {
        const float db = p->AsFloat();
        // Silence (negative infinity) is a level; a level whose factor a float cannot hold
        // is not.
        if (std::isnan(db) || db > 700.0f) return;
        g->SetValueDB(db);
    }
    // SetVolumen drops the result when it equals the stored gain.
    SetVolumen(index, g.get());
}

void TQXR_2_Lite::RegisterOSCHandlers() {
    // The common handlers are registered before the receiver's own.
    TQuillexCommon::RegisterOSCHandlers();
    AddHandler(QXFootprint_Vol, [this](IOSCMethod* m) { VolumeReceived(m, false); });
    AddHandler(QXFootprint_VolMute, [this](IOSCMethod* m) { VolumeReceived(m, true); });
    AddHandler(QXFootprint_Mode, [this](IOSCMethod* m) {
        IOSCParameter* p = QuillexArgument(m);
        if (!p) return;
        const std::int32_t v = p->AsInt();
        // Only 0 to 2 map to a mode; for example 3 is ignored.
        if (v >= omDual && v <= omMono) SetMode(static_cast<TOutputMode>(v));
    });
    AddHandler(QXFootprint_ModeInvert, [this](IOSCMethod* m) {
        if (IOSCParameter* p = QuillexArgument(m)) SetInvertCh2(p->AsBool());
    });
    AddHandler(QXFootprint_SourceOffset, [this](IOSCMethod* m) {
        IOSCParameter* p = QuillexArgument(m);
        // A negative offset is ignored.
        if (p && p->AsInt() >= 0) SetControllerOffset(static_cast<std::uint32_t>(p->AsInt()));
    });
}

// ---------------------------------------------------------------------------------------------
// Registration

void InitializeQuillexModels() {
    // The model classes are bound in the order listed.
    BindModelClass<TQXS_2M>();
    BindModelClass<TQXS_2>();
    BindModelClass<TQXS_2_Lite>();
    BindModelClass<TQX_Vessin1>();
    BindModelClass<TQX_Welkan8>();
    BindModelClass<TQXS_2_Lite_MK_II>();
    BindModelClass<TQXS_2_SD>();
    BindModelClass<TQXR_2_Lite>();
    BindModelClass<TQXR_2>();
    BindModelClass<TQXR_2A>();
    BindModelClass<TQXR_2A_Plus>();
    BindModelClass<TQXR_2Lite_MK2>();
    BindModelClass<TQXR_2_MK2>();
    BindModelClass<TRavel4AQX>();
}

} // namespace korvel
