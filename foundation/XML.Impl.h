// The XML node and attribute objects, and the reader and writer of the text form.
//
// A parent keeps its children and attributes alive; a child's parent link and an attribute's
// node link are weak and are cleared when the child or attribute leaves.
//
// Reading accepts what the writer produces: one tag per line (a tag may run over several
// lines when an attribute value holds line breaks), the value on the lines after its tag,
// the closing tag on its own line. A document that ends before a closing tag, nests deeper
// than XMLMaxDepth, or is larger than XMLMaxTextBytes is refused.
#pragma once

#include "foundation/XML.Intf.h"

#include <QStringView>

#include <vector>

namespace korvel {

inline constexpr int XMLMaxDepth = 256;
inline constexpr qint64 XMLMaxTextBytes = 256ll * 1024 * 1024;

class TXMLNode;

class TXMLAttribute : public TIaAObject, public virtual IXMLAttribute {
    KORVEL_INTERFACES(TIaAObject, IXMLAttribute)
public:
    TXMLAttribute(TXMLNode* ANode, QString AName, QString AValue = {});

    QString Name() override { return FName; }
    QString AsStr() override { return FValue; }
    void SetName(const QString& AName) override;
    void SetAsStr(const QString& AValue) override { FValue = AValue; }
    void SetAsBytes(const QByteArray& AValue) override;
    double AsFloat() override;
    double AsFloatDirect() override;
    int AsInt() override;
    void SetAsFloat(double AValue) override;
    void SetAsInt(int AValue) override;
    bool AsBool() override;
    void SetAsBool(bool AValue) override;
    QByteArray AsBytes() override;

private:
    friend class TXMLNode;
    friend struct TXMLAttributeSlot;
    friend class TXMLParser;
    friend class TXMLWriter;
    TXMLNode* FNode = nullptr; // weak
    QString FName;
    QString FValue;
};

// One attribute of a node. A read document keeps names and values here; the attribute object
// is made the first time someone asks for it and from then on holds them itself.
struct TXMLAttributeSlot {
    QString Name;
    QString Value;
    IntfPtr<TXMLAttribute> Obj;
    const QString& GetName() const;
    const QString& GetValue() const;
};
using TXMLAttributeList = std::vector<TXMLAttributeSlot>;
using TXMLNodes = std::vector<IntfPtr<TXMLNode>>;

class TXMLNode : public TIaAObject, public virtual IXMLNode {
    KORVEL_INTERFACES(TIaAObject, IXMLNode)
public:
    explicit TXMLNode(IXMLNode* AParent = nullptr);

    void SetNodeName(const QString& AName) override;
    IntfPtr<IXMLNode> ParentNode() override;
    void SetParentNode(IXMLNode* AParent) override;
    QString NodeName() override { return FNodeName; }
    QString NodeValue() override { return FNodeValue; }
    void SetNodeValue(const QString& AValue) override;
    void Clear() override;
    void CopyToNode(IXMLNode* ADestNode) override;
    void SaveToFile(const QString& AFileName) override;
    void SaveToStream(QIODevice& AStream) override;
    void LoadFromFile(const QString& AFileName) override;
    void LoadFromStream(QIODevice& AStream) override;
    void SaveToStrings(QStringList& ALines) override;
    void LoadFromStrings(const QStringList& ALines) override;
    void SaveToClipboard(TClipboardFormat AClipboardFormat) override;
    void LoadFromClipboard(TClipboardFormat AClipboardFormat) override;
    int AttributeCount() override { return static_cast<int>(FAttributes.size()); }
    IntfPtr<IXMLAttribute> Attribute(const QString& AName) override;
    IntfPtr<IXMLAttribute> Attribute(int AIndex) override;
    IntfPtr<IXMLAttribute> AddAttribute(const QString& AName) override;
    void DeleteAttribute(const QString& AName) override;
    int ChildCount() override { return static_cast<int>(FChildNodes.size()); }
    IntfPtr<IXMLNode> Child(const QString& AName) override;
    IntfPtr<IXMLNode> Child(int AIndex) override;
    int ChildIndex(IXMLNode* AChild) override;
    int ChildIndex(const QString& AChildName) override;
    IntfPtr<IXMLNode> AddChild(const QString& AName) override;
    IntfPtr<IXMLNode> AddChild(IXMLNode* AChild) override;
    void DeleteChild(const QString& AName) override;
    void DeleteChild(IXMLNode* AChild) override;
    IntfPtr<IXMLNode> FirstChild() override;
    IntfPtr<IXMLNode> LastChild() override;
    IntfPtr<IXMLNode> NextSibling() override;
    IntfPtr<IXMLNode> PrevSibling() override;

    // The whole text form (declaration and CR LF after every line), as the file holds it.
    QString SaveToText();
    // Parses the text form into this node (declaration optional); on error nothing changes.
    void LoadFromText(QStringView AText);
    // Bytes of a stored document: UTF-16 little-endian with byte-order mark.
    QByteArray SaveToBytes();
    // Decodes by byte-order mark (UTF-16 either way, UTF-8); without one UTF-8, or Latin-1
    // when the bytes are not valid UTF-8.
    void LoadFromBytes(const QByteArray& ABytes);
    static QString DecodeText(const QByteArray& ABytes);

protected:
    void BeforeDestruction() override;
    // Writes the stream's bytes to the file; the old file stays until the new one is whole.
    virtual void SaveStreamToFile(const QByteArray& AStream, const QString& AFileName);
    virtual void LoadStreamFromFile(QByteArray& AStream, const QString& AFileName);

private:
    friend class TXMLAttribute;
    friend class TXMLParser;
    friend class TXMLWriter;

    static TXMLNode* Impl(IXMLNode* ANode);
    int IndexOf(const TXMLNode* AChild) const;
    IntfPtr<IXMLAttribute> Materialize(TXMLAttributeSlot& ASlot);
    void RemoveChildAt(std::size_t AIndex);
    void CheckNotAncestor(TXMLNode* ANewParent);
    // Takes over the parsed content of ASource (name, value, attributes, children).
    void TakeOver(TXMLNode& ASource);

    QString FNodeName = QStringLiteral("NodeX");
    QString FNodeValue;
    TXMLAttributeList FAttributes;
    TXMLNodes FChildNodes;
    TXMLNode* FParent = nullptr; // weak
};

inline const QString& TXMLAttributeSlot::GetName() const {
    return Obj ? Obj->FName : Name;
}
inline const QString& TXMLAttributeSlot::GetValue() const {
    return Obj ? Obj->FValue : Value;
}

// Checks a node or attribute name: no space, not empty.
void CheckXMLName(const QString& AName);

} // namespace korvel
