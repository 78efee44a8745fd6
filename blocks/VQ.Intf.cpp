/*
 * Builds the default creator record from the free creator routines, copies and pastes an
 * aggregate's XML through the clipboard, and places editor forms and channel controls in a layout.
 * Copy and paste first find the object's IXMLEdit part, which names the clipboard format, then
 * save or load the aggregate's XML under it. Form placement asks the block's IInstForm holder
 * whether the current form can be reused before it frees that form and makes a new one.
 */
#include "blocks/VQ.Intf.h"

#include "blocks/Globals.Intf.h"
#include "foundation/FMXClipboard.h"

#include <QWidget>

namespace korvel {

TCreateRec DefaultVQCreators() {
    return TCreateRec{
        [] { return CreateMsgServer(); },
        [](IInterface* AOwner, IMsgServer* AServer) { return CreateInstance(AOwner, AServer); },
        [](IInterface* AOwner, IMsgServer* AOwnerServer, IMsgServer* AServer) {
            return CreatePresetInstance(AOwner, AOwnerServer, AServer);
        },
        [](IInterface* AOwner, const TFormClass& AClass) { return CreateForm(AOwner, AClass); },
        [](IInterface* AOwner) { return CreateBlock(AOwner); },
    };
}

namespace {

// Without an IXMLEdit part nothing is written. An object that is no aggregate still puts an empty
// "Object" node on the clipboard.
void DoCopyObjectToClipboard(IInterface* AObject) {
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(AObject);
    if (!edit) return;
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    IntfPtr<IIaAObject> aggregate;
    if (Supports<IIaAObject>(AObject, aggregate)) SaveObjectToXML(node.get(), aggregate.get());
    TClipboard* clipboard = Clipboard();
    if (!clipboard) return;
    clipboard->Open();
    // Closing before the rethrow keeps a failed save from leaving the clipboard open. Listeners
    // hear only of a copy that completed.
    try {
        node->SaveToClipboard(edit->ClipboardFormat());
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
    NotifyClipboardListeners();
}

void DoPasteObjectFromClipboard(IInterface* AObject) {
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(AObject);
    TClipboard* clipboard = Clipboard();
    // When the clipboard holds nothing in the object's format, Paste returns quietly and the
    // object is unchanged.
    if (!edit || !clipboard || !clipboard->HasFormat(edit->ClipboardFormat())) return;
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    // Whatever another program put under this format: a malformed text raises here.
    node->LoadFromClipboard(edit->ClipboardFormat());
    IntfPtr<IIaAObject> aggregate;
    if (!Supports<IIaAObject>(AObject, aggregate)) return;
    // The data is loaded as the running host's version, whatever version wrote it.
    TVersion version = GetTolvanMain()->GetVersion();
    LoadObjectFromXML(node.get(), aggregate.get(), TXMLParams{&version});
}

} // namespace

std::function<void(IInterface*)> CopyObjectToClipboard = DoCopyObjectToClipboard;

void CopyObjectAndPictureToClipboard(IInterface* AObject, const QImage& APicture) {
    TClipboard* clipboard = Clipboard();
    if (!AObject || !clipboard) return;
    // This bracket holds both writes, so the XML and the picture go into one clipboard content.
    // CopyObjectToClipboard's own Open and Close fall inside it.
    clipboard->Open();
    try {
        CopyObjectToClipboard(AObject);
        clipboard->Assign(APicture);
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
}
std::function<void(IInterface*)> PasteObjectFromClipboard = DoPasteObjectFromClipboard;

void PlaceInstanceForm(IInterface* ABlock, QWidget*& AForm, QWidget* ALayout) {
    IntfPtr<IInstForm> holder = FindPart<IInstForm>(ABlock);
    if (!holder) return;
    // A reusable form is kept. It only gets the block's instance as owner, when it is IInstOwned.
    if (holder->CanReuseForm(AForm)) {
        if (auto* owned = dynamic_cast<IInstOwned*>(AForm))
            if (IntfPtr<IInstance> instance = FindPart<IInstance>(ABlock))
                owned->SetInstOwner(instance.get());
        return;
    }
    if (AForm) {
        // The controls are moved from the layout back into the old form, so they are deleted with
        // it.
        if (ALayout) GetTolvanMain()->MoveChildControls(ALayout, AForm, 0);
        delete AForm;
        AForm = nullptr;
    }
    // The argument true asks for a shared form, which belongs to the caller and is kept through
    // AForm.
    AForm = holder->CreateNewForm(true);
    if (AForm && ALayout) GetTolvanMain()->MoveChildControls(AForm, ALayout, 0);
}

void PlaceChannelControl(IInterface* ABlock, QWidget* AForm, QWidget* ALayout, int AType,
                         int AIndex, const std::vector<QWidget*>&, QWidget*& AControl) {
    auto* channeled = dynamic_cast<IChanneledForm*>(AForm);
    if (!FindPart<IInstForm>(ABlock) || !channeled) return;
    QWidget* control = channeled->GetChannelControl(AType, AIndex);
    if (control == AControl) return;
    // The old control goes back to the form before the new one is put in the layout and sized to
    // fill it.
    if (AControl) AControl->setParent(AForm);
    AControl = control;
    if (AControl && ALayout) {
        AControl->setParent(ALayout);
        AControl->setGeometry(ALayout->rect());
        AControl->show();
    }
}

void PlaceSingleChannelControl(IInterface* ABlock, QWidget* AForm, QWidget* ALayout, int AType,
                               int AIndex, QWidget*& AControl) {
    // The one-element list holds the current control; PlaceChannelControl does not read the list.
    PlaceChannelControl(ABlock, AForm, ALayout, AType, AIndex, {AControl}, AControl);
}

} // namespace korvel
