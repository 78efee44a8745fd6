// The Quillex senders: TQuillexSenderCommon adds the audio format and the IGMP setting to the
// common Quillex device; the paging sender TQX_Welkan8 adds eight zone names, 26 command sets
// and five switches.
//
// Welkan8 command-set index (0 to 25): 2 x (zone - 1) + (event - 1) for zones 1 to 8 (sets 0
// to 15), 16 + 2 x (preset - 1) + (event - 1) for presets 1 to 4 (sets 16 to 23) and
// 24 + (event - 1) for the alarm (sets 24 and 25); events are 1 (on activate) and 2 (on
// deactivate).
//
// GUI thread only.
#pragma once

#include "blocks/CommandsExecutor.h"
#include "devices/ModelRegistration.h"
#include "devices/QXCommon.h"

#include <array>
#include <memory>

namespace korvel {

enum TQXFormat : std::uint8_t { bfAdpcm = 0, bfPcm = 1, bfMp3 = 2 };

class IQXSender : public virtual IQuillexCommon {
public:
    static constexpr TGUID IID = TGUID::parse("{2F8B3D64-91A7-4C0E-8D53-6A1E07B4C922}");
    virtual TQXFormat Format() = 0;
    virtual void SetFormat(TQXFormat AValue) = 0;
    virtual bool DisableIGMP() = 0;
    virtual void SetDisableIGMP(bool AValue) = 0;
};

class IQXWelkan8 : public virtual IQXSender {
public:
    static constexpr TGUID IID = TGUID::parse("{A4D07E19-5C3B-4B82-9F6A-13E8C5D2B733}");
    // The name of zone AIndex (0 to 7); empty above 7.
    virtual QString getZones(int AIndex) = 0;
    // Ignored for an index outside 0 to 7.
    virtual void setZones(int AIndex, const QString& AValue) = 0;
    // The 26 command sets.
    virtual TCommandsExecutor* Commander() = 0;
    virtual bool DingDongStart() = 0;
    virtual void SetDingDongStart(bool AValue) = 0;
    virtual bool DingDongEnd() = 0;
    virtual void SetDingDongEnd(bool AValue) = 0;
    virtual bool AuxMode() = 0;
    virtual void SetAuxMode(bool AValue) = 0;
    virtual bool KeepZoneSelection() = 0;
    virtual void SetKeepZoneSelection(bool AValue) = 0;
    virtual bool PTTAsToggle() = 0;
    virtual void SetPTTAsToggle(bool AValue) = 0;
};

extern const TOSCMethodFootprint QXFootprint_Format;        // "/qx/*/format" i
extern const TOSCMethodFootprint QXFootprint_IGMPQuerier;   // "/qx/*/igmp/querier" T
extern const TOSCMethodFootprint QXFootprint_ZoneConfig;    // "/qx/*/zoneConfig/*" s
extern const TOSCMethodFootprint QXFootprint_ZoneCommand;   // "/qx/*/zoneCommand/*/*" b
extern const TOSCMethodFootprint QXFootprint_PresetCommand; // "/qx/*/presetCommand/*/*" b
extern const TOSCMethodFootprint QXFootprint_AlarmCommand;  // "/qx/*/alarmCommand/*" b
extern const TOSCMethodFootprint QXFootprint_AuxMode;       // "/qx/*/auxMode" T
extern const TOSCMethodFootprint QXFootprint_DingDongStart; // "/qx/*/dingDong/start" T
extern const TOSCMethodFootprint QXFootprint_DingDongEnd;   // "/qx/*/dingDong/end" T
extern const TOSCMethodFootprint QXFootprint_KeepSelection; // "/welkan8/keepSelection" T
extern const TOSCMethodFootprint QXFootprint_PTTAsToggle;   // "/welkan8/pttAsTogle" T

// A Quillex model of registration type AType: copies its own record, and makes a new model
// object as its device.
template <class TBase, TOTDeviceType AType> class TQuillexModel : public TBase {
public:
    static constexpr TOTDeviceType DevType = AType;
    void GetDevInfo(TDevInfo& AInfo) const override {
        if (!ModelRecord(AType, AInfo)) TBase::GetDevInfo(AInfo);
    }
};

class TQuillexSenderCommon : public TQuillexCommon, public virtual IQXSender {
    KORVEL_INTERFACES(TQuillexCommon, IQXSender)
public:
    TQuillexSenderCommon();

    TQXFormat Format() override { return FFormat; }
    void SetFormat(TQXFormat AValue) override;
    bool DisableIGMP() override { return FDisableIGMP; }
    void SetDisableIGMP(bool AValue) override;

    void RegisterOSCHandlers() override;
    virtual void SendIGMP();
    virtual void SendFormat();

protected:
    void AfterConstructionSafe() override;

    TQXFormat FFormat = bfAdpcm;
    bool FDisableIGMP = false;
};

class TQXS_2M : public TQuillexModel<TQuillexSenderCommon, 22> {};
class TQXS_2 : public TQuillexModel<TQuillexSenderCommon, 20> {};
class TQXS_2_Lite : public TQuillexModel<TQuillexSenderCommon, 31> {};
class TQX_Vessin1 : public TQuillexModel<TQuillexSenderCommon, 34> {};
class TQXS_2_Lite_MK_II : public TQuillexModel<TQuillexSenderCommon, 44> {};
class TQXS_2_SD : public TQuillexModel<TQuillexSenderCommon, 43> {};

class TQX_Welkan8 : public TQuillexModel<TQuillexSenderCommon, 35>, public virtual IQXWelkan8 {
    KORVEL_INTERFACES(TQuillexSenderCommon, IQXWelkan8)
public:
    static constexpr int NZones = 8;
    static constexpr int NCommandSets = 26;

    QString getZones(int AIndex) override;
    void setZones(int AIndex, const QString& AValue) override;
    TCommandsExecutor* Commander() override { return FCommander.get(); }
    bool DingDongStart() override { return FDingDongStart; }
    void SetDingDongStart(bool AValue) override;
    bool DingDongEnd() override { return FDingDongEnd; }
    void SetDingDongEnd(bool AValue) override;
    bool AuxMode() override { return FAuxMode; }
    void SetAuxMode(bool AValue) override;
    bool KeepZoneSelection() override { return FKeepZoneSelection; }
    void SetKeepZoneSelection(bool AValue) override;
    bool PTTAsToggle() override { return FPttAsToggle; }
    void SetPTTAsToggle(bool AValue) override;

    void RegisterOSCHandlers() override;
    void RegisterMsgHandlers() override;

    // The "dev_ver" fix of the paging sender: a hardware version whose first part is a
    // number below 2 reads as 2 ("1.9.51" becomes "2.9.51"); anything else is kept.
    static QString FixHardwareVersion(const QString& AValue);

protected:
    void AfterConstructionSafe() override;

private:
    void SendCommands(int AIndex);
    void SendSwitch(const TOSCMethodFootprint& AFootprint, bool AValue);
    void CommandsReceived(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint);

    std::array<QString, NZones> FZones;
    std::unique_ptr<TCommandsExecutor> FCommander;
    bool FAuxMode = false;
    bool FKeepZoneSelection = false;
    bool FPttAsToggle = false;
    bool FDingDongStart = false;
    bool FDingDongEnd = false;
};

} // namespace korvel
