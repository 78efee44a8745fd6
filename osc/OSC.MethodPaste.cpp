/*
 * Turns clipboard bytes into an OSC method, and copies it into the caller's method only when every
 * check passes. DecodeOSCMethodPaste runs the checks from cheapest to most costly: the byte count,
 * the XML parse, the two list lengths, a full load into a scratch method, and a range parse of
 * each name-parameter value. The first failure sets AError and returns.
 * PasteOSCMethodFromClipboard fetches the bytes under the method clipboard format and passes them
 * on.
 */
#include "osc/OSC.MethodPaste.h"

#include "osc/OSC.Parameter.h"

#include "foundation/FMXClipboard.h"

#include <QBuffer>

#include <vector>

namespace korvel {

namespace {

// The children of a list node, whatever its "Count" says: a list longer than the bound is
// refused before any of it is read.
int ListLength(IXMLNode* ANode, const QString& AName) {
    // A missing list counts as 0 children, so an absent part passes here and is left to
    // LoadFromXML to refuse.
    IntfPtr<IXMLNode> list = ANode->Child(AName);
    return list ? list->ChildCount() : 0;
}

} // namespace

bool DecodeOSCMethodPaste(const QByteArray& ABytes, IOSCMethod* AMethod, QString& AError) {
    AError.clear();
    if (!AMethod) {
        AError = QStringLiteral("There is no OSC method to paste into.");
        return false;
    }
    // Checked before any parsing, so an oversized paste costs no XML work; exactly
    // OSCMethodPasteMaxBytes bytes is still taken.
    if (ABytes.size() > OSCMethodPasteMaxBytes) {
        AError = QStringLiteral("The pasted OSC method is too large (%1 bytes, at most %2).")
                     .arg(ABytes.size())
                     .arg(OSCMethodPasteMaxBytes);
        return false;
    }
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    // QBuffer needs a non-const QByteArray, which is why the const input is copied to a local
    // first.
    QByteArray bytes = ABytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception& e) {
        AError = QStringLiteral("The pasted OSC method is not readable: %1").arg(e.Message());
        return false;
    }
    // Counted on the parsed tree, before LoadFromXML builds any parameter objects for them.
    const int params = ListLength(node.get(), QStringLiteral("OSCMethodParameters"));
    const int names = ListLength(node.get(), QStringLiteral("OSCMethodNameParams"));
    if (params > OSCMethodPasteMaxParameters || names > OSCMethodPasteMaxNameParameters) {
        AError = QStringLiteral("The pasted OSC method has too many parameters (%1 arguments, "
                                "%2 name parameters; at most %3 and %4).")
                     .arg(params)
                     .arg(names)
                     .arg(OSCMethodPasteMaxParameters)
                     .arg(OSCMethodPasteMaxNameParameters);
        return false;
    }
    // Loaded into a scratch method and checked there, so a refused paste changes nothing.
    IntfPtr<IOSCMethod> scratch = CreateOSCMethod();
    if (!scratch->LoadFromXML(node.get())) {
        AError = QStringLiteral("The pasted data is not a whole OSC method: a part is missing, "
                                "or an argument has an unknown type or a value that does not "
                                "fit its type.");
        return false;
    }
    std::vector<int> values;
    // Each value is parsed the way a received range is, so a value that would expand past
    // OSC_MAX_RANGE_VALUES is refused now rather than later; empty values skip the check.
    for (int i = 0; i < scratch->OSCNameParametersCountTx(); ++i) {
        const QString text = scratch->getNameParametersvalueTx(i);
        if (text.isEmpty()) continue;
        QString error;
        // The bounds only matter for "*"; a range that holds too many values is refused
        // whatever the bounds.
        if (!ParseOSCRange(text, 0, 0, values, error)) {
            AError = QStringLiteral("The pasted OSC method's name parameter \"%1\" is refused: %2")
                         .arg(scratch->getNameParametersNameTx(i), error);
            return false;
        }
    }
    // Reached only when every check passed; every earlier return leaves AMethod untouched.
    AMethod->FromMethod(scratch.get());
    return true;
}

bool PasteOSCMethodFromClipboard(IOSCMethod* AMethod, QString& AError) {
    AError.clear();
    TClipboard* clipboard = Clipboard();
    // With no clipboard or no method content, the result is false and AError stays empty, which
    // lets callers tell "nothing to paste" from a refused paste.
    if (!clipboard) return false;
    const TClipboardFormat format = GetOSCMethodClipboardFormat();
    if (!clipboard->HasFormat(format)) return false;
    return DecodeOSCMethodPaste(clipboard->ToBytes(format), AMethod, AError);
}

} // namespace korvel
