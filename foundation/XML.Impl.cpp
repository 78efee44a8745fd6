/*
 * Implements an XML node tree: attributes whose typed getters and setters keep every value as
 * text, a block store that hands out memory for nodes and text, and the parent/child operations on
 * nodes. While a TXMLMakeNodesInStore is alive, TXMLNode::operator new places nodes of the current
 * thread in its store and writes the store's address in a header before each node. Each such node
 * holds a reference on the store until it is deleted. Attributes sit in slots that view text until
 * first asked for, when an owned TXMLAttribute replaces the views. A parent keeps counted
 * references to its children, while each child keeps a plain pointer back to its parent.
 */
#include "foundation/XML.Impl.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace korvel {

namespace {

// Case-insensitive, so duplicate checks and lookups by name treat "Id" and "ID" as the same name.
bool SameName(QAnyStringView A, QAnyStringView B) {
    return QAnyStringView::compare(A, B, Qt::CaseInsensitive) == 0;
}

// Also reads decimal digits for AsInt, which refuses any value at or above its base.
int HexDigit(QChar AChar) {
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Hex pairs into bytes, up to AMaxBytes or the first pair that is not hex.
QByteArray HexToBytes(const QString& AText, qsizetype AMaxBytes) {
    QByteArray bytes;
    // A trailing odd character is ignored: "ABC" gives one pair, the single byte 0xAB.
    const qsizetype pairs = std::min(AText.size() / 2, AMaxBytes);
    bytes.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = HexDigit(AText[2 * i]);
        const int lo = HexDigit(AText[2 * i + 1]);
        // The bytes read before a bad pair are kept, so the result can be shorter than the pair
        // count.
        if (hi < 0 || lo < 0) break;
        bytes.append(static_cast<char>(hi * 16 + lo));
    }
    return bytes;
}

// Two upper-case digits per byte, high nibble first: byte 0x3C becomes "3C".
QString BytesToHex(const char* AData, qsizetype ASize) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    // Exactly two characters per byte, and the loop writes every one of them.
    QString text(ASize * 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < ASize; ++i) {
        const auto b = static_cast<unsigned char>(AData[i]);
        *out++ = QChar(Digits[b >> 4]);
        *out++ = QChar(Digits[b & 15]);
    }
    return text;
}

// A decimal number in the C form, the whole (trimmed) text; '+' may lead.
bool TextToFloat(const QString& AText, QChar ADecimal, double& AValue) {
    QByteArray text = AText.trimmed().toLatin1();
    // With a comma as the separator, a '.' is refused, and the comma becomes '.' because
    // from_chars reads only '.': "1,5" gives 1.5, and "1,2,3" fails because the scan stops before
    // the end.
    if (ADecimal != QLatin1Char('.')) {
        if (text.contains('.')) return false;
        text.replace(static_cast<char>(ADecimal.unicode()), '.');
    }
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // from_chars does not take a leading '+', so a single one is skipped; a text that is empty
    // after that fails.
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return false;
    const auto result = std::from_chars(begin, end, AValue);
    // The whole text must be read, so "1.5x" fails, as does a value out of the double's range.
    return result.ec == std::errc() && result.ptr == end;
}

} // namespace

// The loop does nothing for an empty name, so that case is checked after it.
void CheckXMLName(const QString& AName) {
    // Tabs, line breaks and the characters that delimit a tag would make a file that does not
    // read back: they are refused like spaces.
    for (QChar c : AName) {
        const char16_t u = c.unicode();
        if (u <= u' ') throw Exception(QStringLiteral("NodeNames cannot have spaces"));
        if (u == u'"' || u == u'/' || u == u'<' || u == u'=' || u == u'>')
            throw Exception(QStringLiteral("NodeNames cannot have the character %1").arg(c));
    }
    if (AName.isEmpty()) throw Exception(QStringLiteral("NodeNames cannot be blank"));
}

// ---------------------------------------------------------------------------------------------
// TXMLAttribute

