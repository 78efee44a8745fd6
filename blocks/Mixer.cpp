#include "blocks/Mixer.h"

#include "foundation/SafeCall.h"
#include "foundation/XML.Persist.h"

#include <QCoreApplication>

namespace korvel {

namespace {

// The first load parameter, when present, is the stored version. When there are no parameters the
// result is null, and the caller then reads the newer layout.
const TVersion* VersionOf(const TXMLParams& AParams) {
    return AParams.empty() ? nullptr : static_cast<const TVersion*>(AParams[0]);
}

// A null node counts as missing, so a chain of lookups throws at its first gap instead of
// dereferencing null.
IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode ? ANode->Attribute(AName) : IntfPtr<IXMLAttribute>();
    if (!a)
        throw EBlocksException(
            QStringLiteral("Malformed mixer data: \"%1\" is missing").arg(AName));
    return a;
}

IntfPtr<IXMLNode> NeedChild(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLNode> c = ANode ? ANode->Child(AName) : IntfPtr<IXMLNode>();
    if (!c)
        throw EBlocksException(
            QStringLiteral("Malformed mixer data: \"%1\" is missing").arg(AName));
    return c;
}

// Refuses negative counts and any count above MaxStoredChannels. For example, an Inputs value of
// -1 throws before any row is read.
int NeedSize(IXMLNode* ANode, const QString& AName) {
    const int n = NeedAttribute(ANode, AName)->AsInt();
    if (n < 0 || n > MaxStoredChannels)
        throw EBlocksException(QStringLiteral("Malformed mixer data: %1 %2 (at most %3)")
                                   .arg(n)
                                   .arg(AName)
                                   .arg(MaxStoredChannels));
    return n;
}

// The old layout names row 3 "Output3", and the newer layout names it "Gains3".
QString RowName(bool AOld, int AOutput) {
    return (AOld ? QStringLiteral("Output%1") : QStringLiteral("Gains%1")).arg(AOutput);
}
QString CellName(bool AOld, int AInput) {
    return (AOld ? QStringLiteral("Input%1") : QStringLiteral("Gain%1")).arg(AInput);
}

// The cross-point elements of a stored row, one per input; refused when one is missing.
std::vector<IntfPtr<IXMLNode>> RowCells(IXMLNode* ARow, int AInputs, bool AOld) {
    std::vector<IntfPtr<IXMLNode>> cells;
    // With zero inputs the loop never runs, so the row is empty and nothing is looked up.
    for (int i = 0; i < AInputs; ++i)
        cells.push_back(NeedChild(ARow, CellName(AOld, i)));
    return cells;
}

} // namespace

// FServer is initialised before the body runs because the instance is created with FServer.get().
// FBlock exists before SetNInputs/SetNOutputs so that its pin counts follow them. SetNInputs(1)
// makes no gain while there are no rows. SetNOutputs(1) then adds one row of one gain. Both calls
// post a size message and mark the instance modified.
TMixer::TMixer(const TCreateRec& AVQCreators, std::function<IntfPtr<IGain>()> AGainCreator)
    : FGainsCreator(std::move(AGainCreator)), FServer(AVQCreators.CreateMsgServer()) {
    FForm = AVQCreators.CreateForm(this, BoundFormClass<TMixer>()).get();
    FInstance = AVQCreators.CreateInstance(this, FServer.get()).get();
    FInstance->SetInstanceTypeName(QStringLiteral("Mixer"));
    FInstance->SetInstanceDescription(QStringLiteral("N by M Channels Mixer"));
    FBlock = AVQCreators.CreateBlock(this).get();
    FBlock->SetNInputs(1);
    FBlock->SetNOutputs(1);
    SetNInputs(1);
    SetNOutputs(1);
    // The master is created last, with the cell (-1, -1), so its changes are reported with output
    // and input -1.
    FMaster = NewGain(-1, -1);
    FMaster->SetCanInvert(false);
}

