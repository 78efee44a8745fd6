// The instance framework as blocks, device models and their forms see it: the instance tree
// (IInstance), the form holder (IInstForm), blocks and pins (IInstBlock, IPin), the messages
// of the framework, the creator record every block receives, and the routine variables
// through which the parts are made.
//
// Message parameters are addresses of values: instances as IInstance*, blocks as
// IInstBlock*, pins as IPin*, channel indexes as int, names as QString.
#pragma once

#include "foundation/Intf.Messages.h"
#include "foundation/Versioning.h"
#include "foundation/XML.Intf.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <typeindex>
#include <typeinfo>
#include <vector>

class QWidget;

namespace korvel {

class IInstance;
class IInstBlock;
class IInstForm;
class IPin;

// Messages of the instance framework (group 0).
inline constexpr TGUID msgInstChildAdded = TGUID::parse("{00000000-0000-0002-0000-000000000000}");
inline constexpr TGUID msgInstChildDeleted = TGUID::parse("{00000000-0000-0003-0000-000000000000}");
inline constexpr TGUID msgInstDestroying = TGUID::parse("{00000000-0000-0004-0000-000000000000}");
inline constexpr TGUID msgBlockPositionChanged =
    TGUID::parse("{00000000-0000-0005-0000-000000000000}");
inline constexpr TGUID msgFreqResponseChanged =
    TGUID::parse("{00000000-0000-0007-0000-000000000000}");
inline constexpr TGUID msgChannelNameChanged =
    TGUID::parse("{00000000-0000-0008-0000-000000000000}");
inline constexpr TGUID msgInstParentChanging =
    TGUID::parse("{00000000-0000-0009-0000-000000000000}");
inline constexpr TGUID msgInstUpdated = TGUID::parse("{00000000-0000-000C-0000-000000000000}");
inline constexpr TGUID msgInstModifiedChanged =
    TGUID::parse("{00000000-0000-000D-0000-000000000000}");
inline constexpr TGUID msgInstLockedChanged =
    TGUID::parse("{00000000-0000-000E-0000-000000000000}");
inline constexpr TGUID msgPinNameChanged = TGUID::parse("{00000000-0001-0000-0000-000000000000}");
// The name-changed message that devices share (see devcomm/Intf.OT.h).
inline constexpr TGUID msgInstNameChanged = TGUID::parse("{FFFFFFFF-0000-0001-0000-000000000000}");

class IInstance : public virtual IXMLPersist {
public:
    static constexpr TGUID IID = TGUID::parse("{14CB7AD1-9CC7-4805-A6FC-9DC8FC218F6A}");
    virtual QString Name() = 0;
    virtual void SetName(const QString& Value) = 0;
    virtual IntfPtr<IMsgServer> MsgServer() = 0;
    // Name + " #" + (InstanceNumber + 1).
    virtual QString NameHalf() = 0;
    // The ancestors' names joined with dots.
    virtual QString NameLong() = 0;
    virtual int InstanceNumber() = 0;
    virtual void SetInstanceNumber(int Value) = 0;
    virtual int ChildsCount() = 0;
    virtual IntfPtr<IInstance> getChilds(int Index) = 0;
    // Not counted: children never keep their parent alive.
    virtual IInstance* Parent() = 0;
    virtual void SetParent(IInstance* Value) = 0;
    virtual QString InstanceTypeName() = 0;
    virtual QString InstanceDescription() = 0;
    virtual void SetInstanceTypeName(const QString& Value) = 0;
    virtual void SetInstanceDescription(const QString& Value) = 0;
    virtual bool Modified() = 0;
    virtual void SetModified(bool Value) = 0;
    virtual bool IsLocked() = 0;
    virtual void SetIsLocked(bool Value) = 0;
    virtual bool CanDelete() = 0;
    virtual void SetCanDelete(bool Value) = 0;
    virtual bool IsStored() = 0;
    virtual void SetIsStored(bool Value) = 0;
    virtual bool AllowLoadName() = 0;
    virtual void SetAllowLoadName(bool Value) = 0;
    virtual void AddChild(IInstance* AChild) = 0;
    virtual bool DeleteChild(IInstance* AChild) = 0;
    virtual void Clear() = 0;
    virtual void RenumberChilds() = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

class IPresetInstance : public virtual IInstance {
public:
    static constexpr TGUID IID = TGUID::parse("{0A36C947-99EF-4E3D-B9A4-201ACE56643D}");
    virtual IMsgServer* OwnerMsgServer() = 0;
};

// The classes (their "Class" names) that a loaded file may create as new children of an
// instance. A file can name any registered class; an instance builds only the kinds of child
// its owner declared, and none unless it declared some.
class IInstanceChildClasses : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{6B0F2C1E-4D7A-4B8E-9E43-2F1C7A9D5E10}");
    virtual QStringList ChildClasses() = 0;
    virtual void SetChildClasses(const QStringList& Value) = 0;
};

// An editor form class: its C++ type and how to make one (without owner).
struct TFormClass {
    std::type_index Type = std::type_index(typeid(void));
    std::function<QWidget*()> Create;
    explicit operator bool() const { return static_cast<bool>(Create); }
};
template <class T> TFormClass FormClassOf() {
    return TFormClass{std::type_index(typeid(T)), [] { return static_cast<QWidget*>(new T()); }};
}

// Which editor form each block and device model class gets. The form units are bound to their
// classes once, when the devices are initialised (BindModelForms); a block or model asks for
// its own class's form when it is made and hands it to CreateForm. A class whose form is not
// bound (in a program that never initialises the devices) gets an empty form class: its form
// holder makes no form, and a model with an empty class has no form holder.
void BindFormClass(std::type_index AModelClass, TFormClass AFormClass);
TFormClass BoundFormClass(std::type_index AModelClass);
template <class TModel, class TForm> void BindFormClass() {
    BindFormClass(std::type_index(typeid(TModel)), FormClassOf<TForm>());
}
template <class TModel> TFormClass BoundFormClass() {
    return BoundFormClass(std::type_index(typeid(TModel)));
}

class IInstForm : public virtual IXMLPersist {
public:
    static constexpr TGUID IID = TGUID::parse("{7D740013-C5E5-42C6-AFF0-9203A11BDDE9}");
    virtual TFormClass FormClass() = 0;
    // The holder's own form, made on first use.
    virtual QWidget* Form() = 0;
    // A new form; a shared one (AShareForm) belongs to the caller, another to the holder.
    virtual QWidget* CreateNewForm(bool AShareForm) = 0;
    virtual bool CanReuseForm(QWidget* AForm) = 0;
};

enum TPinDirection : int { pdInput = 0, pdOutput = 1 };

class IInstBlock : public virtual IXMLPersist {
public:
    static constexpr TGUID IID = TGUID::parse("{7359BC10-60DE-4139-9B27-683698675C83}");
    virtual int NInputs() = 0;
    virtual void SetNInputs(int Value) = 0;
    virtual int NOutputs() = 0;
    virtual void SetNOutputs(int Value) = 0;
    virtual IntfPtr<IPin> getInputs(int Index) = 0;
    virtual IntfPtr<IPin> getOutputs(int Index) = 0;
    // Raises EPinDirectionException for a direction other than 0 or 1.
    virtual IntfPtr<IPin> getPins(int ADirection, int Index) = 0;
    virtual void SetPosition(const QPointF& Value) = 0;
    virtual QPointF Position() = 0;
};

class IPin : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{1F64AE24-FFD1-4F8A-AC0C-40DF5DEC1F51}");
    virtual int NConnections() = 0;
    virtual IPin* getconnections(int Index) = 0;
    virtual int Number() = 0;
    virtual void SetNumber(int Value) = 0;
    virtual int PinType() = 0;
    virtual void SetPinType(int Value) = 0;
    virtual int Direction() = 0;
    virtual QString PinName() = 0;
    virtual QString PinNameLong() = 0;
    virtual void SetPinName(const QString& Value) = 0;
    virtual bool CanConnect(IPin* APin) = 0;
    virtual bool AddConnection(IPin* APin) = 0;
    virtual void RemoveConnection(IPin* APin) = 0;
    virtual void ClearConnections() = 0;
};

