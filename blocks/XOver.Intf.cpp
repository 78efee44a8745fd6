#include "blocks/XOver.Intf.h"

namespace korvel {

// Received form: six values, with the high-pass before the low-pass for type, order and frequency,
// which is the order ReadArgs in XOver.OSC.cpp reads them in.
const TOSCMethodFootprint XOverFootprintRx{
    QStringLiteral("/out*/xover"),
    QStringLiteral("iiiiff"),
    QStringLiteral("CrossOver"),
    QStringLiteral("Set CrossOver values"),
    QStringLiteral("HType;LType;HOrder;LOrder;HFrec;LFrec"),
    QStringLiteral("High pass type; Low pass type; High pass order; Low pass order; High pass cut "
                   "frecuency; Low pass cut frecuency"),
    QString(),
    QStringLiteral("Output"),
    QStringLiteral("Output Channel")};

// Sent form: the same six values behind a leading Live flag, so each value's parameter index is
// its received index plus 1.
const TOSCMethodFootprint XOverFootprintTx{
    QStringLiteral("/out*/xover"),
    QStringLiteral("Tiiiiff"),
    QStringLiteral("CrossOver"),
    QStringLiteral("Set CrossOver values"),
    QStringLiteral("Live;HType;LType;HOrder;LOrder;HFrec;LFrec"),
    QStringLiteral("Live or Edit;High pass type; Low pass type; High pass order; Low pass order; "
                   "High pass cut frecuency; Low pass cut frecuency"),
    QStringLiteral("oh;m;m;m;m;m;m"),
    QStringLiteral("Output"),
    QStringLiteral("Output Channel")};

namespace {

void SaveCut(IXMLNode* ANode, const TXOverCorte& ACut) {
    ANode->AddAttribute(QStringLiteral("Type"))->SetAsInt(static_cast<int>(ACut.FTipo));
    ANode->AddAttribute(QStringLiteral("Order"))->SetAsInt(ACut.FN);
    ANode->AddAttribute(QStringLiteral("Frec"))->SetAsFloat(ACut.FFc);
}

IntfPtr<IXMLAttribute> NeedAttribute(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
    if (!a)
        throw EXOver(QStringLiteral("Malformed crossover data: a cut has no \"%1\"").arg(AName));
    return a;
}

TXOverCorte LoadCut(IXMLNode* ANode, bool ADecimalText) {
    TXOverCorte cut;
    const int type = NeedAttribute(ANode, QStringLiteral("Type"))->AsInt();
    // A type no family has stays recognisable as such, so that the block refuses the way.
    cut.SetTipo(IsXOverType(type) ? static_cast<TTipoXover>(type) : XOverInvalidType);
    // The order is set after the type because a new cut starts as XBypass, on which SetN does
    // nothing, so reading the order first would lose it; a cut read as XBypass keeps order 0
    // whatever the file holds.
    cut.SetN(NeedAttribute(ANode, QStringLiteral("Order"))->AsInt());
    IntfPtr<IXMLAttribute> frec = NeedAttribute(ANode, QStringLiteral("Frec"));
    cut.FFc = static_cast<float>(ADecimalText ? frec->AsFloatDirect() : frec->AsFloat());
    return cut;
}

IntfPtr<IXMLNode> NeedChild(IXMLNode* ANode, const QString& AName) {
    IntfPtr<IXMLNode> n = ANode ? ANode->Child(AName) : IntfPtr<IXMLNode>();
    if (!n) throw EXOver(QStringLiteral("Malformed crossover data: \"%1\" is missing").arg(AName));
    return n;
}

} // namespace

void TVia::SaveToXML(IXMLNode* ANode) const {
    SaveCut(ANode->AddChild(QStringLiteral("LPF")).get(), LowPass);
    SaveCut(ANode->AddChild(QStringLiteral("HPF")).get(), HighPass);
}

void TVia::LoadFromXML(IXMLNode* ANode, bool ADecimalText) {
    const TXOverCorte low = LoadCut(NeedChild(ANode, QStringLiteral("LPF")).get(), ADecimalText);
    const TXOverCorte high = LoadCut(NeedChild(ANode, QStringLiteral("HPF")).get(), ADecimalText);
    LowPass = low;
    HighPass = high;
}

} // namespace korvel
