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

#include <QAnyStringView>
#include <QStringView>

#include <atomic>
#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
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
    template <class Char> friend class TXMLParser;
    friend class TXMLWriter;
    TXMLNode* FNode = nullptr; // weak
    QString FName;
    QString FValue;
};

// One attribute of a node. A read document keeps name and value as views into its text
// (which the node keeps alive), 8-bit or UTF-16 as the text is; the attribute object is made
// the first time someone asks for it and from then on holds them itself.
struct TXMLAttributeSlot {
    QAnyStringView Name;
    QAnyStringView Value;
    IntfPtr<TXMLAttribute> Obj;
    QAnyStringView GetName() const;
    QAnyStringView GetValue() const;
};

// Everything a document read from text lives in: the text itself (or the bytes it is stored
// in), which the read nodes' attributes refer to; the strings the reader had to make (tags
// joined from several lines, values with entities replaced); the attribute slots of all read
// nodes, each node's in one run; the memory of the read nodes themselves; and their names,
// each once (a read node refers to its name, no count taken). Counted: every node made in it
// holds one reference, and so does every node that borrows its slots.
struct TXMLDocumentStore {
    QString Text;
    QByteArray Bytes;  // instead of Text: stored UTF-16 in this machine's order, after the mark
    QByteArray Latin1; // instead of Text: 8-bit text without a mark, all ASCII
    std::vector<std::unique_ptr<char16_t[]>> Chars; // the strings the reader made
    char16_t* CharsNext = nullptr;                  // the unused rest of the last block
    std::size_t CharsFree = 0;
    // Slots are made where they are filled and never destroyed: by the time the store goes,
    // none holds an object any more (a node's list lets go of them, or takes them along).
    std::vector<std::unique_ptr<std::byte[]>> Slots;
    TXMLAttributeSlot* SlotsNext = nullptr; // the unused rest of the last block
    std::size_t SlotsFree = 0;
    std::vector<std::unique_ptr<std::byte[]>> Nodes; // the nodes' memory
    std::byte* NodesNext = nullptr;                  // the unused rest of the last block
    std::size_t NodesFree = 0;
    std::deque<QString> Names;

    QStringView View() const {
        if (Bytes.isEmpty()) return Text;
        return QStringView(reinterpret_cast<const char16_t*>(Bytes.constData() + 2),
                           (Bytes.size() - 2) / 2);
    }
    // The slots of the node being read, added one after the other: the run so far, a new
    // AIndex-th one (the run moves to a new block when the last one is full), and the run
    // when it is whole.
    const TXMLAttributeSlot* Run() const { return SlotsNext; }
    void AddRunSlot(std::size_t AIndex, QAnyStringView AName, QAnyStringView AValue) {
        if (AIndex >= SlotsFree) MoveRun(AIndex);
        new (SlotsNext + AIndex) TXMLAttributeSlot{AName, AValue, {}};
    }
    TXMLAttributeSlot* EndRun(std::size_t ACount) {
        TXMLAttributeSlot* run = SlotsNext;
        SlotsNext += ACount;
        SlotsFree -= ACount;
        return run;
    }
    // Room for ACount characters.
    char16_t* NewChars(std::size_t ACount);
    // Room for a node of ASize bytes; the caller counts the node's reference.
    void* NewNode(std::size_t ASize);
    void MoveRun(std::size_t ACount);