class IInstOwned : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{1AC6F1C0-0449-4837-A0A1-2F24905D11D1}");
    virtual IInstance* InstOwner() = 0;
    virtual void SetInstOwner(IInstance* Value) = 0;
};

// A form that hands out the control of one channel (found on a form with dynamic_cast).
class IChanneledForm {
public:
    static constexpr TGUID IID = TGUID::parse("{75BF874C-6DA8-4E73-B0B7-1A839F45FE8C}");
    virtual QWidget* GetChannelControl(int AType, int AIndex) = 0;

protected:
    ~IChanneledForm() = default;
};

// The 500-point frequency grid of one sample rate (shared by every block of that rate). The
// array getters hand out the grid's own arrays: users read them and never change them.
class IFrequencyHandler : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{5A0E9B7C-2F61-4D3A-9C84-71B2E6D0A5F3}");
    virtual int getResponsePointCount() = 0;
    virtual float getResponseHw(int Index) = 0;
    virtual float getResponseFrec(int Index) = 0;
    virtual const float* getResponseHwArray() = 0;
    virtual const float* getResponseFrecArray() = 0;
    virtual float getSampleFrequency() = 0;
    int ResponsePointCount() { return getResponsePointCount(); }
    float SampleFrequency() { return getSampleFrequency(); }
};

