// Form holders, instance-owned forms, form placement, clipboard copy and paste, and the null
// host that serves them when no host program is bound.
#include "BlockTestSupport.h"

#include "blocks/FormInstOwned.h"
#include "blocks/Globals.Intf.h"
#include "blocks/VQ.Instance.Form.h"
#include "devcomm/Intf.OT.Presets.h"
#include "foundation/FMXClipboard.h"
#include "foundation/IoC.MsgServer.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// An editor form with one control placed on the form itself and a handler of its own.
class TGainForm : public TFormInstOwned {
public:
    // The button is parented to the form itself. Once the form is shown, it moves under
    // FullLayout, as the locking test checks.
    TGainForm() {
        Mute = new QPushButton(QStringLiteral("Mute"), this);
        Mute->setObjectName(QStringLiteral("Mute"));
    }
    QPushButton* Mute;
    int Updates = 0;

protected:
    // The base call runs first, and a null owner returns early, so detaching registers nothing
    // here. The extra handler is registered under MsgOwner(); the handler-count tests show it
    // moves and is removed together with the base handlers.
    void DoSetInstanceOwner(IInstance* AOwner) override {
        TFormInstOwned::DoSetInstanceOwner(AOwner);
        if (!AOwner) return;
        AOwner->MsgServer()->RegisterMsgHandler(
            msgInstUpdated, [this](IMsgServer*, const TGUID&, void*, TMsgParams) { ++Updates; },
            MsgOwner(), nullptr);
    }
};
// Adds nothing, so it differs from TGainForm only by its exact class.
class TSubGainForm : public TGainForm {};

// A form with channel strips.
class TStripForm : public TFormInstOwned, public IChanneledForm {
public:
    TStripForm() {
        for (auto*& s : Strips)
            s = new QWidget(this);
    }
    // Only type 0 with index 0 or 1 has a control. Any other pair returns nullptr.
    QWidget* GetChannelControl(int AType, int AIndex) override {
        if (AType != 0 || AIndex < 0 || AIndex >= 2) return nullptr;
        return Strips[AIndex];
    }
    QWidget* Strips[2];
};

IntfPtr<TCreatedBlock> NewFormBlock(TFormClass AClass = FormClassOf<TGainForm>()) {
    return TIaAObject::Create<TCreatedBlock>(QStringLiteral("Gain block"), AClass);
}

// A block that asks for the form bound to its class, as the processing blocks do.
template <int N> class TAskingBlock : public TCreatedBlock {
public:
    TAskingBlock() : TCreatedBlock(QStringLiteral("Asking block")) {
        // Each TAskingBlock<N> is a distinct class, so a binding made for one N does not affect
        // another.
        Form = DefaultVQCreators().CreateForm(this, BoundFormClass<TAskingBlock>()).get();
    }
};

int Handlers(IMsgServer* AServer, const TGUID& AType) {
    // The dynamic_cast result is used directly, so the server passed in must be a TMsgServer.
    return dynamic_cast<TMsgServer*>(AServer)->HandlerCount(AType);
}

TEST(InstForm, TheHolderOwnsItsFormAndMakesANewOneWhenItWasFreed) {
    auto block = NewFormBlock();
    QWidget* form = block->Form->Form();
    ASSERT_NE(form, nullptr);
    // A second Form() call returns the same widget, not a new one.
    EXPECT_EQ(block->Form->Form(), form);
    auto* gain = dynamic_cast<TGainForm*>(form);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->InstOwner(), block->Inst);

    delete form; // closed by the operator
    // After the owned form is deleted, the holder makes a new one on demand. The count of one
    // shows the freed form is no longer tracked.
    QWidget* again = block->Form->Form();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(dynamic_cast<TInstForm*>(block->Form)->FormCount(), 1);

    QPointer<QWidget> owned = again;
    // CreateNewForm(true) makes a form the holder does not keep, so the count stays at one.
    QPointer<QWidget> shared = block->Form->CreateNewForm(true);
    EXPECT_EQ(dynamic_cast<TInstForm*>(block->Form)->FormCount(), 1);
    block.reset();
    // Dropping the block deletes the form it owns but not the shared one. The shared form loses
    // its owner and is deleted by the test.
    EXPECT_TRUE(owned.isNull());
    ASSERT_FALSE(shared.isNull()); // the caller's
    EXPECT_EQ(dynamic_cast<TGainForm*>(shared.data())->InstOwner(), nullptr);
    delete shared.data();
}