    void _AddRef() noexcept { FRefCount.fetch_add(1, std::memory_order_relaxed); }
    void _Release() noexcept { ReleaseNodes(1); }
    // The references of ACount nodes freed together.
    void ReleaseNodes(std::size_t ACount) noexcept {
        const int n = static_cast<int>(ACount);
        if (FRefCount.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
    }
    // A reference counted without a locked instruction: only while the reader, on its own
    // thread, is the only one who can reach the store.
    void AddRefUnshared() noexcept {
        FRefCount.store(FRefCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

private:
    std::atomic<int> FRefCount{0};
};
using TXMLDocumentStoreRef = IntfPtr<TXMLDocumentStore>;

// A node's attributes: a run of slots in the store of the text it was read from (borrowed,
// while the node keeps that text) until the list is first changed, from then on its own.
class TXMLAttributeList {
public:
    TXMLAttributeSlot* begin() { return FBorrowed ? FBorrowed : FOwn.data(); }
    TXMLAttributeSlot* end() { return begin() + size(); }
    const TXMLAttributeSlot* begin() const { return FBorrowed ? FBorrowed : FOwn.data(); }
    const TXMLAttributeSlot* end() const { return begin() + size(); }
    std::size_t size() const { return FBorrowed ? FBorrowedCount : FOwn.size(); }
    bool empty() const { return size() == 0; }
    TXMLAttributeSlot& operator[](std::size_t AIndex) { return begin()[AIndex]; }

    void Borrow(TXMLAttributeSlot* ASlots, std::size_t ACount) {
        FOwn.clear();
        FBorrowed = ACount ? ASlots : nullptr;
        FBorrowedCount = static_cast<std::uint32_t>(ACount);
        FBorrowedObjects = false;
    }
    // Whether a slot may hold an object: borrowed slots only once one was made.
    bool MayHoldObjects() const { return !FBorrowed || FBorrowedObjects; }
    void ObjectMade() { FBorrowedObjects = FBorrowed != nullptr; }
    // Turns borrowed slots into own ones (the objects move along).
    std::vector<TXMLAttributeSlot>& Own() {
        if (FBorrowed) {
            FOwn.reserve(FBorrowedCount);
            std::move(FBorrowed, FBorrowed + FBorrowedCount, std::back_inserter(FOwn));
            FBorrowed = nullptr;
            FBorrowedCount = 0;
            FBorrowedObjects = false;
        }
        return FOwn;
    }
    void clear() {
        if (MayHoldObjects())
            for (auto& slot : *this)
                slot.Obj.reset();
        FBorrowed = nullptr;
        FBorrowedCount = 0;
        FBorrowedObjects = false;
        FOwn.clear();
    }

private:
    std::vector<TXMLAttributeSlot> FOwn;
    TXMLAttributeSlot* FBorrowed = nullptr;
    std::uint32_t FBorrowedCount = 0;
    bool FBorrowedObjects = false;
};
using TXMLNodes = std::vector<IntfPtr<TXMLNode>>;

class TXMLNode : public TIaAObject, public virtual IXMLNode {
    KORVEL_INTERFACES(TIaAObject, IXMLNode)
public:
    explicit TXMLNode(IXMLNode* AParent = nullptr);

    // Nodes made while a document is read live in the memory of its store (see
    // TXMLMakeNodesInStore); the others on the heap. Either way the store, or none, comes first.
    static void* operator new(std::size_t ASize);
    static void operator delete(void* APtr) noexcept;

    void SetNodeName(const QString& AName) override;
    IntfPtr<IXMLNode> ParentNode() override;
    void SetParentNode(IXMLNode* AParent) override;
    QString NodeName() override { return Name(); }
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
    template <class Char> friend class TXMLParser;
    friend class TXMLWriter;

    static TXMLNode* Impl(IXMLNode* ANode);
    int IndexOf(const TXMLNode* AChild) const;
    IntfPtr<IXMLAttribute> Materialize(TXMLAttributeSlot& ASlot);
    // Gives every attribute that still refers to the read text its own object.
    void MaterializeAll();
    void LoadFromStore(const TXMLDocumentStoreRef& AStore, bool ADeclaration);
    // The store whose memory holds this node, or nullptr.
    TXMLDocumentStore* MemoryStore() const;
    const QString& Name() const { return FSharedName ? *FSharedName : FNodeName; }
    // Lets go of the children, the last first.
    void ReleaseChildren();
    // The store of a read node (only the reader makes nodes in a store, all of this class)
    // that only its parent holds, which can go at once without counting; else nullptr.
    TXMLDocumentStore* StoreIfFreeableAtOnce();
    void RemoveChildAt(std::size_t AIndex);
    void CheckNotAncestor(TXMLNode* ANewParent);
    // Takes over the parsed content of ASource (name, value, attributes, children).
    void TakeOver(TXMLNode& ASource);

    QString FNodeName = QStringLiteral("NodeX");
    const QString* FSharedName = nullptr; // instead of FNodeName: a read name, in the node's store
    QString FNodeValue;
    // What the attributes without object refer to, unless it is the store that holds the node;
    // outlives FAttributes.
    TXMLDocumentStoreRef FAttributesStore;
    TXMLAttributeList FAttributes;
    TXMLNodes FChildNodes;
    TXMLNode* FParent = nullptr; // weak
};

inline QAnyStringView TXMLAttributeSlot::GetName() const {
    return Obj ? QAnyStringView(Obj->FName) : Name;
}
inline QAnyStringView TXMLAttributeSlot::GetValue() const {
    return Obj ? QAnyStringView(Obj->FValue) : Value;
}

// A scope: for its life, TXMLNode's operator new on this thread takes the memory of the nodes
// from AStore (which only this thread may reach meanwhile).
class TXMLMakeNodesInStore {
public:
    explicit TXMLMakeNodesInStore(TXMLDocumentStore& AStore);
    ~TXMLMakeNodesInStore();
    TXMLMakeNodesInStore(const TXMLMakeNodesInStore&) = delete;
    TXMLMakeNodesInStore& operator=(const TXMLMakeNodesInStore&) = delete;

private:
    TXMLDocumentStore* FOld;
};

// Checks a node or attribute name: no space, not empty.
void CheckXMLName(const QString& AName);

} // namespace korvel