// Each gain's callback captures this, so callbacks are cleared before destruction. A gain still
// referenced elsewhere then cannot call into a destroyed mixer.
void TMixer::BeforeDestruction() {
    if (FMaster) FMaster->SetOnChanged(nullptr);
    for (auto& row : FGains)
        for (auto& g : row)
            g->SetOnChanged(nullptr);
    TIaAObject::BeforeDestruction();
}

// The aggregate parts answer for their interfaces only once they exist. All other interfaces go to
// the mixer's own table, then to the base class.
bool TMixer::FindOwnInterface(const TGUID& iid, void** obj) {
    if (iid == IInstance::IID && FInstance) {
        *obj = static_cast<IInstance*>(FInstance);
        return true;
    }
    if (iid == IInstBlock::IID && FBlock) {
        *obj = static_cast<IInstBlock*>(FBlock);
        return true;
    }
    if (iid == IInstForm::IID && FForm) {
        *obj = static_cast<IInstForm*>(FForm);
        return true;
    }
    return IntfTable<TMixer, IChanneledInstance, IMixer, IXMLPersist>::Find(this, iid, obj) ||
           TIaAObject::FindOwnInterface(iid, obj);
}

// Uses the injected creator when one is given, otherwise CreateGain. The cell is fixed in the
// callback, so a gain must stay at that cell for as long as it lives.
IntfPtr<IGain> TMixer::NewGain(int AOutput, int AInput) {
    IntfPtr<IGain> g = FGainsCreator ? FGainsCreator() : CreateGain();
    g->SetOnChanged([this, AOutput, AInput](IGain* AGain) { GainChanged(AGain, AOutput, AInput); });
    return g;
}

// Without a server the message is dropped silently.
void TMixer::Post(const TGUID& AType, std::initializer_list<void*> AParams) {
    if (FServer) FServer->NotifyMsg(TMsgOwner(this), AType, AParams);
}

void TMixer::MarkModified() {
    if (FInstance) FInstance->SetModified(true);
}

// Negative counts clamp to 0, and an unchanged count returns without a message or a modified flag.
// Each row shrinks or grows at its end. A removed gain loses its callback first.
void TMixer::SetNInputs(int Value) {
    Value = std::max(Value, 0);
    if (Value == FNInputs) return;
    for (std::size_t o = 0; o < FGains.size(); ++o) {
        auto& row = FGains[o];
        while (static_cast<int>(row.size()) > Value) {
            row.back()->SetOnChanged(nullptr);
            row.pop_back();
        }
        while (static_cast<int>(row.size()) < Value)
            row.push_back(NewGain(static_cast<int>(o), static_cast<int>(row.size())));
    }
    FNInputs = Value;
    if (FBlock) FBlock->SetNInputs(Value);
    IMixer* self = this;
    Post(msgMixerSizeChanged, {&self});
    MarkModified();
}

// Rows are removed or added at the end. Each new row gets FNInputs gains that carry the row's
// index, which is FGains.size() before the push.
void TMixer::SetNOutputs(int Value) {
    Value = std::max(Value, 0);
    if (Value == FNOutputs) return;
    while (static_cast<int>(FGains.size()) > Value) {
        for (auto& g : FGains.back())
            g->SetOnChanged(nullptr);
        FGains.pop_back();
    }
    while (static_cast<int>(FGains.size()) < Value) {
        std::vector<IntfPtr<IGain>> row;
        for (int i = 0; i < FNInputs; ++i)
            row.push_back(NewGain(static_cast<int>(FGains.size()), i));
        FGains.push_back(std::move(row));
    }
    FNOutputs = Value;
    if (FBlock) FBlock->SetNOutputs(Value);
    IMixer* self = this;
    Post(msgMixerSizeChanged, {&self});
    MarkModified();
}

void TMixer::SetHasMaster(bool Value) {
    if (Value == FHaveMaster) return;
    FHaveMaster = Value;
    IMixer* self = this;
    Post(msgMixerHasMasterChanged, {&self});
    MarkModified();
}

void TMixer::SetStereoMode(TStereoMode Value) {
    // smDual is refused without notice. Only a real change of mode posts a message.
    if (Value == smDual || Value == FMode) return;
    FMode = Value;
    IMixer* self = this;
    Post(msgMixerStereoModeChanged, {&self});
    MarkModified();
}

