// The stored form of arguments and methods (XML nodes in files and on the clipboard) and
// copying and pasting methods.
#include "osc/OSC.CopyOptions.h"
#include "osc/OSC.Method.h"
#include "osc/OSC.Utils.h"

#include "foundation/FMXClipboard.h"

namespace korvel {

namespace {

const QString kParamType = QStringLiteral("OSCParam_Type");
const QString kParamVisibility = QStringLiteral("OSCParam_Visibility");
const QString kParamValue = QStringLiteral("OSCParam_Value");
const QString kParamName = QStringLiteral("OSCParam_Name");
const QString kParamDesc = QStringLiteral("OSCParam_Desc");

const QString kMethodAddress = QStringLiteral("OSCMethodAddress");
const QString kMethodName = QStringLiteral("OSCMethodName");
const QString kMethodDesc = QStringLiteral("OSCMethodDesc");
const QString kParameters = QStringLiteral("OSCMethodParameters");
const QString kParameter = QStringLiteral("OSCMethodParameter");
const QString kNameParams = QStringLiteral("OSCMethodNameParams");
const QString kNameParam = QStringLiteral("OSCMethodNameParam");
const QString kNameParamName = QStringLiteral("OSCMethodNameParam_Name");
const QString kNameParamValue = QStringLiteral("OSCMethodNameParam_Value");
const QString kNameParamDesc = QStringLiteral("OSCMethodNameParam_Desc");
const QString kCount = QStringLiteral("Count");

// The attribute of that name, added when the node does not have it yet (a node saved into
// twice keeps one attribute per name).
IntfPtr<IXMLAttribute> Attr(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
    return a ? a : ANode->AddAttribute(AName);
}

// A fresh child of that name, replacing an earlier one.
IntfPtr<IXMLNode> FreshChild(IXMLNode* ANode, const QString& AName) {
    if (IntfPtr<IXMLNode> old = ANode->Child(AName)) ANode->DeleteChild(old.get());
    return ANode->AddChild(AName);
}

QString Text(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
    return a ? a->AsStr() : QString();
}

bool Int(IXMLNode* ANode, const QString& AName, int& AValue) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
    if (!a) return false;
    bool ok = false;
    AValue = a->AsStr().trimmed().toInt(&ok);
    return ok;
}

// The number of indexed children a list node announces; false when it announces more than
// it holds.
bool ListCount(IXMLNode* AList, int& ACount) {
    return Int(AList, kCount, ACount) && ACount >= 0 && ACount <= AList->ChildCount();
}

// The child "<prefix><index>"; the writer puts them in order, so the child at that position
// is tried first.
IntfPtr<IXMLNode> IndexedChild(IXMLNode* AList, const QString& APrefix, int AIndex) {
    const QString name = APrefix + QString::number(AIndex);
    IntfPtr<IXMLNode> c = AList->Child(AIndex);
    if (c && c->NodeName().compare(name, Qt::CaseInsensitive) == 0) return c;
    return AList->Child(name);
}

} // namespace

void TOSCParameter::SaveToXML(IXMLNode* ANode) {
    if (!ANode) return;
    Attr(ANode, kParamType)->SetAsInt(FParamType);
    Attr(ANode, kParamVisibility)->SetAsInt(FVisibility);
    Attr(ANode, kParamValue)->SetAsBytes(StoredData());
    Attr(ANode, kParamName)->SetAsStr(FParamName);
    Attr(ANode, kParamDesc)->SetAsStr(FDescription);
}

bool TOSCParameter::LoadFromXML(IXMLNode* ANode) {
    if (!ANode) return false;
    int type = 0, visibility = 0;
    if (!Int(ANode, kParamType, type) || !Int(ANode, kParamVisibility, visibility)) return false;
    IntfPtr<IXMLAttribute> value = ANode->Attribute(kParamValue);
    return LoadStoredValue(type, visibility, value ? value->AsBytes() : QByteArray(),
                           Text(ANode, kParamName), Text(ANode, kParamDesc));
}

void TOSCMethod::SaveToXML(IXMLNode* ANode) {
    if (!ANode) return;
    Attr(ANode, kMethodAddress)->SetAsStr(OSCAnsiText(FMethodAddress));
    Attr(ANode, kMethodName)->SetAsStr(FMethodName);
    Attr(ANode, kMethodDesc)->SetAsStr(FMethodDescription);

    IntfPtr<IXMLNode> params = FreshChild(ANode, kParameters);
    params->AddAttribute(kCount)->SetAsInt(static_cast<int>(FParameters.size()));
    for (std::size_t i = 0; i < FParameters.size(); ++i)
        FParameters[i]->SaveToXML(params->AddChild(kParameter + QString::number(i)).get());

    IntfPtr<IXMLNode> names = FreshChild(ANode, kNameParams);
    const TNameParameters stored = StoredNameParameters(this);
    const auto n = static_cast<int>(stored.Names.size());
    names->AddAttribute(kCount)->SetAsInt(n);
    for (int i = 0; i < n; ++i) {
        IntfPtr<IXMLNode> c = names->AddChild(kNameParam + QString::number(i));
        c->AddAttribute(kNameParamName)->SetAsStr(stored.Names[i]);
        c->AddAttribute(kNameParamValue)->SetAsStr(stored.Values[i]);
        c->AddAttribute(kNameParamDesc)->SetAsStr(stored.Descriptions[i]);
    }
}

