// TFormEQParametric: the editor of a parametric equaliser: the response chart with its band
// marks, the band list, the band's type, frequency, gain and Q, and the Copy / Paste panel.
//
// Typed values take the limits of a drag (20 .. 20000 Hz and below half the sample rate,
// -40 .. 20 dB, Q 0.01 .. 10); a value outside them, or text that is no number, shows "The
// parameters introduced are not valid" and leaves the band as it was. The band keeps its type
// unless the operator picks one from the list (which shows the first nine types only).
#pragma once

#include "blocks/EQU.Graphic.Parametric.h"
#include "blocks/FormInstOwned.h"

#include <QTimer>

#include <functional>

class QComboBox;
class QLineEdit;

namespace korvel {

class TCopyPasteComponent;

class TFormEQParametric : public TFormInstOwned {
    Q_OBJECT
public:
    explicit TFormEQParametric(QWidget* AOwner = nullptr);
    ~TFormEQParametric() override;

    TEQGraphParam* Chart() const { return FChart; }
    IEqualizer* EQ() const { return FEQ.get(); }

    QComboBox* BandCB = nullptr;
    QWidget* BandOptionsLayout = nullptr;
    QComboBox* BandTypeCB = nullptr;
    QLineEdit* FreqEdit = nullptr;
    QLineEdit* GainEdit = nullptr;
    QLineEdit* QEdit = nullptr;
    TCopyPasteComponent* CopyPaste = nullptr;
    QTimer* MaximumFiltersReachedTimer = nullptr;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    QImage GetIcon() override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void RebuildBandList();
    void BandChange(bool AFromChart);
    void ShowBandValues();
    void Apply(bool ATypePicked);
    int SelectedBand() const;
    void Copy();
    void Paste();

    TEQGraphParam* FChart = nullptr;
    bool FBandChanging = false;
    int FUpdatingFilter = 0;
    IntfPtr<IEqualizer> FEQ;
};

} // namespace korvel
