// TQuillexCommon: the common base of the Quillex audio-over-IP senders and receivers. The
// model wraps one OSC device and mirrors a few of its settings: source, zone, the source's
// stand-alone flag, priority and channel. A setter that changes a value sends it to the
// device and posts msgQuillexChanged; a value the device reports is applied with sending held
// on the endpoint that heard it, so it is not echoed.
//
// Once the device is connected the model registers as its listener ("/osc/add" 0), and after
// the listener gap asks for the priority ("/priority/-1/get"); on disconnection it sends
// "/osc/del" 0.
//
// Firmware below 1.0.2 (not 0.x) reads the update's Status as an integer: the model rewrites
// that argument's bytes as it goes out. Firmware 1.0.0 and 1.0.1 need a manual reboot during
// an update: the operator is warned and may stop the update.
//
// GUI thread only.
#pragma once

#include "blocks/OSCDeviceFormBlock.h"

#include <cstdint>

namespace korvel {

// Posted by the models on their instance's server when a value changed; one parameter: the
// instance (IInstance*).
inline constexpr TGUID msgQuillexChanged = TGUID::parse("{0000000C-0000-0001-0000-000000000000}");

class IQuillexCommon : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{6C1E7B52-3A08-4F6D-9B21-84D5E0C3A711}");
    virtual void SetSource(std::uint32_t AValue) = 0;
    virtual std::uint32_t Source() = 0;
    virtual void SetZone(std::uint32_t AValue) = 0;
    virtual std::uint32_t Zone() = 0;
    virtual void SetSourceStandAlone(bool AValue) = 0;
    virtual bool SourceStandAlone() = 0;
    // Negative values are ignored.
    virtual void SetPriority(std::int32_t AValue) = 0;
    virtual std::uint32_t Priority() = 0;
    virtual void SetChannel(std::uint32_t AValue) = 0;
    virtual std::uint32_t Channel() = 0;
};

// The Quillex vocabulary common to every model.
extern const TOSCMethodFootprint QXFootprint_Source;           // "/qx/*/source" i
extern const TOSCMethodFootprint QXFootprint_Channel;          // "/qx/*/channel" i
extern const TOSCMethodFootprint QXFootprint_SourceStandAlone; // "/qx/*/source/standalone" T
extern const TOSCMethodFootprint QXFootprint_Zone;             // "/qx/*/zone" i
extern const TOSCMethodFootprint QXFootprint_PrioritySet;      // "/priority/*/set" is
extern const TOSCMethodFootprint QXFootprint_PriorityGet;      // "/priority/*/get"

// The manual-reboot warning text.
extern const char* const SQuillexManualReboot;

// Applies the update's Status fix to AMethod for a device of firmware AVApp (the
// OnOSCBeforeSend step of the models).
void QuillexUpdateStatusFix(const QString& AVApp, IOSCMethod* AMethod);

class TQuillexCommon : public TOSCDeviceFormBlock, public virtual IQuillexCommon {
    KORVEL_INTERFACES(TOSCDeviceFormBlock, IQuillexCommon)
public:
    explicit TQuillexCommon(const TFormClass& AForm = {});

    // IQuillexCommon
    void SetSource(std::uint32_t AValue) override;
    std::uint32_t Source() override { return FSource; }
    void SetZone(std::uint32_t AValue) override;
    std::uint32_t Zone() override { return FZone; }
    void SetSourceStandAlone(bool AValue) override;
    bool SourceStandAlone() override { return FSourceStandAlone; }
    void SetPriority(std::int32_t AValue) override;
    std::uint32_t Priority() override { return FPriority; }
    void SetChannel(std::uint32_t AValue) override;
    std::uint32_t Channel() override { return FChannel; }

    // The model's registration record (each model copies its own).
    void GetDevInfo(TDevInfo& AInfo) const override;
    std::type_index DeviceClass() const override { return std::type_index(typeid(*this)); }
    void RegisterOSCHandlers() override;
    virtual void RegisterMsgHandlers();
    virtual void RequestPriority();
    virtual void SendSource();
    virtual void SendChannel();
    virtual void SendPriority();
    virtual void SendSourceStandAlone();
    virtual void SendZone();
    // Posts msgQuillexChanged.
    void NotifyChanged() override;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void ListenerRegistered() override { RequestPriority(); }

    // Sends AMethods to the device (one message, or one bundle of several), then notifies.
    void SendAndNotify(const TOSCMethodArray& AMethods);
    // Adds a handler of AFootprint that runs AApply with sending held on the endpoint that
    // heard the message; an exception of AApply stops at the handler.
    void AddHandler(const TOSCMethodFootprint& AFootprint,
                    std::function<void(IOSCMethod* AMethod)> AApply);
    // The message server of the model's instance (the device's).
    IMsgServer* Server() const;

    std::uint32_t FSource = 0;
    std::uint32_t FZone = 0;
    bool FSourceStandAlone = false;
    std::uint32_t FPriority = 0;
    std::uint32_t FChannel = 0;

private:
    void InstallUpdateFix();
    void UpdateBegin(TMsgParams AParams);
    IntfPtr<IOSCServer> FFixedServer; // the server whose OnOSCBeforeSend is the model's
};

// Reads argument AIndex of a received method: nothing when it is missing.
IOSCParameter* QuillexArgument(IOSCMethod* AMethod, int AIndex = 0);

} // namespace korvel