// Throws on any index outside the current matrix. Callers pass 0-based indexes.
IntfPtr<IGain> TMixer::getOutputChannels(int AOutput, int AInput) {
    if (AOutput < 0 || AOutput >= FNOutputs || AInput < 0 || AInput >= FNInputs)
        throw EBlocksException(QStringLiteral("Argument out of range"));
    return FGains[static_cast<std::size_t>(AOutput)][static_cast<std::size_t>(AInput)];
}

// Checks that the gain still sits at the cell it was created for. A callback from a gain that has
// been removed, or from a stale position, is dropped.
void TMixer::GainChanged(IGain* AGain, int AOutput, int AInput) {
    // The cell is known from the gain's place: no search through the whole matrix for each
    // change (a received packet may change thousands).
    int output = -1, input = -1;
    if (AGain != FMaster.get()) {
        if (AOutput < 0 || AInput < 0 || AOutput >= static_cast<int>(FGains.size())) return;
        const auto& row = FGains[static_cast<std::size_t>(AOutput)];
        if (AInput >= static_cast<int>(row.size()) ||
            row[static_cast<std::size_t>(AInput)].get() != AGain)
            return;
        output = AOutput;
        input = AInput;
    }
    // The message carries the addresses of locals. They are valid only while Post runs.
    IMixer* self = this;
    Post(msgMixerGainChanged, {&self, &AGain, &output, &input});
    MarkModified();
}

// Only output rows are stored. Each cell is written under the newer name "Gain%1".
void TMixer::SaveChannelToXML(IXMLNode* ANode, int AChIndex, TChannelType AChType) {
    if (AChType != ctOutput) return;
    for (int i = 0; i < FNInputs; ++i) {
        IntfPtr<IIaAObject> gain;
        if (Supports<IIaAObject>(getOutputChannels(AChIndex, i), gain))
            SaveObjectToXML(ANode->AddChild(CellName(false, i)).get(), gain.get());
    }
}

// ACells must hold at least FNInputs entries. They are loaded into row AOutput in input order.
void TMixer::LoadRow(const std::vector<IntfPtr<IXMLNode>>& ACells, int AOutput,
                     const TXMLParams& AParams) {
    for (int i = 0; i < FNInputs; ++i)
        LoadGain(ACells[static_cast<std::size_t>(i)].get(), getOutputChannels(AOutput, i), AParams);
}

// Loads one stored output row into the existing matrix. The row must already be in range, and the
// cell names follow the row's stored version.
void TMixer::LoadChannelFromXML(IXMLNode* ANode, int AChIndex, const TVersion& AVersion,
                                TChannelType AChType) {
    if (AChType != ctOutput) return;
    if (AChIndex < 0 || AChIndex >= FNOutputs)
        throw EBlocksException(QStringLiteral("Argument out of range"));
    // A row of a mixer without inputs is empty: loading it loads nothing.
    TVersion version = AVersion;
    const TXMLParams params{&version};
    const std::vector<IntfPtr<IXMLNode>> cells =
        RowCells(ANode, FNInputs, IsVersionLower(AVersion, QStringLiteral("2.0.0.1")));
    // Every cell of the row is checked before LoadRow touches any gain.
    CheckGainNodes(cells, params, FGainsCreator);
    LoadRow(cells, AChIndex, params);
}

// Writes the mode and sizes as attributes, then one row child per output under "Gains". The master
// is written only when the mixer has one.
void TMixer::SaveToXML(IXMLNode* ANode) {
    ANode->AddAttribute(QStringLiteral("StereoMode"))->SetAsInt(static_cast<int>(FMode));
    ANode->AddAttribute(QStringLiteral("Inputs"))->SetAsInt(FNInputs);
    ANode->AddAttribute(QStringLiteral("Outputs"))->SetAsInt(FNOutputs);
    IntfPtr<IXMLNode> gains = ANode->AddChild(QStringLiteral("Gains"));
    for (int o = 0; o < FNOutputs; ++o)
        SaveChannelToXML(gains->AddChild(RowName(false, o)).get(), o, ctOutput);
    IntfPtr<IIaAObject> master;
    if (FHaveMaster && Supports<IIaAObject>(FMaster, master))
        SaveObjectToXML(gains->AddChild(QStringLiteral("GainMaster")).get(), master.get());
}