TEST(InstForm, OnlyAFormOfExactlyTheHoldersClassIsReused) {
    auto block = NewFormBlock();
    TGainForm same;
    TSubGainForm sub;
    // Reuse needs the exact class: a derived form and null are both refused.
    EXPECT_TRUE(block->Form->CanReuseForm(&same));
    EXPECT_FALSE(block->Form->CanReuseForm(&sub));
    EXPECT_FALSE(block->Form->CanReuseForm(nullptr));
}

TEST(InstForm, HandlersMoveTogetherAndAreNeverRegisteredTwice) {
    auto a = NewFormBlock();
    auto b = NewFormBlock();
    TGainForm form;
    form.SetInstOwner(a->Inst);
    // Setting the same owner twice leaves one handler per message type.
    form.SetInstOwner(a->Inst);
    EXPECT_EQ(Handlers(a->Server(), msgInstDestroying), 1);
    EXPECT_EQ(Handlers(a->Server(), msgInstUpdated), 1);
    // Moving the form to b unregisters everything on a's server and registers on b's.
    form.SetInstOwner(b->Inst);
    EXPECT_EQ(Handlers(a->Server(), msgInstDestroying), 0);
    EXPECT_EQ(Handlers(a->Server(), msgInstUpdated), 0);
    EXPECT_EQ(Handlers(b->Server(), msgInstUpdated), 1);
    b->Inst->BeginUpdate();
    b->Inst->EndUpdate();
    // One Begin/End pair on b reaches the subclass handler exactly once.
    EXPECT_EQ(form.Updates, 1);
}

// A form class whose first base is not the form (its address differs from the form's).
struct TExtraBase {
    virtual ~TExtraBase() = default;
    int Data = 0;
};
class TOddForm : public TExtraBase, public TGainForm {};

// Leaving the inner scope destroys the form, and both counts drop to zero. The lock change
// afterwards therefore reaches no handler of the freed form.
TEST(InstForm, AFormThatGoesTakesEveryHandlerWithIt) {
    auto block = NewFormBlock();
    {
        TOddForm form;
        form.SetInstOwner(block->Inst);
        EXPECT_EQ(Handlers(block->Server(), msgInstLockedChanged), 1);
        EXPECT_EQ(Handlers(block->Server(), msgInstUpdated), 1);
    }
    EXPECT_EQ(Handlers(block->Server(), msgInstLockedChanged), 0);
    EXPECT_EQ(Handlers(block->Server(), msgInstUpdated), 0);
    block->Inst->SetIsLocked(true);
}

TEST(InstForm, LockingTheInstanceDisablesTheWholeContent) {
    auto block = NewFormBlock();
    TGainForm form;
    form.show();
    QApplication::processEvents();
    // Showing the form moves its direct children into FullLayout.
    EXPECT_EQ(form.Mute->parentWidget(), form.FullLayout()); // placed on the form, moved inside
    block->Inst->SetIsLocked(true);
    // The instance is locked before the owner is set, so the form must read the lock state when it
    // attaches, not only when a lock message arrives.
    form.SetInstOwner(block->Inst);
    EXPECT_TRUE(form.BlockLocked());
    EXPECT_FALSE(form.Mute->isEnabled());
    block->Inst->SetIsLocked(false);
    // Each later change arrives by message and toggles the content.
    EXPECT_TRUE(form.Mute->isEnabled());
    block->Inst->SetIsLocked(true);
    EXPECT_FALSE(form.Mute->isEnabled());
}

