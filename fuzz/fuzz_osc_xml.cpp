// A stored method from hostile bytes: the document either loads or is refused; a method
// either takes the whole node or stays as it was; a method that loaded saves a node that
// loads back to the same wire bytes.
#include "osc/OSC.Method.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer stream(&input);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    IntfPtr<IOSCMethod> method = CreateOSCMethod();
    method->FromFootprint(OSCFootprint_FPort);
    const QByteArray before = method->AsOSCBytes();
    if (!method->LoadFromXML(node.get())) {
        if (method->AsOSCBytes() != before) std::abort();
        return 0;
    }
    (void)method->ToString();
    IntfPtr<IXMLNode> again = CreateXMLNode(nullptr);
    again->SetNodeName(QStringLiteral("OSCMethod"));
    method->SaveToXML(again.get());
    IntfPtr<IOSCMethod> copy = CreateOSCMethod();
    if (!copy->LoadFromXML(again.get())) std::abort();
    try {
        if (copy->AsOSCBytes() != method->AsOSCBytes()) std::abort();
    } catch (const Exception&) {
        // A pointer argument has no wire form; both refuse it alike.
    }
    return 0;
}
