/*
 * Implements pins that link to each other in both directions, and a block that owns numbered input
 * and output pin lists and a canvas position. A connection is added or removed on one pin, which
 * then calls the same method on the other pin. The membership check on that side stops the call
 * from bouncing back more than once. The block makes, names and numbers its pins, tells its
 * instance's message server when its position changes, and saves the position as X and Y
 * attributes.
 */
#include "blocks/VQ.Instance.Block.h"

#include <algorithm>
#include <cmath>

namespace korvel {

// ---------------------------------------------------------------------------- TPin

TPin::TPin(int ADirection, int ANumber) : FDirection(ADirection), FNumber(ANumber) {}

void TPin::BeforeDestruction() {
    // Leaves no other pin holding a pointer to this one once it is gone.
    GuardedCall("TPin.BeforeDestruction", [&] { ClearConnections(); });
    TIaAObject::BeforeDestruction();
}

IPin* TPin::getconnections(int Index) {
    if (Index < 0 || Index >= NConnections()) return nullptr;
    return FConnections[static_cast<std::size_t>(Index)];
}

bool TPin::IsConnected(IPin* APin) const {
    return std::find(FConnections.begin(), FConnections.end(), APin) != FConnections.end();
}

bool TPin::CanConnect(IPin* APin) {
    // A null pin, a pin of the same direction or a pin of another type is refused. For example, an
    // input of type 2 only takes an output of type 2.
    return APin && APin->Direction() != FDirection && APin->PinType() == FPinType;
}

bool TPin::AddConnection(IPin* APin) {
    if (!APin || IsConnected(APin) || !CanConnect(APin)) return false;
    // Pushed before the call to the other pin, so IsConnected is already true when that pin calls
    // back here. The recursion ends after one round.
    FConnections.push_back(APin);
    // The other side records it too, so that either side can take it away.
    APin->AddConnection(this);
    return true;
}

void TPin::RemoveConnection(IPin* APin) {
    auto it = std::find(FConnections.begin(), FConnections.end(), APin);
    if (it == FConnections.end()) return;
    // Erased first for the same reason: the other side's call back finds nothing and returns.
    FConnections.erase(it);
    APin->RemoveConnection(this);
}

void TPin::ClearConnections() {
    // Each removal also takes this pin off the other side, so the list shrinks on every pass.
    while (!FConnections.empty())
        RemoveConnection(FConnections.back());
}

void TPin::SetPinType(int Value) {
    if (Value == FPinType) return;
    // Existing links were checked against the old type, so they are all cut before the type
    // changes.
    ClearConnections();
    FPinType = Value;
}

void TPin::SetPinName(const QString& Value) {
    if (Value == FName) return;
    FName = Value;
    // Without an owning instance there is no server to tell.
    if (!FInstance) return;
    if (IntfPtr<IMsgServer> server = FInstance->MsgServer()) {
        IPin* self = this;
        server->NotifyMsg(TMsgOwner(this), msgPinNameChanged, {&self});
    }
}

QString TPin::PinNameLong() {
    if (!FInstance) return FName;
    // Example: an instance long name "Root #1.Gain #1" and a pin name "Input 1" give "Root #1.Gain
    // #1.Input 1".
    return FInstance->NameLong() + QLatin1Char('.') + FName;
}

// ---------------------------------------------------------------------------- TInstBlock

TInstBlock::TInstBlock(IInterface* AController) : TIaAObject(AController) {}

void TInstBlock::BeforeDestruction() {
    // Drops the block's references to its pins.
    FInputs.clear();
    FOutputs.clear();
    TIaAObject::BeforeDestruction();
}

IntfPtr<IPin> TInstBlock::PinAt(const std::vector<IntfPtr<IPin>>& AList, int AIndex) {
    if (AIndex < 0 || AIndex >= static_cast<int>(AList.size())) return {};
    return AList[static_cast<std::size_t>(AIndex)];
}

IntfPtr<IPin> TInstBlock::getPins(int ADirection, int Index) {
    if (ADirection == pdInput) return PinAt(FInputs, Index);
    if (ADirection == pdOutput) return PinAt(FOutputs, Index);
    // An index out of range gives an empty pointer, but an unknown direction raises an exception.
    throw EPinDirectionException(QStringLiteral("Pin direction not found"));
}

void TInstBlock::SetPinCount(std::vector<IntfPtr<IPin>>& AList, int ADirection, int ACount) {
    // A negative count empties the list.
    if (ACount < 0) ACount = 0;
    // Removing from the end drops the highest numbers first, so the remaining pins keep the
    // numbers 0 to count minus 1.
    while (static_cast<int>(AList.size()) > ACount)
        AList.pop_back();
    IntfPtr<IInstance> instance = FindPart<IInstance>(Controller());
    while (static_cast<int>(AList.size()) < ACount) {
        const int number = static_cast<int>(AList.size());
        auto pin = TIaAObject::Create<TPin>(ADirection, number);
        // The owner is set before the name, so SetPinName can send msgPinNameChanged to the
        // instance's server.
        pin->SetInstOwner(instance.get());
        // Names count from 1 while numbers count from 0. Growing the inputs from 1 to 3 adds
        // "Input 2" and "Input 3" with numbers 1 and 2.
        pin->SetPinName(
            (ADirection == pdInput ? QStringLiteral("Input ") : QStringLiteral("Output ")) +
            QString::number(number + 1));
        AList.emplace_back(pin.get());
    }
}

void TInstBlock::SetPosition(const QPointF& Value) {
    // The position is kept in single precision.
    const QPointF p(static_cast<float>(Value.x()), static_cast<float>(Value.y()));
    // Compared after rounding, so a change too small for a float sends no message.
    if (p == FPosition) return;
    FPosition = p;
    if (IntfPtr<IInstance> instance = FindPart<IInstance>(Controller()))
        if (IntfPtr<IMsgServer> server = instance->MsgServer()) {
            IInstBlock* self = this;
            server->NotifyMsg(TMsgOwner(this), msgBlockPositionChanged, {&self});
        }
}

void TInstBlock::SaveToXML(IXMLNode* ANode) {
    if (!ANode) return;
    auto set = [&](const QString& AName, double AValue) {
        IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
        // An existing attribute is overwritten rather than duplicated.
        if (!a) a = ANode->AddAttribute(AName);
        a->SetAsFloat(AValue);
    };
    set(QStringLiteral("X"), FPosition.x());
    set(QStringLiteral("Y"), FPosition.y());
}

void TInstBlock::LoadFromXML(IXMLNode* ANode, const TXMLParams&) {
    if (!ANode) return;
    auto get = [&](const QString& AName) {
        IntfPtr<IXMLAttribute> a = ANode->Attribute(AName);
        // A missing attribute reads as 0, as does NaN or infinity. A value such as 1e39 is clamped
        // to 3e38.
        const double v = a ? a->AsFloat() : 0.0;
        // Positions from a file are finite numbers within what a float holds.
        return std::isfinite(v) ? std::clamp(v, -3.0e38, 3.0e38) : 0.0;
    };
    SetPosition(QPointF(get(QStringLiteral("X")), get(QStringLiteral("Y"))));
}

_CreateInstBlock CreateBlock = [](IInterface* AOwner) {
    return IntfPtr<IInstBlock>(TIaAObject::Create<TInstBlock>(AOwner).get());
};

} // namespace korvel
