// TPreset and TPreseteable: a device's preset bank. Reached through CreatePreseteable.
//
// The bank is a part of the device model that aggregates it (its controller). It registers on
// the device's message server: a connected device that is not sending its local presets is
// asked for its preset names, its executing preset and its start-up preset; the device's
// password flags lock storing (bit 6).
//
// A retrieve writes its preset only from the device's answer to its own request, and only while
// that preset is still the one here; a preset that was not read keeps what it held, and the
// operator is told which presets were not read (a retrieve of all of them, once at its end).
#pragma once

#include "devcomm/Intf.OT.Presets.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace korvel {

class TPreseteable;

class TPreset : public TIaAObject, public virtual IPreset {
    KORVEL_INTERFACES(TIaAObject, IPreset)
public:
    TPreset(TPreseteable* APreseteable, int AIndex, const QString& AName);

    // Interfaces the preset lacks are asked of its preset instance.
    HResult QueryInterface(const TGUID& iid, void** obj) override;

    // IPreset
    void SetName(const QString& Value) override;
    QString Name() override { return FName; }
    int PresetIndex() override { return FPresetIndex; }
    IInterface* PresetInstance() override { return FPresetInstance; }
    void SetPresetInstance(IInterface* Value) override;
    IntfPtr<IXMLNode> PresetInfo() override;
    void SetPresetInfo(IXMLNode* Value) override;
    void StorePresetInfo() override;
    void ApplyPresetInfo() override;
    void UpgradePresetInfo(const TVersion& AVersion) override;

    // The packed state (empty when the preset holds nothing).
    const QByteArray& ZippedStream() const { return FZippedStream; }
    // Applies the stored state as data of AVersion.
    void ApplyPresetInfoAs(const TVersion& AVersion);
    // The bank forgets its presets before it goes.
    void ForgetPreseteable() { FPreseteable = nullptr; }

private:
    TPreseteable* FPreseteable; // not counted
    int FPresetIndex;
    QString FName;
    IInterface* FPresetInstance = nullptr; // not counted
    QByteArray FZippedStream;
};

class TPreseteable : public TIaAObject, public virtual IPreseteable, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IPreseteable, IXMLPersist)
public:
    TPreseteable(IInterface* AController, int ANPresets, IntfPtr<IMsgServer> AMsgServer);

    // IPreseteable
    void SetLiveMode(bool Value) override { SetLiveAndEditPreset(Value, FEditingPreset); }
    bool LiveMode() override { return FLiveMode; }
    void SetEditPreset(int Value) override { SetLiveAndEditPreset(FLiveMode, Value); }
    int EditPreset() override { return FEditingPreset; }
    IntfPtr<IMsgServer> MsgServer() override { return FMsgServer; }
    int PresetsCount() override { return FNPresets; }
    IntfPtr<IPreset> getPresets(int Index) override;
    IntfPtr<IPreset> PresetLive() override { return FPresetLive; }
    IntfPtr<IPreset> PresetEdit() override { return getPresets(FEditingPreset); }
    int PresetExecuting() override { return FPresetExecuting; }
    IntfPtr<IPreset> PresetCurrent() override;
    bool IsStoreLocked() override { return FIsStoreLocked; }
    double TimeTagVirtual() override { return FTimeTagVirtual; }
    void SetTimeTagVirtual(double Value) override;
    bool Synchronized() override;
    int OnStartPreset() override { return FOnStartPreset; }
    void SetOnStartPreset(int Value) override;
    void SetLiveAndEditPreset(bool ALiveMode, int APreset) override;
    void UpdateTimeTag() override;
    void ExecutePreset(int APreset) override;
    void LiveStorePreset(int APreset) override;
    void LivePush() override;
    void LivePop() override;
    bool PresetRetrieving() override { return FPresetRetrieving; }
    void PresetRetrieve() override;
    void PresetRetrieveAllFromDevice() override;
    void PresetDownload() override;
    void PresetDownloadAllToDevice() override;

    // IXMLPersist: "TimeStamp" and the numbered presets under "Presets".
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

    // The device reports the preset it executes.
    void SetPresetExecuting(int Value);
    // A preset's state was captured: takes the device's time stamp and announces it.
    void StorePreset();
    // A preset was renamed.
    void PresetNameChanged(TPreset* APreset);
    // The device model that aggregates the bank, when it is a device.
    IntfPtr<IDevice> Device();

    // Open while a preset captures or applies its object's state. The object is often the
    // device model that aggregates this bank: the bank is no part of its own presets' state.
    class TPresetIO {
    public:
        explicit TPresetIO(TPreseteable* ABank) : FBank(ABank) {
            if (FBank) ++FBank->FPresetIO;
        }
        ~TPresetIO() {
            if (FBank) --FBank->FPresetIO;
        }
        TPresetIO(const TPresetIO&) = delete;
        TPresetIO& operator=(const TPresetIO&) = delete;

    private:
        TPreseteable* FBank;
    };

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    // Requests to the device; empty here, the OSC bank sends them.
    virtual void RequestOnStartPreset() {}
    virtual void RequestPresetNames() {}
    virtual void RequestExecutingPreset() {}
    // A retrieve's pause is over: waits, processing messages, for the rest of the device's answer
    // to the retrieve's request when the bank knows one is to come; false when the device's
    // contents did not come (the preset then keeps what it held). Here nothing is asked of a
    // device: true.
    virtual bool AwaitPresetContents() { return true; }

    // Sends one preset message from the bank.
    void Notify(const TGUID& AType, std::initializer_list<void*> AParams = {});
    // Retrieves the current preset: true when it was read, false when it keeps what it held.
    bool RetrieveCurrentPreset();
    // Tells the operator that the device did not send APresets (all the presets it was asked for
    // when AAll).
    void TellPresetsNotRead(const std::vector<IntfPtr<IPreset>>& APresets, bool AAll);
    // The pause of a retrieve, in which the device's answer arrives, in the device's times.
    static constexpr int RetrievePauseMs = 250;
    // AMs of the device's times as this bank pauses them.
    static int ScaledPauseMs(int AMs);
    // Pauses while processing messages, on the clock.
    static void Pause(int AMs);
    // Waits, processing messages, until ADone holds (when given) or AMs have passed on the clock.
    static void WaitOnClock(const std::function<bool()>& ADone, int AMs);

    int FNPresets;
    int FEditingPreset = 0;
    bool FLiveMode = false;
    IntfPtr<IMsgServer> FMsgServer;
    std::vector<IntfPtr<TPreset>> FPresets;
    IntfPtr<TPreset> FPresetLive;
    int FPresetExecuting = 0;
    bool FPresetRetrieving = false;
    bool FTransferringAll = false; // retrieving or downloading all the presets
    double FTimeTagVirtual = 0;
    bool FIsStoreLocked = false;
    int FOnStartPreset = -1;
    int FPresetIO = 0;
};

} // namespace korvel
