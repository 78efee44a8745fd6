// The XML reader on hostile bytes: any input either loads or is refused with an Exception.
// A document that loads is written again; what was written must read back and write the
// same bytes (writer and reader agree), and the typed accessors must cope with any text.
#include "foundation/XML.Impl.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

void TouchAttributes(IXMLNode* ANode, int ADepth) {
    for (int i = 0; i < ANode->AttributeCount(); ++i) {
        IntfPtr<IXMLAttribute> a = ANode->Attribute(i);
        (void)a->AsInt();
        (void)a->AsBool();
        (void)a->AsFloat();
        (void)a->AsBytes();
        try {
            (void)a->AsFloatDirect();
        } catch (const Exception&) {
        }
    }
    if (ADepth < 4)
        for (int i = 0; i < ANode->ChildCount() && i < 64; ++i)
            TouchAttributes(ANode->Child(i).get(), ADepth + 1);
}

QByteArray Save(IXMLNode* ANode) {
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    ANode->SaveToStream(stream);
    return bytes;
}

// What reading ABytes gives: the document written again, or the error.
QByteArray ReadBack(const QByteArray& ABytes) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        auto* impl = dynamic_cast<TXMLNode*>(node.get());
        impl->LoadFromBytes(ABytes);
    } catch (const Exception& e) {
        return "error: " + e.Message().toUtf8();
    }
    return Save(node.get());
}

// ASCII (which has no mark) is read where it is, 8 bits a character; it must read as the
// same text stored as UTF-16.
void CompareWithUtf16(const QByteArray& AInput) {
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : AInput) {
        if (static_cast<unsigned char>(c) >= 0x80) return;
        utf16.append(c);
        utf16.append('\0');
    }
    if (ReadBack(AInput) != ReadBack(utf16)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CompareWithUtf16(input);
    QBuffer stream(&input);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        if (node->ChildCount() != 0 || node->AttributeCount() != 0) std::abort();
        return 0;
    }
    TouchAttributes(node.get(), 0);

    const QByteArray first = Save(node.get());
    IntfPtr<IXMLNode> again = CreateXMLNode(nullptr);
    QByteArray copy = first;
    QBuffer reread(&copy);
    reread.open(QIODevice::ReadOnly);
    again->LoadFromStream(reread); // a written document must read back
    if (Save(again.get()) != first) std::abort();

    IntfPtr<IXMLNode> dest = CreateXMLNode(nullptr);
    node->CopyToNode(dest.get());
    return 0;
}