// Channel kinds; a channel graph's direction uses the same values.
enum TChannelType : int { ctNone = 0, ctInput = 1, ctOutput = 2, ctOthers = 3 };

// A block whose level in dB counts in a channel's response.
class IFreqChanger : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{F4FB8E99-98CB-4D18-B901-F714FA64F974}");
    // The gain in dB of channel AIndex (what the index means is the block's own).
    virtual float GetGainDB(int AIndex) = 0;
};

// A block with a frequency response per channel over its grid.
class IFreqResponse : public virtual IFreqChanger {
public:
    static constexpr TGUID IID = TGUID::parse("{2C7D1E40-86B5-4F0A-A3D9-5E1B8C47F902}");
    virtual IntfPtr<IFrequencyHandler> GetFrequencyHandler() = 0;
    virtual float getResponseDB(int AChannel, int AIndex) = 0;
    virtual float getResponsePhase(int AChannel, int AIndex) = 0;
};

// How a block's channels are tied: one channel, a linked pair, or two independent ones.
enum TStereoMode : int { smMono = 0, smStereo = 1, smDual = 2 };

class IGain;
using TChangedGain = std::function<void(IGain* Sender)>;

// One gain: a linear factor with mute and polarity.
class IGain : public virtual IFreqChanger {
public:
    static constexpr TGUID IID = TGUID::parse("{61ED9360-455C-4BF4-8E8B-EC57FE4A9C0D}");
    virtual float Value() = 0;
    virtual float ValueDB() = 0;
    virtual bool Mute() = 0;
    virtual bool Invert() = 0;
    virtual void SetValue(float AValue) = 0;
    virtual void SetValueDB(float AValue) = 0;
    virtual void SetMute(bool AValue) = 0;
    virtual void SetInvert(bool AValue) = 0;
    virtual TChangedGain OnChanged() = 0;
    virtual void SetOnChanged(TChangedGain AValue) = 0;
    virtual bool CanInvert() = 0;
    virtual void SetCanInvert(bool AValue) = 0;
    // The signed factor that reaches the signal (0 when muted, negative when inverted), and
    // its level in dB (negative infinity when muted or inverted).
    virtual float CalcValueDB() = 0;
    virtual float CalcValue() = 0;
    virtual void Assign(IGain* ASource) = 0;
};

// A block that keeps state of its own per channel inside a channel's XML.
class IChanneledInstance : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{D141ADCE-2017-432B-8947-0682634567F2}");
    virtual void SaveChannelToXML(IXMLNode* ANode, int AChIndex, TChannelType AChType) = 0;
    virtual void LoadChannelFromXML(IXMLNode* ANode, int AChIndex, const TVersion& AVersion,
                                    TChannelType AChType) = 0;
};

// One input or output channel of a device: its gain, its chain of blocks and its name.
class IChannel : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{F3512162-865B-4618-A163-415F11532027}");
    virtual IntfPtr<IGain> ChGain() = 0;
    virtual int ChannelBlocksCount() = 0;
    virtual IntfPtr<IInstance> getChannelBlocks(int Index) = 0;
    virtual int ChIndex() = 0;
    virtual TChannelType ChType() = 0;
    virtual QString ChName() = 0;
    virtual void SetChName(const QString& Value) = 0;
    virtual float ChSignalLevel() = 0;
    virtual void SetChSignalLevel(float Value) = 0;
    virtual bool ChHasHWMute() = 0;
    virtual bool ChHWMute() = 0;
    virtual void SetChHWMute(bool Value) = 0;
    virtual IInstance* InstOwner() = 0;
    virtual void AddBlock(IInstance* ABlock) = 0;
    virtual void DeleteBlock(IInstance* ABlock) = 0;
    virtual void Clear() = 0;
};

// The channels of one device instance.
class IHasChannels : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{DAF3EDAD-70B7-4468-ABB7-D79F85E48072}");
    virtual IntfPtr<IChannel> getOutputs(int Index) = 0;
    virtual int NOutputs() = 0;
    virtual IntfPtr<IChannel> getInputs(int Index) = 0;
    virtual int NInputs() = 0;
    virtual IntfPtr<IChannel> OthersChannel() = 0;
    virtual void CreateChannel(IGain* AGain, int AIndex, IntfPtr<IChannel>& AChannel,
                               bool AHasHWMute, TChannelType AType) = 0;
};

// The chart of the combined responses of one direction's channels.
class IChannelGraph {
public:
    static constexpr TGUID IID = TGUID::parse("{58901057-A5F9-4773-96BD-63F165A37131}");
    virtual void SelectChannel(int Index) = 0;
    virtual void SelectDirection(TChannelType ADirection) = 0;
    virtual void ChannelChanged(int Index) = 0;

protected:
    ~IChannelGraph() = default;
};