TEST(InstForm, AFormLetsGoOfADestroyedInstanceAndStaysOpen) {
    TGainForm form;
    {
        auto block = NewFormBlock();
        form.SetInstOwner(block->Inst);
        block->Inst->BeginUpdate(); // still told, whatever update is open
    }
    // Destroying the instance detached the form even though its update was left open.
    EXPECT_EQ(form.InstOwner(), nullptr);
    // A destroyed neighbour on a shared server does not detach the form.
    IntfPtr<IMsgServer> server = CreateMsgServer();
    struct TShared : TIaAObject {
        IInstance* Inst;
        explicit TShared(IMsgServer* s) { Inst = CreateInstance(this, s).get(); }
    };
    auto mine = TIaAObject::Create<TShared>(server.get());
    form.SetInstOwner(mine->Inst);
    // Another instance on the same server is destroyed at once. The form stays with mine, so the
    // form must check which instance is going.
    TIaAObject::Create<TShared>(server.get()); // made and dropped at once
    EXPECT_EQ(form.InstOwner(), mine->Inst);
    // Setting null removes the destroying handler from the shared server.
    form.SetInstOwner(nullptr);
    EXPECT_EQ(Handlers(server.get(), msgInstDestroying), 0);
}

TEST(InstForm, PlacingAFormReusesItOrMovesItsControlsIntoTheLayout) {
    QWidget host;
    QWidget* layout = new QWidget(&host);
    auto a = NewFormBlock();
    auto b = NewFormBlock();
    QWidget* form = nullptr;
    // With form null, a new form of the block's class is made and its FullLayout is put into
    // layout. The form stays the caller's, so the holder counts none.
    PlaceInstanceForm(a->Identity(), form, layout);
    auto* gain = dynamic_cast<TGainForm*>(form);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->FullLayout()->parentWidget(), layout);
    EXPECT_EQ(gain->InstOwner(), a->Inst);
    EXPECT_EQ(dynamic_cast<TInstForm*>(a->Form)->FormCount(), 0); // shared: the caller's

    QWidget* before = form;
    // Same class: the widget is kept and only its owner moves to b.
    PlaceInstanceForm(b->Identity(), form, layout);
    EXPECT_EQ(form, before);
    EXPECT_EQ(gain->InstOwner(), b->Inst);

    auto strips = NewFormBlock(FormClassOf<TStripForm>());
    QPointer<QWidget> old = form;
    // Different class: the old form is deleted, and the layout then holds only the new form's
    // FullLayout.
    PlaceInstanceForm(strips->Identity(), form, layout);
    EXPECT_TRUE(old.isNull());
    ASSERT_TRUE(dynamic_cast<TStripForm*>(form));
    for (QWidget* w : layout->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(w, dynamic_cast<TStripForm*>(form)->FullLayout());

    // Without a holder nothing happens.
    auto plain = NewBlock();
    QWidget* kept = form;
    // A block with no form holder leaves both form and layout as they are.
    PlaceInstanceForm(plain->Identity(), form, layout);
    EXPECT_EQ(form, kept);
    // The placed form belongs to the caller, so the test deletes it.
    delete form;
}

