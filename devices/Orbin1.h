// The wall controllers Orbin-1 and Lisk-5N: OSC devices configured with a target (another
// device by its hardware address, or a Quillex zone), eight states, and for each state which
// inputs reach which outputs, plus a minimum and maximum level, a submaster and a scene offset.
//
// The model keeps this configuration and sends all of it to the device as one bundle of 17
// messages whenever it changes ("/targetCh/set", "/targetMAC/set", "/enabledStates/set",
// "/options/set", "/targetZone/set", "/targetSceneOffset/set", "/targetDMXSubmaster/set",
// "/maxValue", "/minValue", then "/state1/set" ... "/state8/set"). On connection it asks the
// device for its whole configuration (the eight "/get" requests) and then registers as its
// listener; what the device reports is stored as it comes, announced with msgOrbinChanged and
// never sent back.
//
// Orbin-1 targets the Tramor processors and the Quillex receivers; Lisk-5N the Pel-5 nodes.
//
// GUI thread only.
#pragma once

#include "blocks/OSCDeviceFormBlock.h"

#include <array>
#include <cstdint>

namespace korvel {

// Posted on the instance's server whenever a device report changed the model; one parameter:
// the instance (IInstance*).
inline constexpr TGUID msgOrbinChanged = TGUID::parse("{0000000B-0000-0001-0000-000000000000}");

inline constexpr int OrbinStates = 8;
inline constexpr int OrbinOutputs = 8;
inline constexpr int OrbinInputs = 8;

// Element 64 * s + 8 * o + i (from 0): in state s + 1, input i + 1 reaches output o + 1.
using TStatesChannels = std::array<bool, OrbinStates * OrbinOutputs * OrbinInputs>;
using TOrbinOutputs = std::array<bool, OrbinOutputs>;
using TOrbinStatesEnables = std::array<bool, OrbinStates>;
// A set of device type numbers: bit n = type n. Numbers above 55 never match.
using TOrbinDevTypes = std::uint64_t;

constexpr int OrbinStateIndex(int AState, int AOutput, int AInput) {
    return 64 * AState + 8 * AOutput + AInput;
}
constexpr bool OrbinTypeIn(TOrbinDevTypes ASet, int AType) {
    return AType >= 0 && AType <= 55 && ((ASet >> AType) & 1u) != 0;
}
constexpr TOrbinDevTypes OrbinTypes(std::initializer_list<int> ATypes) {
    TOrbinDevTypes r = 0;
    for (int t : ATypes)
        if (t >= 0 && t <= 55) r |= TOrbinDevTypes(1) << t;
    return r;
}

// The hardware address of the Quillex zone target.
inline constexpr const char* OrbinQuillexZoneMAC = "01-00-5E-40-00-64";

class IOrbin1 : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{4B8E2D61-97C3-4A0F-B5E8-1D6C3F20A957}");
    virtual void SetTargetMAC(const QString& AValue) = 0;
    virtual QString TargetMAC() = 0;
    virtual void SetStateChannels(const TStatesChannels& AValue) = 0;
    virtual TStatesChannels StateChannels() = 0;
    virtual void SetOutputs(const TOrbinOutputs& AValue) = 0;
    virtual TOrbinOutputs Outputs() = 0;
    virtual void SetStateEnables(const TOrbinStatesEnables& AValue) = 0;
    virtual TOrbinStatesEnables StateEnables() = 0;
    virtual TOrbinDevTypes TargetDevTypes() = 0;
    virtual bool SendOnlyChanges() = 0;
    virtual void SetSendOnlyChanges(bool AValue) = 0;
    virtual void SetQuillexZone(const QString& AValue) = 0;
    virtual QString QuillexZone() = 0;
    virtual void SetSubmaster(std::uint32_t AValue) = 0;
    virtual std::uint32_t Submaster() = 0;
    virtual void SetSceneOffset(std::uint32_t AValue) = 0;
    virtual std::uint32_t SceneOffset() = 0;
    virtual void SetMax(float AValue) = 0;
    virtual float Max() = 0;
    virtual void SetMin(float AValue) = 0;
    virtual float Min() = 0;
    // Sets everything, then sends the configuration once (also when a step fails; the failure
    // goes on to the caller).
    virtual void UpdateInfo(const QString& ATargetMAC, const TStatesChannels& AStates, float AMin,
                            float AMax, std::uint32_t ASceneOffset, std::uint32_t ASubmaster,
                            bool ASendOnlyChanges, const QString& AZone,
                            const TOrbinOutputs& AOutputs, const TOrbinStatesEnables& AEnables) = 0;
};

// The vocabulary.
extern const TOSCMethodFootprint OrbinFootprint_TargetCh;      // "/targetCh/set" i
extern const TOSCMethodFootprint OrbinFootprint_TargetMAC;     // "/targetMAC/set" s
extern const TOSCMethodFootprint OrbinFootprint_State;         // "/state*/set" iiiiiiii
extern const TOSCMethodFootprint OrbinFootprint_EnabledStates; // "/enabledStates/set" i
extern const TOSCMethodFootprint OrbinFootprint_Options;       // "/options/set" i
extern const TOSCMethodFootprint OrbinFootprint_TargetZone;    // "/targetZone/set" s
extern const TOSCMethodFootprint OrbinFootprint_SceneOffset;   // "/targetSceneOffset/set" i
extern const TOSCMethodFootprint OrbinFootprint_Submaster;     // "/targetDMXSubmaster/set" i
extern const TOSCMethodFootprint OrbinFootprint_MaxValue;      // "/maxValue" f
extern const TOSCMethodFootprint OrbinFootprint_MinValue;      // "/minValue" f

