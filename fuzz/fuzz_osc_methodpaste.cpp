// Pasted "OSC_METHOD" content from hostile bytes: refused with a reason and the method left as
// it was, or taken within the bounds; a taken method saves a node that pastes back to the same
// method.
#include "osc/OSC.MethodPaste.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    IntfPtr<IOSCMethod> method = CreateOSCMethod();
    method->FromFootprint(OSCFootprint_FPort);
    const QString before = method->ToString();
    QString error;
    if (!DecodeOSCMethodPaste(input, method.get(), error)) {
        if (error.isEmpty() || method->ToString() != before) std::abort();
        return 0;
    }
    if (!error.isEmpty() || method->OSCParameterCount() > OSCMethodPasteMaxParameters ||
        method->OSCNameParametersCountTx() > OSCMethodPasteMaxNameParameters)
        std::abort();
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("OSCMethod"));
    method->SaveToXML(node.get());
    QByteArray again;
    QBuffer stream(&again);
    stream.open(QIODevice::WriteOnly);
    node->SaveToStream(stream);
    IntfPtr<IOSCMethod> copy = CreateOSCMethod();
    if (!DecodeOSCMethodPaste(again, copy.get(), error)) std::abort();
    if (copy->ToString() != method->ToString()) std::abort();
    return 0;
}