using _CreateHasChannels =
    std::function<IntfPtr<IHasChannels>(IInstance* AInstOwner, int ANInputs, int ANOutputs)>;
// Channel sets, attached to the owner instance's aggregate: the plain one, and the one that
// keeps the channel names in step with an OSC device.
extern _CreateHasChannels CreateHasChannels;
extern _CreateHasChannels CreateOSCHasChannels;
// The channel names of a set, in and out of the given node.
extern std::function<void(IXMLNode* ANode, IHasChannels* AChannels)> SaveChannelNames;
extern std::function<void(IXMLNode* ANode, IHasChannels* AChannels)> LoadChannelNames;

class EBlocksException : public Exception {
public:
    using Exception::Exception;
};
class EPinDirectionException : public EBlocksException {
public:
    using EBlocksException::EBlocksException;
};

// Interface I of an aggregate: the object's own, or that of the first part of its aggregate
// that has it (a block answers for its instance, form holder and block parts this way).
template <class I> IntfPtr<I> FindPart(IInterface* AObject) {
    IntfPtr<I> out;
    if (!AObject) return out;
    if (Supports<I>(AObject, out)) return out;
    IntfPtr<IIaAObject> aggregate;
    if (!Supports<IIaAObject>(AObject, aggregate)) return out;
    TIaAObject* root = aggregate->GetRootObject();
    if (!root) return out;
    for (int i = 0; i < root->AttachedIntfCount(); ++i) {
        IntfPtr<IIaAObject> part = root->GetAttachedIntf(i);
        void* p = nullptr;
        if (part && part->QueryOwnInterface(I::IID, &p) == S_OK && p)
            return IntfPtr<I>::adopt(static_cast<I*>(p));
    }
    return out;
}
template <class I, class T> IntfPtr<I> FindPart(const IntfPtr<T>& AObject) {
    return FindPart<I>(static_cast<IInterface*>(AObject.get()));
}

// The creator routines every block and device model builds its parts with; each part is
// attached to AOwner as its controller.
using _CreateMsgServer = std::function<IntfPtr<IMsgServer>()>;
using _CreateInst = std::function<IntfPtr<IInstance>(IInterface* AOwner, IMsgServer* AMsgServer)>;
using _CreatePresetInst = std::function<IntfPtr<IInstance>(
    IInterface* AOwner, IMsgServer* AOwnerMsgServer, IMsgServer* AMsgServer)>;
using _CreateInstForm =
    std::function<IntfPtr<IInstForm>(IInterface* AOwner, const TFormClass& AFormClass)>;
using _CreateInstBlock = std::function<IntfPtr<IInstBlock>(IInterface* AOwner)>;

struct TCreateRec {
    _CreateMsgServer CreateMsgServer;
    _CreateInst CreateInstance;
    _CreatePresetInst CreatePresetInstance;
    _CreateInstForm CreateForm;
    _CreateInstBlock CreateBlock;
};

// Routine variables, bound where they are defined.
extern _CreateInst CreateInstance;
extern _CreatePresetInst CreatePresetInstance;
extern _CreateInstForm CreateForm;
extern _CreateInstBlock CreateBlock;
// Copies an object that can be copied (IXMLEdit) to the clipboard in its own format.
extern std::function<void(IInterface* AObject)> CopyObjectToClipboard;
// The block editors' Copy: the object as above and, beside it in the same clipboard bracket, a
// picture (the editor's chart), so other programs can paste what the operator saw.
void CopyObjectAndPictureToClipboard(IInterface* AObject, const QImage& APicture);
// Loads the clipboard's content in the object's own format into it, as data of the host's
// version; the object keeps its class.
extern std::function<void(IInterface* AObject)> PasteObjectFromClipboard;

// The message server factory and the four creators above.
TCreateRec DefaultVQCreators();

// Shows ABlock's editor form in ALayout: reuses AForm when it suits, else frees it and makes a
// new shared form, whose child controls are moved into ALayout when one is given.
void PlaceInstanceForm(IInterface* ABlock, QWidget*& AForm, QWidget* ALayout);
// Shows the control of one channel of AForm (an IChanneledForm) in ALayout.
void PlaceChannelControl(IInterface* ABlock, QWidget* AForm, QWidget* ALayout, int AType,
                         int AIndex, const std::vector<QWidget*>& AControls, QWidget*& AControl);
void PlaceSingleChannelControl(IInterface* ABlock, QWidget* AForm, QWidget* ALayout, int AType,
                               int AIndex, QWidget*& AControl);

} // namespace korvel