TXMLAttribute::TXMLAttribute(TXMLNode* ANode, QString AName, QString AValue)
    : FNode(ANode), FName(std::move(AName)), FValue(std::move(AValue)) {}

// Leaving the name unchanged is never checked, and the duplicate check skips this attribute, so
// only the case of its own name can change. An attribute detached from its node skips the
// duplicate check.
void TXMLAttribute::SetName(const QString& AName) {
    if (AName == FName) return;
    CheckXMLName(AName);
    if (FNode)
        for (const auto& other : FNode->FAttributes)
            if (other.Obj.get() != this && SameName(other.GetName(), AName))
                throw Exception(QStringLiteral("Name already in use"));
    FName = AName;
}

// The text is twice the byte count, in the form AsBytes reads back.
void TXMLAttribute::SetAsBytes(const QByteArray& AValue) {
    FValue = BytesToHex(AValue.constData(), AValue.size());
}

// Reads the form SetAsFloat writes: up to eight hex pairs are copied into a zeroed buffer and
// taken as a double in machine byte order. A short or bad text leaves the remaining bytes zero
// rather than throwing.
double TXMLAttribute::AsFloat() {
    char bytes[sizeof(double)] = {};
    const QByteArray read = HexToBytes(FValue, sizeof(double));
    std::memcpy(bytes, read.constData(), static_cast<std::size_t>(read.size()));
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Reads a decimal text such as "1.5", trying '.' first and then ',', so "1,5" also gives 1.5; any
// other text throws.
double TXMLAttribute::AsFloatDirect() {
    double value = 0;
    if (TextToFloat(FValue, QLatin1Char('.'), value) ||
        TextToFloat(FValue, QLatin1Char(','), value))
        return value;
    throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(FValue));
}

