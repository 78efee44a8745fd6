// The system's own XML document model and object persistence: interfaces and the routine
// variables through which every other unit creates nodes and saves and restores objects.
//
// A document is a tree of named nodes, each with ordered string attributes, an optional text
// value and ordered children. The text form puts one tag per line; stored files are UTF-16
// little-endian with a byte-order mark and CR LF after every line. Typed values live in
// attribute strings: integers as decimal text, Booleans as -1 and 0, doubles as the 16
// upper-case hex digits of their 8 bytes in memory order, byte arrays as hex pairs.
//
// Names of nodes and attributes are looked up without regard to case (Child, Attribute,
// AddChild's and AddAttribute's checks); ChildIndex (name), DeleteChild (name) and
// DeleteAttribute compare exactly.
#pragma once

#include "foundation/FMXClipboard.h"
#include "foundation/System.IntfClasses.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <typeindex>
#include <typeinfo>
#include <vector>

class QIODevice;

namespace korvel {

class IXMLNode;

class IXMLAttribute : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{D271FAC8-FFA8-4AB4-9A4A-75AE0025B915}");
    virtual QString Name() = 0;
    virtual QString AsStr() = 0;
    virtual void SetName(const QString& AName) = 0;
    virtual void SetAsStr(const QString& AValue) = 0;
    virtual void SetAsBytes(const QByteArray& AValue) = 0;
    // 16 hex digits of the double's bytes in memory order; bytes without valid digits are 0.
    virtual double AsFloat() = 0;
    // The text as a decimal number with "." (or else ",") as separator; raises when neither
    // reads.
    virtual double AsFloatDirect() = 0;
    // Decimal text; a text that is not an integer reads 0.
    virtual int AsInt() = 0;
    virtual void SetAsFloat(double AValue) = 0;
    virtual void SetAsInt(int AValue) = 0;
    // A number (non-zero is true) or "True" / "False" in any case; anything else is false.
    virtual bool AsBool() = 0;
    virtual void SetAsBool(bool AValue) = 0;
    // Hex pairs, up to the first pair that is not hex.
    virtual QByteArray AsBytes() = 0;
};

class IXMLNode : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{1C7E5131-9CEB-4ABB-BD4D-5578875A4C0C}");
    virtual void SetNodeName(const QString& AName) = 0;
    virtual IntfPtr<IXMLNode> ParentNode() = 0;
    // Leaves the old parent and is appended to the new one (nullptr detaches).
    virtual void SetParentNode(IXMLNode* AParent) = 0;
    virtual QString NodeName() = 0;
    virtual QString NodeValue() = 0;
    virtual void SetNodeValue(const QString& AValue) = 0;
    // Removes every attribute and child; name and value stay.
    virtual void Clear() = 0;
    // A deep copy through the text form: ADestNode is cleared and takes this node's name.
    virtual void CopyToNode(IXMLNode* ADestNode) = 0;
    // Loads raise korvel::Exception on malformed input and leave the node as it was.
    virtual void SaveToFile(const QString& AFileName) = 0;
    virtual void SaveToStream(QIODevice& AStream) = 0;
    virtual void LoadFromFile(const QString& AFileName) = 0;
    virtual void LoadFromStream(QIODevice& AStream) = 0;
    virtual void SaveToStrings(QStringList& ALines) = 0;
    virtual void LoadFromStrings(const QStringList& ALines) = 0;
    virtual void SaveToClipboard(TClipboardFormat AClipboardFormat) = 0;
    // Nothing when the clipboard does not hold the format.
    virtual void LoadFromClipboard(TClipboardFormat AClipboardFormat) = 0;
    virtual int AttributeCount() = 0;
    virtual IntfPtr<IXMLAttribute> Attribute(const QString& AName) = 0;
    virtual IntfPtr<IXMLAttribute> Attribute(int AIndex) = 0;
    virtual IntfPtr<IXMLAttribute> AddAttribute(const QString& AName) = 0;
    virtual void DeleteAttribute(const QString& AName) = 0;
    virtual int ChildCount() = 0;
    virtual IntfPtr<IXMLNode> Child(const QString& AName) = 0;
    virtual IntfPtr<IXMLNode> Child(int AIndex) = 0;
    virtual int ChildIndex(IXMLNode* AChild) = 0;
    virtual int ChildIndex(const QString& AChildName) = 0;
    virtual IntfPtr<IXMLNode> AddChild(const QString& AName) = 0;
    virtual IntfPtr<IXMLNode> AddChild(IXMLNode* AChild) = 0;
    virtual void DeleteChild(const QString& AName) = 0;
    virtual void DeleteChild(IXMLNode* AChild) = 0;
    virtual IntfPtr<IXMLNode> FirstChild() = 0;
    virtual IntfPtr<IXMLNode> LastChild() = 0;
    virtual IntfPtr<IXMLNode> NextSibling() = 0;
    virtual IntfPtr<IXMLNode> PrevSibling() = 0;
};

// Extra context that the caller of a restore passes unchanged to every part.
using TXMLParams = std::vector<void*>;

class IXMLPersist : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{EEAA3CBD-6601-41C7-ACCD-4161BE5C2A84}");
    virtual void SaveToXML(IXMLNode* ANode) = 0;
    virtual void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) = 0;
};

// Objects that can be copied and pasted.
class IXMLEdit : public virtual IXMLPersist {
public:
    static constexpr TGUID IID = TGUID::parse("{2DAFB6B6-8B2F-4E03-B71E-F186010204BC}");
    virtual TClipboardFormat ClipboardFormat() = 0;
    virtual TClipboardFormat RegisterClipboardFormat(const QString& AName) = 0;
};

// Creates a new, empty object suited to ANode (it does not load it).
using TXMLConstructor = std::function<void(IXMLNode* ANode, IntfPtr<IInterface>& AObject)>;

// A class reference: the class's C++ type and the name stored in "Class". The name belongs
// to the file format; XMLClassOf<TFoo>() takes the class's own name "TFoo".
struct TXMLClass {
    std::type_index Type;
    QString Name;
};
QString XMLClassName(const std::type_info& AType);
template <class T> TXMLClass XMLClassOf() {
    return TXMLClass{std::type_index(typeid(T)), XMLClassName(typeid(T))};
}
template <class T> TXMLClass XMLClassOf(const QString& AName) {
    return TXMLClass{std::type_index(typeid(T)), AName};
}

// The node factory: a new node under AParent (nullptr for a root).
extern std::function<IntfPtr<IXMLNode>(IXMLNode* AParent)> CreateXMLNode;

// Adds "Class" with the object's class name, then lets the object and each attached part
// with its own IXMLPersist write into ANode.
extern std::function<void(IXMLNode* ANode, IIaAObject* AObject)> SaveObjectToXML;
// Reads AObject and its parts back inside one load bracket (EndLoad also after an error).
extern std::function<void(IXMLNode* ANode, IIaAObject* AObject, const TXMLParams& AParams)>
    LoadObjectFromXML;
// Stores AConstructor under the class name; a second registration replaces the first.
extern std::function<void(const TXMLClass& AClass, TXMLConstructor AConstructor)>
    RegisterXMLConstructor;
// A new object of the class named by ANode's "Class", loaded from ANode; empty when there is
// no "Class", no creator for it, or the creator gives nothing.
extern std::function<IntfPtr<IInterface>(IXMLNode* ANode, const TXMLParams& AParams)>
    CreateObjectFromXML;

// Frees the class-creator registry (created on its first registration).
void FinalizeXMLPersist();

// Text helpers of the dialect.
QString XMLEscape(const QString& AText);
QString XMLUnescape(const QString& AText);

} // namespace korvel
