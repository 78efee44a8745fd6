// A stored preset bank from hostile bytes: the document either loads or is refused; the bank
// takes what it can (each preset's state goes through the instance tree of the model, which
// builds only the child kinds it expects); whatever loaded saves, that save loads again (also
// its presets without information), and saving it once more gives the same bytes.
#include "blocks/VQ.Instance.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Preseteable.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

// A block with an instance and pins: the kind of child the model's tree expects.
class TFuzzBlock : public TIaAObject {
public:
    TFuzzBlock() : FServer(CreateMsgServer()) {
        CreateInstance(this, FServer.get());
        CreateBlock(this)->SetNInputs(2);
    }

private:
    IntfPtr<IMsgServer> FServer;
};

class TFuzzModel : public TIaAObject {
public:
    TFuzzModel() : FOwnerServer(CreateMsgServer()), FServer(CreateMsgServer()) {
        IntfPtr<IInstance> inst = CreatePresetInstance(this, FOwnerServer.get(), FServer.get());
        inst.As<IInstanceChildClasses>()->SetChildClasses({QStringLiteral("TFuzzBlock")});
        IntfPtr<IPreseteable> bank;
        CreatePreseteable(this, FOwnerServer.get(), 4, bank);
        Bank = dynamic_cast<TPreseteable*>(bank.get());
    }
    TPreseteable* Bank = nullptr;

private:
    IntfPtr<IMsgServer> FOwnerServer;
    IntfPtr<IMsgServer> FServer;
};

IntfPtr<TFuzzModel> NewModel() {
    static const bool registered = [] {
        RegisterXMLConstructor(XMLClassOf<TFuzzBlock>(), [](IXMLNode*, IntfPtr<IInterface>& AObj) {
            AObj = IntfPtr<IInterface>(TIaAObject::Create<TFuzzBlock>()->Identity());
        });
        return true;
    }();
    (void)registered;
    TDeviceTiming timing = Timing<TDeviceTiming>();
    timing.PresetPauseScalePercent = 0;
    SetTiming(timing);
    auto model = TIaAObject::Create<TFuzzModel>();
    for (int i = 0; i <= 4; ++i)
        model->Bank->getPresets(i)->SetPresetInstance(model->Identity());
    return model;
}

IntfPtr<IXMLNode> SaveBank(TPreseteable* ABank) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Presets"));
    ABank->SaveToXML(node.get());
    return node;
}

QByteArray Bytes(IXMLNode* ANode) {
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    ANode->SaveToStream(stream);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer stream(&input);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    auto model = NewModel();
    TVersion version = ProgramVersion();
    bool refused = false;
    try {
        model->Bank->LoadFromXML(node.get(), TXMLParams{&version});
    } catch (const Exception&) {
        // Refused preset data (a malformed instance node); the bank stays usable.
        refused = true;
    }
    IntfPtr<IXMLNode> saved = SaveBank(model->Bank);
    auto copy = NewModel();
    // What this program wrote, it reads as the original read it.
    try {
        copy->Bank->LoadFromXML(saved.get(), TXMLParams{&version});
    } catch (const Exception&) {
        if (!refused) std::abort();
    }
    if (Bytes(SaveBank(copy->Bank).get()) != Bytes(saved.get())) std::abort();
    return 0;
}