// Any bad input gives 0 rather than an exception.
int TXMLAttribute::AsInt() {
    // Leading blanks, a sign, then decimal digits or "$" / "0x" and up to 8 hex digits.
    qsizetype i = 0;
    const qsizetype n = FValue.size();
    // Only spaces are skipped. Trailing blanks or any other character make the result 0.
    while (i < n && FValue[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (FValue[i] == QLatin1Char('-') || FValue[i] == QLatin1Char('+')))
        negative = FValue[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && FValue[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && FValue[i] == QLatin1Char('0') &&
               (FValue[i + 1] == QLatin1Char('x') || FValue[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "0x" or "-", gives 0, as does an empty
    // text.
    if (i >= n) return 0;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = HexDigit(FValue[i]);
        if (d < 0 || d >= base) return 0;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Checked after every digit, so the 64-bit value never overflows before the text is
        // refused.
        if (value > 0xFFFFFFFFull) return 0;
    }
    if (base == 16) {
        // A hex value is a 32-bit pattern: "$FFFFFFFF" gives -1, and "-$10" gives -16.
        const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        return negative ? static_cast<int>(-static_cast<std::int64_t>(bits)) : bits;
    }
    if (negative)
        return value <= 0x80000000ull ? static_cast<int>(-static_cast<std::int64_t>(value)) : 0;
    return value <= 0x7FFFFFFFull ? static_cast<int>(value) : 0;
}

// The eight raw bytes of the double become sixteen hex digits, so AsFloat gives back exactly the
// same value.
void TXMLAttribute::SetAsFloat(double AValue) {
    char bytes[sizeof(double)];
    std::memcpy(bytes, &AValue, sizeof bytes);
    FValue = BytesToHex(bytes, sizeof bytes);
}

void TXMLAttribute::SetAsInt(int AValue) {
    FValue = QString::number(AValue);
}

// Tries a number first, with '.' only, and any nonzero number is true. Otherwise only "True", in
// any case, is true: "yes" and "0,0" are false.
bool TXMLAttribute::AsBool() {
    double number = 0;
    if (TextToFloat(FValue, QLatin1Char('.'), number)) return number != 0;
    const QString text = FValue.trimmed();
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

void TXMLAttribute::SetAsBool(bool AValue) {
    // Both texts take the number path of AsBool: -1 is true and 0 is false.
    FValue = AValue ? QStringLiteral("-1") : QStringLiteral("0");
}

QByteArray TXMLAttribute::AsBytes() {
    // Reads as many pairs as the text holds, dropping an odd last character and stopping at the
    // first pair that is not hex.
    return HexToBytes(FValue, FValue.size() / 2);
}

// ---------------------------------------------------------------------------------------------
// TXMLDocumentStore

namespace {

// The size of a store's next block: small for a small text, twice the last for a large one up
// to AMost (below what the heap hands out as mappings of their own), and never less than
// ANeeded.
std::size_t NextBlock(std::size_t ABlocks, std::size_t AFirst, std::size_t AMost,
                      std::size_t ANeeded) {
    // The shift is used only below 16 blocks. For nodes, with a first block of 4096 and a cap of
    // 120 KiB, block 3 gets 32768, and block 5 would get 131072 but is capped at 122880.
    const std::size_t grown = ABlocks < 16 ? std::min(AFirst << ABlocks, AMost) : AMost;
    return std::max(grown, ANeeded);
}

} // namespace

// Copies the ACount slots of the current run, which starts at SlotsNext, to the start of a new
// block. Only the views are copied, and each copy starts with an empty Obj. The old block is kept
// in Slots, and SlotsFree counts the whole new block, the copied slots included.
void TXMLDocumentStore::MoveRun(std::size_t ACount) {
    // The slots of a run so far hold views only.
    const std::size_t block = NextBlock(Slots.size(), 64, 3000, 2 * ACount + 1);
    Slots.emplace_back(new std::byte[block * sizeof(TXMLAttributeSlot)]);
    auto* run = reinterpret_cast<TXMLAttributeSlot*>(Slots.back().get());
    for (std::size_t i = 0; i < ACount; ++i)
        new (run + i) TXMLAttributeSlot{SlotsNext[i].Name, SlotsNext[i].Value, {}};
    SlotsNext = run;
    SlotsFree = block;
}

// Bump allocation: a request larger than what is left starts a fresh block of at least 4096
// characters, and whatever was left in the old block stays unused.
char16_t* TXMLDocumentStore::NewChars(std::size_t ACount) {
    if (ACount > CharsFree) {
        const std::size_t block = std::max<std::size_t>(ACount, 4096);
        Chars.emplace_back(new char16_t[block]);
        CharsNext = Chars.back().get();
        CharsFree = block;
    }
    char16_t* chars = CharsNext;
    CharsNext += ACount;
    CharsFree -= ACount;
    return chars;
}

void* TXMLDocumentStore::NewNode(std::size_t ASize) {
    // Rounded up to max_align_t so the next node stays aligned: with an alignment of 16, 40 bytes
    // become 48.
    ASize = (ASize + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (ASize > NodesFree) {
        const std::size_t block = NextBlock(Nodes.size(), 4096, 120 * 1024, ASize);
        Nodes.emplace_back(new std::byte[block]);
        NodesNext = Nodes.back().get();
        NodesFree = block;
    }
    std::byte* node = NodesNext;
    NodesNext += ASize;
    NodesFree -= ASize;
    return node;
}

// ---------------------------------------------------------------------------------------------
// TXMLNode: memory

namespace {

// The store that TXMLNode::operator new uses on this thread, or nullptr for the ordinary heap; set
// by TXMLMakeNodesInStore.
thread_local TXMLDocumentStore* tNewNodesStore = nullptr;

// Every node's memory starts with the store it belongs to (nullptr: its own heap block);
// the node follows, aligned as the heap aligns.
constexpr std::size_t NodeHeader = alignof(std::max_align_t);

} // namespace

// Installs the store and saves the previous one, so scopes can nest; the destructor puts the
// previous one back.
TXMLMakeNodesInStore::TXMLMakeNodesInStore(TXMLDocumentStore& AStore)
    : FOld(std::exchange(tNewNodesStore, &AStore)) {}

TXMLMakeNodesInStore::~TXMLMakeNodesInStore() {
    tNewNodesStore = FOld;
}

// The header holds the store, or nullptr for heap memory. Each node made in a store adds one
// reference to it, so the store outlives its nodes.
void* TXMLNode::operator new(std::size_t ASize) {
    TXMLDocumentStore* store = tNewNodesStore;
    auto* memory = static_cast<std::byte*>(store ? store->NewNode(NodeHeader + ASize)
                                                 : ::operator new(NodeHeader + ASize));
    *reinterpret_cast<TXMLDocumentStore**>(memory) = store;
    if (store) store->AddRefUnshared();
    return memory + NodeHeader;
}

// Reads the header that operator new wrote. Store memory is not handed back for each node; the
// node only drops its reference on the store.
void TXMLNode::operator delete(void* APtr) noexcept {
    if (!APtr) return;
    std::byte* memory = static_cast<std::byte*>(APtr) - NodeHeader;
    if (TXMLDocumentStore* store = *reinterpret_cast<TXMLDocumentStore**>(memory))
        store->_Release(); // the memory goes with the store
    else
        ::operator delete(memory);
}

// dynamic_cast to void* gives the start of the most-derived object, which is the address operator
// new returned.
TXMLDocumentStore* TXMLNode::MemoryStore() const {
    // The header sits before the whole object, which a derived class may start earlier.
    const auto* memory = static_cast<const std::byte*>(dynamic_cast<const void*>(this));
    return *reinterpret_cast<TXMLDocumentStore* const*>(memory - NodeHeader);
}

// ---------------------------------------------------------------------------------------------
// TXMLNode: the tree

TXMLNode::TXMLNode(IXMLNode* AParent) {
    // Joining the parent puts a counted reference to this node in the parent's child list.
    if (AParent) SetParentNode(AParent);
}

// Dropping the list entry in the usual way would release a count that is already zero, so the
// entry is detached instead.
void TXMLNode::BeforeDestruction() {
    // Nobody holds this node any more, so its parent no longer lists it; clear the link.
    if (FParent) {
        auto& list = FParent->FChildNodes;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == this) {
                (void)list[i].detach(); // the count is gone already
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        FParent = nullptr;
    }
    GuardedCall("TXMLNode.BeforeDestruction", [&] { Clear(); });
    TIaAObject::BeforeDestruction();
}

// nullptr passes through as nullptr; a node of another implementation throws.
TXMLNode* TXMLNode::Impl(IXMLNode* ANode) {
    if (!ANode) return nullptr;
    auto* node = dynamic_cast<TXMLNode*>(ANode);
    if (!node) throw Exception(QStringLiteral("Not a node of this document model"));
    return node;
}

// Setting the same name again is allowed. Any other name must differ, ignoring case, from every
// sibling's name.
void TXMLNode::SetNodeName(const QString& AName) {
    if (AName == Name()) return;
    CheckXMLName(AName);
    if (FParent)
        for (const auto& sibling : FParent->FChildNodes)
            if (sibling.get() != this && SameName(sibling->Name(), AName))
                throw Exception(QStringLiteral("Name already in use"));
    FNodeName = AName;
    FSharedName = nullptr;
}

IntfPtr<IXMLNode> TXMLNode::ParentNode() {
    return IntfPtr<IXMLNode>(FParent);
}

// Walks up from the new parent and throws if it meets this node, which also refuses making a node
// its own parent.
void TXMLNode::CheckNotAncestor(TXMLNode* ANewParent) {
    for (TXMLNode* p = ANewParent; p; p = p->FParent)
        if (p == this) throw Exception(QStringLiteral("A node cannot be placed under itself"));
}

// The ancestor check comes before anything is detached, so a refused move leaves the tree
// unchanged. A null parent only detaches the node, and the node may then go when self is released.
void TXMLNode::SetParentNode(IXMLNode* AParent) {
    TXMLNode* parent = Impl(AParent);
    if (parent == FParent) return;
    CheckNotAncestor(parent);
    IntfPtr<TXMLNode> self(this); // the old parent may hold the only reference
    if (FParent) {
        const int index = FParent->IndexOf(this);
        if (index >= 0) FParent->RemoveChildAt(static_cast<std::size_t>(index));
    }
    FParent = parent;
    if (parent) parent->FChildNodes.push_back(self);
}

void TXMLNode::SetNodeValue(const QString& AValue) {
    if (AValue != FNodeValue) FNodeValue = AValue;
}

// Attribute objects may be held outside the node, so their back links are cleared first.
// MayHoldObjects lets the loop be skipped when no slot was ever materialized.
void TXMLNode::Clear() {
    if (FAttributes.MayHoldObjects())
        for (auto& attribute : FAttributes)
            if (attribute.Obj) attribute.Obj->FNode = nullptr;
    FAttributes.clear();
    // Dropped after the slots, which may view text kept in this store.
    FAttributesStore.reset();
    ReleaseChildren();
}

// Children go from the back. A child from a different store than the one already chosen takes the
// usual release.
void TXMLNode::ReleaseChildren() {
    // A read child that nobody else holds goes at once, with what its own release would do
    // (its subtree is let go the same way) but without the counting; its store is released
    // once for all of them.
    TXMLDocumentStore* store = nullptr;
    std::size_t freed = 0;
    while (!FChildNodes.empty()) {
        TXMLNode* child = FChildNodes.back().get();
        // Cleared first, so a child's BeforeDestruction does not look for itself in this list
        // while the list changes.
        child->FParent = nullptr;
        TXMLDocumentStore* const home = child->StoreIfFreeableAtOnce();
        if (!home || (store && home != store)) {
            FChildNodes.pop_back(); // the usual release
            continue;
        }
        (void)FChildNodes.back().detach();
        FChildNodes.pop_back();
        store = home;
        GuardedCall("TXMLNode.BeforeDestruction", [&] { child->Clear(); });
        std::destroy_at(child);
        ++freed;
    }
    // store is set whenever freed is nonzero, because every child counted came through the branch
    // that sets it.
    if (freed) store->ReleaseNodes(freed);
}

// Returns the store only when this list holds the sole reference and no controller or attached
// interface could still reach the node.
TXMLDocumentStore* TXMLNode::StoreIfFreeableAtOnce() {
    // Only the reader makes nodes in a store, and only of this class. The count is read with
    // acquire: what another thread did with the child before it let its reference go happens
    // before the child is freed here.
    TXMLDocumentStore* const store = MemoryStore();
    if (!store || RefCount() != 1 || Controller() || TIaAObject::AttachedIntfCount() != 0)
        return nullptr;
    return store;
}

// Linear search; returns -1 when absent.
int TXMLNode::IndexOf(const TXMLNode* AChild) const {
    for (std::size_t i = 0; i < FChildNodes.size(); ++i)
        if (FChildNodes[i].get() == AChild) return static_cast<int>(i);
    return -1;
}

void TXMLNode::RemoveChildAt(std::size_t AIndex) {
    // Moved out first so the child stays alive until its FParent is cleared; leaving this scope
    // then releases it, which may destroy it.
    IntfPtr<TXMLNode> child = std::move(FChildNodes[AIndex]);
    FChildNodes.erase(FChildNodes.begin() + static_cast<std::ptrdiff_t>(AIndex));
    child->FParent = nullptr;
}

// Copies through a text round trip, so the result shares no objects with the source. The
// destination keeps its own parent and position, while its name, value, attributes and children
// are replaced. A null destination or the node itself does nothing.
void TXMLNode::CopyToNode(IXMLNode* ADestNode) {
    TXMLNode* dest = Impl(ADestNode);
    if (!dest || dest == this) return;
    // Parse first: a failure leaves the destination as it was.
    auto copy = TIaAObject::Create<TXMLNode>();
    copy->LoadFromText(SaveToText());
    dest->Clear();
    dest->TakeOver(*copy);
}

// Case-insensitive; the first match is materialized and returned.
IntfPtr<IXMLAttribute> TXMLNode::Attribute(const QString& AName) {
    for (auto& attribute : FAttributes)
        if (SameName(attribute.GetName(), AName)) return Materialize(attribute);
    return {};
}

IntfPtr<IXMLAttribute> TXMLNode::Attribute(int AIndex) {
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FAttributes.size()) return {};
    return Materialize(FAttributes[static_cast<std::size_t>(AIndex)]);
}

// The slot keeps its views until the attribute is first asked for. The owned object then copies
// the text, the views are emptied, and ObjectMade records that the list now holds objects. Later
// calls return the same object.
IntfPtr<IXMLAttribute> TXMLNode::Materialize(TXMLAttributeSlot& ASlot) {
    if (!ASlot.Obj) {
        ASlot.Obj =
            TIaAObject::Create<TXMLAttribute>(this, ASlot.Name.toString(), ASlot.Value.toString());
        ASlot.Name = {};
        ASlot.Value = {};
        FAttributes.ObjectMade();
    }
    return IntfPtr<IXMLAttribute>(ASlot.Obj.get());
}

// Once every slot owns its text, no slot views the store, so the reference to it is dropped.
void TXMLNode::MaterializeAll() {
    for (auto& attribute : FAttributes.Own())
        Materialize(attribute);
    FAttributesStore.reset();
}

IntfPtr<IXMLAttribute> TXMLNode::AddAttribute(const QString& AName) {
    // The duplicate check ignores case, and it runs before the name check.
    if (Attribute(AName)) throw Exception(QStringLiteral("Name already in use: ") + AName);
    CheckXMLName(AName);
    auto& list = FAttributes.Own();
    list.push_back({{}, {}, TIaAObject::Create<TXMLAttribute>(this, AName)});
    return IntfPtr<IXMLAttribute>(list.back().Obj.get());
}

// The match is case-sensitive, unlike Attribute(), so "ID" does not delete "id". Only the first
// match goes. A materialized object is detached and lives on without a node.
void TXMLNode::DeleteAttribute(const QString& AName) {
    for (std::size_t i = 0; i < FAttributes.size(); ++i)
        if (QAnyStringView::equal(FAttributes[i].GetName(), AName)) {
            if (FAttributes[i].Obj) FAttributes[i].Obj->FNode = nullptr;
            auto& list = FAttributes.Own();
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Case-insensitive; returns the first match.
IntfPtr<IXMLNode> TXMLNode::Child(const QString& AName) {
    for (const auto& child : FChildNodes)
        if (SameName(child->Name(), AName)) return IntfPtr<IXMLNode>(child.get());
    return {};
}

IntfPtr<IXMLNode> TXMLNode::Child(int AIndex) {
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FChildNodes.size()) return {};
    return IntfPtr<IXMLNode>(FChildNodes[static_cast<std::size_t>(AIndex)].get());
}

// A node of another implementation gives -1 here instead of throwing as Impl does.
int TXMLNode::ChildIndex(IXMLNode* AChild) {
    if (!AChild) return -1;
    auto* node = dynamic_cast<TXMLNode*>(AChild);
    return node ? IndexOf(node) : -1;
}

// Case-sensitive, unlike Child(), so DeleteChild by name needs the exact case.
int TXMLNode::ChildIndex(const QString& AChildName) {
    for (std::size_t i = 0; i < FChildNodes.size(); ++i)
        if (FChildNodes[i]->Name() == AChildName) return static_cast<int>(i);
    return -1;
}

// The node is created already attached to this parent and is named afterwards, so SetNodeName
// checks the siblings once more.
IntfPtr<IXMLNode> TXMLNode::AddChild(const QString& AName) {
    if (Child(AName)) throw Exception(QStringLiteral("Name already in use: ") + AName);
    CheckXMLName(AName);
    IntfPtr<IXMLNode> child = CreateXMLNode(this);
    child->SetNodeName(AName);
    return child;
}

// A node already in the list is left where it is. Either way the pointer passed in is returned.
IntfPtr<IXMLNode> TXMLNode::AddChild(IXMLNode* AChild) {
    TXMLNode* child = Impl(AChild);
    if (!child) return {};
    if (IndexOf(child) < 0) {
        if (child->FParent != this) {
            // One parent at a time: the child leaves the list it was in.
            child->SetParentNode(this);
        } else {
            FChildNodes.push_back(IntfPtr<TXMLNode>(child));
        }
    }
    return IntfPtr<IXMLNode>(AChild);
}

// Removes only the first match; dropping the list's reference may destroy the child.
void TXMLNode::DeleteChild(const QString& AName) {
    const int index = ChildIndex(AName);
    if (index >= 0) RemoveChildAt(static_cast<std::size_t>(index));
}

void TXMLNode::DeleteChild(IXMLNode* AChild) {
    const int index = ChildIndex(AChild);
    if (index >= 0) RemoveChildAt(static_cast<std::size_t>(index));
}

IntfPtr<IXMLNode> TXMLNode::FirstChild() {
    return FChildNodes.empty() ? IntfPtr<IXMLNode>() : IntfPtr<IXMLNode>(FChildNodes.front().get());
}

IntfPtr<IXMLNode> TXMLNode::LastChild() {
    return FChildNodes.empty() ? IntfPtr<IXMLNode>() : IntfPtr<IXMLNode>(FChildNodes.back().get());
}

// Finds this node by a linear search; past the last child Child() returns null.
IntfPtr<IXMLNode> TXMLNode::NextSibling() {
    if (!FParent) return {};
    const int index = FParent->IndexOf(this);
    return index >= 0 ? FParent->Child(index + 1) : IntfPtr<IXMLNode>();
}

IntfPtr<IXMLNode> TXMLNode::PrevSibling() {
    if (!FParent) return {};
    const int index = FParent->IndexOf(this);
    return index > 0 ? FParent->Child(index - 1) : IntfPtr<IXMLNode>();
}

// Moves the attributes and children out of ASource, leaving it without either; the value is
// copied.
void TXMLNode::TakeOver(TXMLNode& ASource) {
    // Attributes read from another text keep theirs in their own objects.
    TXMLDocumentStore* const text =
        ASource.FAttributesStore ? ASource.FAttributesStore.get() : ASource.MemoryStore();
    // When the text comes from another store, this node's own slots are first turned into objects,
    // so that FAttributesStore can point at the source's store.
    if ((FAttributesStore ? FAttributesStore.get() : MemoryStore()) != text) MaterializeAll();
    // Taken only when there are slots that may view that text.
    if (text && !ASource.FAttributes.empty()) FAttributesStore = TXMLDocumentStoreRef(text);
    FNodeName = ASource.Name();
    FSharedName = nullptr;
    FNodeValue = ASource.FNodeValue;
    auto& list = FAttributes.Own();
    list.reserve(list.size() + ASource.FAttributes.size());
    for (auto& attribute : ASource.FAttributes) {
        if (attribute.Obj) attribute.Obj->FNode = this;
        list.push_back(std::move(attribute));
    }
    ASource.FAttributes.clear();
    FChildNodes.reserve(FChildNodes.size() + ASource.FChildNodes.size());
    for (auto& child : ASource.FChildNodes) {
        // Each moved child is repointed here before its reference moves, so every child's FParent
        // matches the list that holds it.
        child->FParent = this;
        FChildNodes.push_back(std::move(child));
    }
    ASource.FChildNodes.clear();
}

// ---------------------------------------------------------------------------------------------
// Factory

std::function<IntfPtr<IXMLNode>(IXMLNode* AParent)> CreateXMLNode =
    [](IXMLNode* AParent) -> IntfPtr<IXMLNode> { return TIaAObject::Create<TXMLNode>(AParent); };

} // namespace korvel
