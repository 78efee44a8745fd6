// TFormGain: the editor of a gain block, one strip per channel ("Channel n", left to right by
// index) and the master strip ("MASTER", leftmost, without INVERT, shown while the block has
// a master), kept in step with the block through its instance's messages. Refreshing the
// strips never writes back to the block.
#pragma once

#include "blocks/FormInstOwned.h"
#include "blocks/Gains.Intf.h"

#include <vector>

class QHBoxLayout;

namespace korvel {

class TFormGain : public TFormInstOwned, public IChanneledForm {
    Q_OBJECT
public:
    explicit TFormGain(QWidget* AOwner = nullptr);
    ~TFormGain() override;

    // The client of strip AIndex, or of the master strip for -1 (the type is not used).
    QWidget* GetChannelControl(int AType, int AIndex) override;

    IGainComponent* MasterStrip() const { return FMaster; }
    int StripCount() const { return static_cast<int>(FGains.size()); }
    IGainComponent* Strip(int AIndex) const;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    void UpdateBlockLocked() override;

private:
    IGainComponent* MakeStrip(int AIndex);
    void StripChanged(IGainComponent* AStrip);
    void Rebuild();
    void FreeStripsBeyond(int ACount);
    void RefreshValues();
    void PlaceStrips();
    void EnableStrip(IGainComponent* AStrip);

    QWidget* FMainLayout = nullptr;
    QHBoxLayout* FStripsLayout = nullptr;
    std::vector<IGainComponent*> FGains; // widgets owned by the form
    IGainComponent* FMaster = nullptr;
    IGains* FGainsOwner = nullptr; // not counted
};

} // namespace korvel