// Without a version, the newer layout is read. In the old layout the rows sit directly under
// ANode, and the master is "gainMasters/gainMaster0".
void TMixer::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    const TVersion* version = VersionOf(AParams);
    const bool old = version && IsVersionLower(*version, QStringLiteral("2.0.0.1"));
    // The whole shape is checked before anything changes.
    const int mode =
        NeedAttribute(ANode, old ? QStringLiteral("Mode") : QStringLiteral("StereoMode"))->AsInt();
    const int inputs = NeedSize(ANode, old ? QStringLiteral("NInputs") : QStringLiteral("Inputs"));
    const int outputs =
        NeedSize(ANode, old ? QStringLiteral("NOutputs") : QStringLiteral("Outputs"));
    IntfPtr<IXMLNode> gains =
        old ? IntfPtr<IXMLNode>(ANode) : NeedChild(ANode, QStringLiteral("Gains"));
    std::vector<std::vector<IntfPtr<IXMLNode>>> rows;
    std::vector<IntfPtr<IXMLNode>> cells;
    // Collects every row and also flattens them for a single check. Two inputs and three outputs
    // need Gains0 to Gains2, each holding Gain0 and Gain1, which gives 6 cells plus the master
    // slot.
    for (int o = 0; o < outputs; ++o) {
        rows.push_back(RowCells(NeedChild(gains.get(), RowName(old, o)).get(), inputs, old));
        cells.insert(cells.end(), rows.back().begin(), rows.back().end());
    }
    IntfPtr<IXMLNode> masterNode;
    if (old) {
        if (IntfPtr<IXMLNode> masters = ANode->Child(QStringLiteral("gainMasters")))
            masterNode = masters->Child(QStringLiteral("gainMaster0"));
    } else {
        masterNode = gains->Child(QStringLiteral("GainMaster"));
    }
    if (!FHaveMaster) masterNode.reset(); // not read, so not checked
    // The master's slot is appended, possibly empty, so one CheckGainNodes call covers the whole
    // load.
    cells.push_back(masterNode);
    CheckGainNodes(cells, AParams, FGainsCreator);

    // Any stored mode other than mono or stereo is ignored, and the current mode is kept.
    if (mode == smMono || mode == smStereo) FMode = static_cast<TStereoMode>(mode);
    // The matrix is resized to the stored shape, so each row below has a gain for every cell it
    // loads.
    SetNInputs(inputs);
    SetNOutputs(outputs);
    for (int o = 0; o < outputs; ++o)
        LoadRow(rows[static_cast<std::size_t>(o)], o, AParams);
    LoadGain(masterNode.get(), FMaster, AParams);
}

// Wraps a new TMixer as an IMixer, passing the gain creator through.
std::function<IntfPtr<IMixer>(const TCreateRec&, std::function<IntfPtr<IGain>()>)> CreateMixer =
    [](const TCreateRec& AVQCreators, std::function<IntfPtr<IGain>()> AGainCreator) {
        return IntfPtr<IMixer>(TIaAObject::Create<TMixer>(AVQCreators, std::move(AGainCreator)));
    };

// The registry's constructor ignores the node and builds a mixer with the default creators and
// plain gains.
void RegisterMixerClass() {
    RegisterXMLConstructor(XMLClassOf<TMixer>(), [](IXMLNode*, IntfPtr<IInterface>& AObject) {
        IntfPtr<IMixer> mixer = CreateMixer(DefaultVQCreators(), [] { return CreateGain(); });
        Supports<IInterface>(mixer.get(), AObject);
    });
}

namespace {
// Registration at start-up runs inside GuardedCall under the name "RegisterMixerClass".
void RegisterMixerAtStartUp() {
    GuardedCall("RegisterMixerClass", [] { RegisterMixerClass(); });
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(RegisterMixerAtStartUp)

} // namespace korvel
