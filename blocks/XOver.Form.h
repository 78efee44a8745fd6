// TFormXOver: the editor of a crossover block's way 0 on channel 0: cut frequency, order and
// family of the low-pass and the high-pass cut, over the block's response chart.
#pragma once

#include "blocks/FormInstOwned.h"
#include "blocks/XOver.Intf.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace korvel {

class TCopyPasteComponent;
class TXOverGraph;

class TFormXOver : public TFormInstOwned {
    Q_OBJECT
public:
    explicit TFormXOver(QWidget* AOwner = nullptr);
    ~TFormXOver() override;

    TXOverGraph* Chart() const { return FChart; }
    bool Initialized() const { return FInitialized; }

    QLineEdit* LP_fc_Edit = nullptr;
    QLineEdit* LP_N_Edit = nullptr;
    QComboBox* LP_Type_CB = nullptr;
    QLineEdit* HP_fc_Edit = nullptr;
    QLineEdit* HP_N_Edit = nullptr;
    QComboBox* HP_Type_CB = nullptr;
    QLabel* IconImage = nullptr;
    QTimer* MaximumFiltersReachedTimer = nullptr;
    TCopyPasteComponent* CopyPaste = nullptr;

    // The list index of a cut type: 0 for a bypass, else its family + 1 (a custom cut has no
    // item).
    static int FamilyIndex(TTipoXover AType);

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    IXOver* XOver() const;
    void ShowVia();
    // Takes the edits and lists into way 0 of channel 0.
    void Apply();
    void TypeChanged();
    void MaximumFiltersReached();
    // The block's XML and a picture of the chart.
    void CopyBlock();
    void PasteBlock();

    TXOverGraph* FChart = nullptr;
    bool FInitialized = false;
    bool FComboBoxChangedByCode = false;
};

} // namespace korvel