TEST(InstForm, ABlockHoldsTheFormBoundToItsClassAndNoneWhenNoneIsBound) {
    using TBound = TAskingBlock<1>;
    using TUnbound = TAskingBlock<2>;
    // The binding must come first, because the block asks for its form class in its constructor.
    BindFormClass<TBound, TGainForm>();
    QWidget host;
    QWidget* layout = new QWidget(&host);
    auto bound = TIaAObject::Create<TBound>();
    QWidget* form = nullptr;
    PlaceInstanceForm(bound->Identity(), form, layout);
    ASSERT_TRUE(dynamic_cast<TGainForm*>(form));
    QPointer<QWidget> old = form;

    // Unbound: the holder is there with no class, makes no form and places nothing; the form
    // placed before goes with its controls.
    auto unbound = TIaAObject::Create<TUnbound>();
    ASSERT_TRUE(unbound->Form);
    EXPECT_FALSE(unbound->Form->FormClass());
    EXPECT_EQ(unbound->Form->Form(), nullptr);
    // Placing an unbound block deletes the previous form and sets form to null, so the layout ends
    // up empty.
    PlaceInstanceForm(unbound->Identity(), form, layout);
    EXPECT_EQ(form, nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(layout->findChildren<QWidget*>().isEmpty());
}

TEST(InstForm, ChannelControlsMoveBetweenFormAndLayout) {
    auto block = NewFormBlock(FormClassOf<TStripForm>());
    TStripForm form;
    QWidget layout;
    QWidget* control = nullptr;
    // Type 0, index 1 moves Strips[1] into layout and returns it in control.
    PlaceSingleChannelControl(block->Identity(), &form, &layout, 0, 1, control);
    EXPECT_EQ(control, form.Strips[1]);
    EXPECT_EQ(control->parentWidget(), &layout);
    // A new index returns the previous strip to the form before moving the new one.
    PlaceSingleChannelControl(block->Identity(), &form, &layout, 0, 0, control);
    EXPECT_EQ(control, form.Strips[0]);
    EXPECT_NE(form.Strips[1]->parentWidget(), &layout);
    // Type 5 has no control, so control becomes null and the strip placed before goes back to the
    // form.
    PlaceSingleChannelControl(block->Identity(), &form, &layout, 5, 0, control);
    EXPECT_EQ(control, nullptr);
    EXPECT_NE(form.Strips[0]->parentWidget(), &layout);
}

// A block that can be copied and pasted: a gain value of its own besides its instance.
class TEditBlock : public TCreatedBlock, public virtual IXMLEdit {
    KORVEL_INTERFACES(TCreatedBlock, IXMLEdit, IXMLPersist)
public:
    TEditBlock() : TCreatedBlock(QStringLiteral("Gain block")) {}
    double Gain = 0;
    TVersion LoadedAs;
    void SaveToXML(IXMLNode* ANode) override {
        ANode->AddAttribute(QStringLiteral("Gain"))->SetAsFloat(Gain);
    }
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override {
        // Records the version the loader was given, so a test can check which version paste
        // passes.
        LoadedAs = XMLLoadVersion(AParams);
        if (auto a = ANode->Attribute(QStringLiteral("Gain"))) Gain = a->AsFloat();
    }
    TClipboardFormat ClipboardFormat() override {
        // The format is registered by name on every call. The tests compare formats from separate
        // calls, so the same name must give the same format.
        return RegisterClipboardFormat(QStringLiteral("CF_TestGain"));
    }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override {
        return Clipboard()->RegisterFormat(AName);
    }
};

TEST(InstClipboard, CopyAndPasteKeepTheTargetsClassAndUseTheHostVersion) {
    // Cleared first, so the paste below finds nothing and leaves the target at zero.
    Clipboard()->Clear();
    auto source = TIaAObject::Create<TEditBlock>();
    auto target = TIaAObject::Create<TEditBlock>();
    PasteObjectFromClipboard(target->Identity()); // nothing there
    EXPECT_EQ(target->Gain, 0);

    source->Gain = -6.5;
    source->Inst->SetName(QStringLiteral("Main L"));
    CopyObjectToClipboard(source->Identity());
    ASSERT_TRUE(Clipboard()->HasFormat(source->ClipboardFormat()));
    PasteObjectFromClipboard(target->Identity());
    EXPECT_EQ(target->Gain, -6.5);
    // SaveToXML here writes only Gain, yet the name arrives, so copy and paste carry the
    // instance's data as well.
    EXPECT_EQ(target->Inst->Name(), QStringLiteral("Main L"));
    // Paste loads with the host program's version.
    EXPECT_EQ(target->LoadedAs, GetTolvanMain()->GetVersion());

    // An object that is not copyable is left alone.
    auto plain = NewBlock();
    // Copying a block without IXMLEdit does nothing, and the earlier content stays.
    CopyObjectToClipboard(plain->Identity());
    EXPECT_TRUE(Clipboard()->HasFormat(source->ClipboardFormat()));

    // Another program's bytes under the same format name are refused, not half-loaded.
    Clipboard()->Assign(source->ClipboardFormat(), QByteArray("<Object Gain=\"zz\"><<"));
    target->Gain = 1;
    EXPECT_THROW(PasteObjectFromClipboard(target->Identity()), Exception);
    EXPECT_EQ(target->Gain, 1);
}

TEST(HostServices, TheNullHostMovesControlsAndReportsTheProgramVersion) {
    IntfPtr<ITolvanMain> host = GetTolvanMain();
    ASSERT_TRUE(host);
    // With no host program bound, the null host reports ProgramVersion and has no main form.
    EXPECT_EQ(host->GetVersion(), ProgramVersion());
    EXPECT_EQ(host->MainForm(), nullptr);
    QWidget from;
    QWidget to;
    auto* a = new QWidget(&from);
    auto* b = new QWidget(&from);
    b->hide();
    // Hidden children move too and stay hidden.
    host->MoveChildControls(&from, &to, 0);
    EXPECT_EQ(a->parentWidget(), &to);
    EXPECT_EQ(b->parentWidget(), &to);
    EXPECT_TRUE(b->isHidden());
    // A null source is accepted and does nothing. ResponseExpanderOpened is callable, with no
    // visible effect here.
    host->MoveChildControls(nullptr, &to, 0);
    host->ResponseExpanderOpened();

    IntfPtr<IGraphPainter> painter = GetGraphPainter();
    ASSERT_TRUE(painter);
    // Series indexes wrap every eight: 9 gives the colour of 1, and -1 gives that of 7.
    EXPECT_EQ(painter->GetSeriesColor(1, 0, -1), painter->GetSeriesColor(9, 0, -1));
    EXPECT_NE(painter->GetSeriesColor(0, 0, -1), painter->GetSeriesColor(1, 0, -1));
    EXPECT_EQ(painter->GetSeriesColor(-1, 0, -1), painter->GetSeriesColor(7, 0, -1));
}

TEST(HostServices, TheNullHostFitsAMovedFormToAnEmptyPlaceAndKeepsItFitted) {
    IntfPtr<ITolvanMain> host = GetTolvanMain();
    TFormInstOwned form;
    form.resize(695, 394);
    // Moves the form's direct children under FullLayout, which is then handed over as a whole.
    form.AdoptDirectChildren();
    QWidget* content = form.FullLayout();
    QWidget place;
    place.resize(330, 210);
    host->MoveChildControls(&form, &place, 0);
    place.show();
    QApplication::processEvents();
    // After the move, the content fills the place and follows it when it is resized.
    EXPECT_EQ(content->geometry(), place.rect());
    place.resize(420, 260);
    QApplication::processEvents();
    EXPECT_EQ(content->geometry(), place.rect());
    // The emptied form, resized, leaves the content where it is.
    form.resize(700, 400);
    form.show();
    QApplication::processEvents();
    // The form no longer holds the content, so resizing the form changes nothing.
    EXPECT_EQ(content->geometry(), place.rect());
    // Back in its own form it fills that again.
    host->MoveChildControls(&place, &form, 0);
    QApplication::processEvents();
    EXPECT_EQ(content->parentWidget(), &form);
    // Moving back parents the content to the form, where it fills the form's rect.
    EXPECT_EQ(content->geometry(), form.rect());
}

TEST(HostServices, ClipboardListenersAreToldUntilTheyUnregister) {
    IntfPtr<ITolvanMain> host = GetTolvanMain();
    QWidget form;
    int calls = 0;
    host->RegisterClipboardListener(&form, [&] { ++calls; });
    // Registering calls the listener once straight away, so it starts current.
    EXPECT_EQ(calls, 1); // brought up to date at once
    auto source = TIaAObject::Create<TEditBlock>();
    CopyObjectToClipboard(source->Identity());
    // Copying notifies each registered listener once.
    EXPECT_EQ(calls, 2);
    host->UnregisterClipboardListener(&form);
    NotifyClipboardListeners();
    // After unregistering, a notification reaches the listener no more.
    EXPECT_EQ(calls, 2);
}

} // namespace
