// The device model of the helper form tests and of their paste fuzz target, as the processor
// forms see one: an OSC device form block with a preset bank over OSC, whose instance is the
// bank's preset instance, that copies itself (IXMLEdit) and keeps one level.
#pragma once

#include "blocks/OSCDeviceFormBlock.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "foundation/ScopeExit.h"

namespace korvel::helpertest {

inline const TOSCMethodFootprint FpLevel = {"/sim/level", "i", {}, {}, "Level", {}, {}, {}, {}};

class THelperModel : public TOSCDeviceFormBlock, public virtual IXMLEdit {
    KORVEL_INTERFACES(TOSCDeviceFormBlock, IXMLEdit, IXMLPersist)
public:
    static constexpr int PresetCount = 4;

    explicit THelperModel(TOTDeviceType AType)
        : TOSCDeviceFormBlock(nullptr, static_cast<IInstForm*>(nullptr)), FType(AType) {}

    // The model's state: a level the device hears as "/sim/level" with each download.
    int Level = 0;
    IPreseteable* Bank = nullptr; // a part of the model

    void GetDevInfo(TDevInfo& AInfo) const override {
        DefaultDevInfo(AInfo);
        AInfo.DevType = FType;
        AInfo.Name = QStringLiteral("Helper");
    }
    void SaveToXML(IXMLNode* ANode) override {
        ANode->AddAttribute(QStringLiteral("Level"))->SetAsInt(Level);
    }
    // A level that is not a number is refused.
    void LoadFromXML(IXMLNode* ANode, const TXMLParams&) override {
        IntfPtr<IXMLAttribute> a = ANode->Attribute(QStringLiteral("Level"));
        if (!a) return;
        bool ok = false;
        const int v = a->AsStr().toInt(&ok);
        if (!ok) throw Exception(QStringLiteral("Level is not a number"));
        Level = v;
    }
    TClipboardFormat ClipboardFormat() override {
        return RegisterClipboardFormat(QStringLiteral("HelperModelPreset"));
    }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override {
        return Clipboard()->RegisterFormat(AName);
    }

protected:
    void RegisterOSCHandlers() override {
        MethodReceiver()->AddOSCMethod(FpLevel, [this](IOSCServer* AServer, IOSCMethod* m) {
            // A report of the device's blocks: the bank hears of it first, as from the models.
            if (!SettleReportedPreset(Bank)) return;
            const TTxHold hold(AServer);
            Level = m->Parameter(0)->AsInt();
        });
    }
    void AfterConstructionSafe() override {
        TOSCDeviceFormBlock::AfterConstructionSafe();
        IntfPtr<IPreseteable> bank;
        CreateOSCPreseteable(static_cast<IXMLPersist*>(this), FDevice->GetMsgServer().get(),
                             PresetCount, bank);
        Bank = bank.get();
        for (int i = 0; i <= PresetCount; ++i)
            Bank->getPresets(i)->SetPresetInstance(Instance());
        // Unregistered by the base with the rest of the object's handlers.
        FDevice->GetMsgServer()->RegisterMsgHandler(
            msgPresetDownload,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                IntfPtr<IOSCMethod> m = CreateOSCMethod();
                m->FromFootprint(FpLevel);
                m->Parameter(0)->SetAsInt(Level);
                Device()->SendMethods({m});
            },
            TMsgOwner(this), nullptr);
    }

private:
    TOTDeviceType FType;
};

// A model whose instance is a preset instance, as a processor's creator record makes it.
inline IntfPtr<THelperModel> NewHelperModel(TOTDeviceType AType) {
    const TScopeExit restore("NewHelperModel",
                             [saved = CreateInstance] { CreateInstance = saved; });
    CreateInstance = [](IInterface* AOwner, IMsgServer* AServer) {
        return CreatePresetInstance(AOwner, AServer, AServer);
    };
    return TIaAObject::Create<THelperModel>(AType);
}

} // namespace korvel::helpertest