class TOrbinBase : public TOSCDeviceFormBlock, public virtual IOrbin1 {
    KORVEL_INTERFACES(TOSCDeviceFormBlock, IOrbin1)
public:
    TOrbinBase();

    // IOrbin1
    void SetTargetMAC(const QString& AValue) override;
    QString TargetMAC() override { return FTargetMAC; }
    void SetStateChannels(const TStatesChannels& AValue) override;
    TStatesChannels StateChannels() override { return FStateChannels; }
    void SetOutputs(const TOrbinOutputs& AValue) override;
    TOrbinOutputs Outputs() override { return FOutputs; }
    void SetStateEnables(const TOrbinStatesEnables& AValue) override;
    TOrbinStatesEnables StateEnables() override { return FStateEnables; }
    TOrbinDevTypes TargetDevTypes() override { return TargetDeviceTypes(); }
    bool SendOnlyChanges() override { return (FOptions & 1u) != 0; }
    void SetSendOnlyChanges(bool AValue) override;
    void SetQuillexZone(const QString& AValue) override;
    QString QuillexZone() override { return FQuillexZone; }
    void SetSubmaster(std::uint32_t AValue) override;
    std::uint32_t Submaster() override { return FSubmaster; }
    void SetSceneOffset(std::uint32_t AValue) override;
    std::uint32_t SceneOffset() override { return FSceneOffset; }
    void SetMax(float AValue) override;
    float Max() override { return FMax; }
    void SetMin(float AValue) override;
    float Min() override { return FMin; }
    void UpdateInfo(const QString& ATargetMAC, const TStatesChannels& AStates, float AMin,
                    float AMax, std::uint32_t ASceneOffset, std::uint32_t ASubmaster,
                    bool ASendOnlyChanges, const QString& AZone, const TOrbinOutputs& AOutputs,
                    const TOrbinStatesEnables& AEnables) override;

    // Every option bit as the device reported it (bit 0: send only the changes on states).
    std::uint32_t Options() const { return FOptions; }

    // The model's registration record (each model copies its own).
    void GetDevInfo(TDevInfo& AInfo) const override = 0;
    std::type_index DeviceClass() const override { return std::type_index(typeid(*this)); }
    virtual void RegisterMsgHandlers() {}
    void RegisterOSCHandlers() override;
    // The device types the controller may target.
    virtual TOrbinDevTypes TargetDeviceTypes() const = 0;
    // Asks for the whole configuration, then registers as the device's listener.
    void RegisterListener() override;

    // The 17 messages of the configuration, in the order they go out.
    std::vector<IntfPtr<IOSCMethod>> ConfigurationMethods() const;
    // Sends the configuration as one bundle (nothing while an update is under way).
    void SendAll();
    // Sends the eight requests together ("/state*/get" asks for every state).
    void RequestAll();

    // Texts longer than this that the device reports are ignored.
    static constexpr int MaxReportedText = 255;

protected:
    void AfterConstructionSafe() override;
    // The instance's description (each model its own).
    virtual QString InstanceDescription() const = 0;

    std::uint32_t FOptions = 0;
    TStatesChannels FStateChannels{};
    TOrbinOutputs FOutputs{};
    TOrbinStatesEnables FStateEnables{};
    QString FQuillexZone;
    QString FTargetMAC;
    std::uint32_t FSceneOffset = 0;
    std::uint32_t FSubmaster = 1;
    float FMax = 0.0f;
    float FMin = 0.0f;

private:
    // Adds a handler of AFootprint: AApply stores what the device reported (true when the
    // report was taken), then msgOrbinChanged is posted; an exception stops at the handler.
    void AddReport(const TOSCMethodFootprint& AFootprint,
                   std::function<bool(IOSCMethod* AMethod)> AApply);
    void NotifyOrbinChanged();
    bool StateReported(IOSCMethod* AMethod);
};

class TOrbin1 : public TOrbinBase {
public:
    static constexpr TOTDeviceType DevType = 11;
    void GetDevInfo(TDevInfo& AInfo) const override;
    TOrbinDevTypes TargetDeviceTypes() const override;

protected:
    QString InstanceDescription() const override;
};

class TLisk5N : public TOrbinBase {
public:
    static constexpr TOTDeviceType DevType = 30;
    void GetDevInfo(TDevInfo& AInfo) const override;
    TOrbinDevTypes TargetDeviceTypes() const override;

protected:
    QString InstanceDescription() const override;
};

// Binds the constructors and the stored-class creators of Orbin-1 and Lisk-5N to their
// registration records. Called by the device models' start-up.
void InitializeOrbinModels();

} // namespace korvel
