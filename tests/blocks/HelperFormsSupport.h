// Fixtures of the device helper form tests: a device model as the processor forms see one (an
// OSC device form block with a preset bank over OSC, whose instance is the bank's preset
// instance, that copies itself and keeps one level), its Ethernet interface on loopback to the
// simulated device, and an operator who answers the forms' message boxes.
#pragma once

#include "blocks/OSCDeviceFormBlock.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "osc/OSC.UDP.h"
#include "tests/devcomm/DeviceTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>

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
            AServer->AllowTx(false);
            Level = m->Parameter(0)->AsInt();
            AServer->AllowTx(true);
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
    struct TRestore {
        _CreateInst Saved = CreateInstance;
        ~TRestore() { CreateInstance = Saved; }
    } restore;
    CreateInstance = [](IInterface* AOwner, IMsgServer* AServer) {
        return CreatePresetInstance(AOwner, AServer, AServer);
    };
    return TIaAObject::Create<THelperModel>(AType);
}

// The device's Ethernet interface, reaching the simulated device on 127.0.0.1:APort. Its
// automatic address is 127.0.0.1/8 (enabled), its manual one 10.0.0.5/24.
class TSimEthernetIntf : public TOTIntf_Ethernet {
public:
    TSimEthernetIntf(IDevice* AOwner, quint16 APort)
        : TOTIntf_Ethernet(AOwner),
          FMedia(TIaAObject::Create<devtest::TNamedMedia>(QStringLiteral("Ethernet"))) {
        FOSCServer.As<IOSCServer_UDP>()->Configure(0, APort, QStringLiteral("127.0.0.1"));
        SetReceivedStrings(true);
        InitFromNetwork({{QStringLiteral("ip0"), QStringLiteral("127.0.0.1|255.0.0.0|1")},
                         {QStringLiteral("ip1"), QStringLiteral("10.0.0.5|255.255.255.0")},
                         {QStringLiteral("hard_addr"), QStringLiteral("00:1A:2B:3C:4D:5E")}});
    }

protected:
    bool DoCanReachDevice() override { return true; }
    IntfPtr<IOT_Media> DoMedia() override { return FMedia; }

private:
    IntfPtr<IOT_Media> FMedia;
};

// The operator at the forms' message boxes: answers each box that opens with the next answer
// given (Escape when none is left) and keeps the boxes' texts in order.
class TOperator {
public:
    enum TAnswer { Yes, No, Ok, Cancel, Escape };

    TOperator() {
        FPoll.setInterval(2);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Look(); });
        FPoll.start();
    }
    void Answer(std::initializer_list<TAnswer> AAnswers) {
        FAnswers.insert(FAnswers.end(), AAnswers.begin(), AAnswers.end());
    }
    // The texts of the boxes seen since the last call.
    QStringList Take() {
        QStringList r = Texts;
        Texts.clear();
        return r;
    }
    QStringList Texts;

private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == FLast || !box->isVisible()) return;
        FLast = box;
        Texts << box->text();
        const TAnswer a = FAnswers.empty() ? Escape : FAnswers.front();
        if (!FAnswers.empty()) FAnswers.pop_front();
        const QMessageBox::StandardButton button = a == Yes      ? QMessageBox::Yes
                                                   : a == No     ? QMessageBox::No
                                                   : a == Ok     ? QMessageBox::Ok
                                                   : a == Cancel ? QMessageBox::Cancel
                                                                 : QMessageBox::NoButton;
        if (button != QMessageBox::NoButton && box->button(button))
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    }

    QTimer FPoll;
    QPointer<QMessageBox> FLast;
    std::deque<TAnswer> FAnswers;
};

} // namespace korvel::helpertest
