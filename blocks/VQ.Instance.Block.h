// TInstBlock and TPin: a block's input and output pins and its position on a canvas. Made
// through CreateBlock of the creator record, as a part of the block that owns them.
//
// A connection is recorded on both pins, so whichever pin goes first takes it off the other.
#pragma once

#include "blocks/VQ.Intf.h"

#include <vector>

namespace korvel {

class TPin : public TIaAObject, public virtual IPin, public virtual IInstOwned {
    KORVEL_INTERFACES(TIaAObject, IPin, IInstOwned)
public:
    TPin(int ADirection, int ANumber);

    // IPin
    int NConnections() override { return static_cast<int>(FConnections.size()); }
    IPin* getconnections(int Index) override;
    int Number() override { return FNumber; }
    void SetNumber(int Value) override { FNumber = Value; }
    int PinType() override { return FPinType; }
    void SetPinType(int Value) override;
    int Direction() override { return FDirection; }
    QString PinName() override { return FName; }
    QString PinNameLong() override;
    void SetPinName(const QString& Value) override;
    bool CanConnect(IPin* APin) override;
    bool AddConnection(IPin* APin) override;
    void RemoveConnection(IPin* APin) override;
    void ClearConnections() override;

    // IInstOwned: the owning block's instance (not counted).
    IInstance* InstOwner() override { return FInstance; }
    void SetInstOwner(IInstance* Value) override { FInstance = Value; }

protected:
    void BeforeDestruction() override;

private:
    bool IsConnected(IPin* APin) const;

    int FDirection;
    std::vector<IPin*> FConnections; // not counted; each also lists this pin
    QString FName;
    int FPinType = 0;
    IInstance* FInstance = nullptr; // not counted
    int FNumber;
};

class TInstBlock : public TIaAObject, public virtual IInstBlock {
    KORVEL_INTERFACES(TIaAObject, IInstBlock, IXMLPersist)
public:
    explicit TInstBlock(IInterface* AController);

    // IInstBlock
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    int NInputs() override { return static_cast<int>(FInputs.size()); }
    void SetNInputs(int Value) override { SetPinCount(FInputs, pdInput, Value); }
    int NOutputs() override { return static_cast<int>(FOutputs.size()); }
    void SetNOutputs(int Value) override { SetPinCount(FOutputs, pdOutput, Value); }
    IntfPtr<IPin> getInputs(int Index) override { return PinAt(FInputs, Index); }
    IntfPtr<IPin> getOutputs(int Index) override { return PinAt(FOutputs, Index); }
    IntfPtr<IPin> getPins(int ADirection, int Index) override;
    void SetPosition(const QPointF& Value) override;
    QPointF Position() override { return FPosition; }

protected:
    void BeforeDestruction() override;
    virtual void SetPinCount(std::vector<IntfPtr<IPin>>& AList, int ADirection, int ACount);

private:
    static IntfPtr<IPin> PinAt(const std::vector<IntfPtr<IPin>>& AList, int AIndex);

    std::vector<IntfPtr<IPin>> FInputs;
    std::vector<IntfPtr<IPin>> FOutputs;
    QPointF FPosition;
};

} // namespace korvel
