// The Quillex receivers: TQXR_2_Lite adds two channel volumes and a master volume, the output
// mode, the inversion of output 2, the controller offset and the test sounds to the common
// Quillex device. A volume travels as one bundle of two messages, its level in dB and its mute.
//
// GUI thread only.
#pragma once

#include "devices/QXSender.h"

#include <array>

namespace korvel {

class IGain;

enum TOutputMode : std::uint8_t { omDual = 0, omSingle = 1, omMono = 2 };

class IQXReceiver : public virtual IQuillexCommon {
public:
    static constexpr TGUID IID = TGUID::parse("{D7C2A915-04E6-4B3F-A8E1-5F92B6C0D844}");
    // AIndex 0 or 1: a channel; -1: the master. Nothing for any other index.
    virtual IntfPtr<IGain> Volumen(int AIndex) = 0;
    virtual void SetVolumen(int AIndex, IGain* AGain) = 0;
    virtual bool InvertCh2() = 0;
    virtual void SetInvertCh2(bool AValue) = 0;
    virtual TOutputMode Mode() = 0;
    virtual void SetMode(TOutputMode AValue) = 0;
    virtual std::uint32_t ControllerOffset() = 0;
    virtual void SetControllerOffset(std::uint32_t AValue) = 0;
    // 1: a tone; 2: a ding-dong.
    virtual void PlaySound(std::int32_t ANumber) = 0;
};

extern const TOSCMethodFootprint QXFootprint_Vol;          // "/qx/*/vol/*" f
extern const TOSCMethodFootprint QXFootprint_VolMute;      // "/qx/*/vol/*/mute" T
extern const TOSCMethodFootprint QXFootprint_Mode;         // "/qx/*/mode" i
extern const TOSCMethodFootprint QXFootprint_ModeInvert;   // "/qx/*/mode/invert" T
extern const TOSCMethodFootprint QXFootprint_SourceOffset; // "/qx/*/source/offset/value" i
extern const TOSCMethodFootprint QXFootprint_PlaySound;    // "/qx/*/playSound" i

class TQXR_2_Lite : public TQuillexCommon, public virtual IQXReceiver {
    KORVEL_INTERFACES(TQuillexCommon, IQXReceiver)
public:
    static constexpr TOTDeviceType DevType = 21;
    TQXR_2_Lite();
    void GetDevInfo(TDevInfo& AInfo) const override;

    IntfPtr<IGain> Volumen(int AIndex) override;
    void SetVolumen(int AIndex, IGain* AGain) override;
    bool InvertCh2() override { return FInvertCh2; }
    void SetInvertCh2(bool AValue) override;
    TOutputMode Mode() override { return FMode; }
    void SetMode(TOutputMode AValue) override;
    std::uint32_t ControllerOffset() override { return FControllerOffset; }
    void SetControllerOffset(std::uint32_t AValue) override;
    void PlaySound(std::int32_t ANumber) override;

    void RegisterOSCHandlers() override;
    virtual void SendVolumen(int AIndex);
    virtual void SendInvertCh2();
    virtual void SendMode();
    virtual void SendControllerOffset();

protected:
    void AfterConstructionSafe() override;

    // Index 0: channel 1, 1: channel 2, 2: the master.
    std::array<IntfPtr<IGain>, 3> FVolumen;
    bool FInvertCh2 = false;
    TOutputMode FMode = omDual;
    std::uint32_t FControllerOffset = 0;

private:
    // The slot of volume index AIndex (0, 1, -1); nothing for any other.
    IGain* Slot(int AIndex) const;
    void VolumeReceived(IOSCMethod* AMethod, bool AMute);
};

class TQXR_2 : public TQuillexModel<TQXR_2_Lite, 32> {};
class TQXR_2A : public TQuillexModel<TQXR_2_Lite, 33> {};
class TQXR_2A_Plus : public TQuillexModel<TQXR_2_Lite, 41> {};
class TQXR_2Lite_MK2 : public TQuillexModel<TQXR_2_Lite, 42> {};
class TQXR_2_MK2 : public TQuillexModel<TQXR_2_Lite, 45> {};
class TRavel4AQX : public TQuillexModel<TQXR_2_Lite, 51> {};

// Binds the constructors and the stored-class creators of every Quillex model (senders and
// receivers) to their registration records. Called by the device models' start-up.
void InitializeQuillexModels();

} // namespace korvel