bool TOSCMethod::LoadFromXML(IXMLNode* ANode) {
    if (!ANode || !ANode->Attribute(kMethodAddress)) return false;
    IntfPtr<IXMLNode> params = ANode->Child(kParameters);
    IntfPtr<IXMLNode> names = ANode->Child(kNameParams);
    int paramCount = 0, nameCount = 0;
    if (!params || !names || !ListCount(params.get(), paramCount) ||
        !ListCount(names.get(), nameCount))
        return false;

    // Read into a scratch method first, so that a refused node leaves this one untouched.
    IntfPtr<TOSCMethod> tmp = TIaAObject::Create<TOSCMethod>();
    tmp->FCanResolveAddr = true; // a stored method is a template with its name parameters
    tmp->SetOSCMethodAddressUnresolved(Text(ANode, kMethodAddress));
    tmp->FMethodName = Text(ANode, kMethodName);
    tmp->FMethodDescription = Text(ANode, kMethodDesc);
    for (int i = 0; i < paramCount; ++i) {
        IntfPtr<IXMLNode> c = IndexedChild(params.get(), kParameter, i);
        if (!c || !tmp->NewParameter()->LoadFromXML(c.get())) return false;
    }
    for (int i = 0; i < nameCount; ++i) {
        IntfPtr<IXMLNode> c = IndexedChild(names.get(), kNameParam, i);
        if (!c) return false;
        tmp->FNameParametersTxName.append(Text(c.get(), kNameParamName));
        tmp->FNameParametersTxValue.append(Text(c.get(), kNameParamValue));
        tmp->FNameParametersTxDesc.append(Text(c.get(), kNameParamDesc));
    }
    // Takes the stored form; pad-blobs, local feedback and solver stay this method's own,
    // and the new arguments get this method's solver.
    FromMethod(tmp.get());
    return true;
}

TClipboardFormat GetOSCMethodClipboardFormat() {
    static TClipboardFormat format = 0;
    if (format == 0) {
        TClipboard* clipboard = Clipboard();
        if (!clipboard) throw EClipboardException(QStringLiteral("The clipboard is not available"));
        format = clipboard->RegisterFormat(QStringLiteral("OSC_METHOD"));
    }
    return format;
}

void CopyOSCMethodToClipboard(IOSCMethod* AMethod, const QString& AHexMarker, bool AFraming) {
    if (!AMethod) return;
    TClipboard* clipboard = Clipboard();
    if (!clipboard) throw EClipboardException(QStringLiteral("The clipboard is not available"));
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("OSCMethod"));
    AMethod->SaveToXML(node.get());
    QString text = AMethod->AsASCIIString(AHexMarker);
    if (AFraming) text = FrameOSCText(text, AHexMarker, QLatin1Char('#'), QLatin1Char('\\'));
    // Plain text travels as Latin-1 bytes with one terminating NUL.
    QByteArray bytes = text.toLatin1();
    bytes.append('\0');
    const TClipboardFormat format = GetOSCMethodClipboardFormat();
    // One bracket: the clipboard is emptied once, then holds both formats side by side.
    clipboard->Open();
    try {
        node->SaveToClipboard(format);
        clipboard->Assign(ClipboardTextFormat, bytes);
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
}

void CopyOSCMethodToClipboard(IOSCMethod* AMethod) {
    QString marker;
    bool framing = false;
    GetOSCMethodCopyOptions(marker, framing);
    CopyOSCMethodToClipboard(AMethod, marker, framing);
}

bool PasteOSCMethodFromClipboard(IOSCMethod* AMethod) {
    TClipboard* clipboard = Clipboard();
    if (!AMethod || !clipboard) return false;
    const TClipboardFormat format = GetOSCMethodClipboardFormat();
    if (!clipboard->HasFormat(format)) return false;
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromClipboard(format);
    } catch (const Exception&) {
        // Another program's data under our format name that is not XML: nothing to paste.
        return false;
    }
    return AMethod->LoadFromXML(node.get());
}

} // namespace korvel
