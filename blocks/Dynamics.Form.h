// TFormLimiterCompressor: the editor of a dynamics block. Enable buttons for the four stages,
// knobs and edits for the gate and compression ratios, the limiter threshold and the attack
// and release times, and the transfer-curve chart. Edits apply their text on Enter (a number
// in the user's locale; anything else is ignored) and show the stored values again on exit.
#pragma once

#include "blocks/Dynamics.Intf.h"
#include "blocks/FormInstOwned.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace korvel {

class TKnob;
class TCopyPasteComponent;
class TDyanmicChart;

class TFormLimiterCompressor : public TFormInstOwned {
    Q_OBJECT
public:
    explicit TFormLimiterCompressor(QWidget* AOwner = nullptr);
    ~TFormLimiterCompressor() override;

    ILimiterCompressor* Block() const { return FBlock.get(); }
    TDyanmicChart* Chart() const { return FChart; }
    void RefreshForm();

    QWidget* ChartLayout = nullptr;
    QPushButton* GateNoise_EnableButton = nullptr;
    QPushButton* Compressor_EnableButton = nullptr;
    QPushButton* Limiter_EnableButton = nullptr;
    QPushButton* Lineal_EnableButton = nullptr;
    QWidget* GateNoisePanel = nullptr;
    QWidget* CompressionPanel = nullptr;
    QWidget* ThresholdPanel = nullptr;
    QWidget* TimesPanel = nullptr;
    TKnob* GateNoiseRatioAD = nullptr;
    TKnob* CompressionRatioAD = nullptr;
    TKnob* ThresholdAD = nullptr;
    TKnob* AttackAD = nullptr;
    TKnob* ReleaseAD = nullptr;
    QLineEdit* GateNoiseEdit = nullptr;
    QLineEdit* CompressionEdit = nullptr;
    QLineEdit* ThresholdEdit = nullptr;
    QLineEdit* AttackEdit = nullptr;
    QLineEdit* ReleaseEdit = nullptr;
    QWidget* CopyPasteLayout = nullptr;
    TCopyPasteComponent* CopyPasteComponent = nullptr;
    QLabel* IconImage = nullptr;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    QImage GetIcon() override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    void KnobChanged(QObject* ASender);
    void EditApply(QLineEdit* AEdit);
    void CopyBlock();
    void PasteBlock();

    TDyanmicChart* FChart = nullptr;
    IntfPtr<ILimiterCompressor> FBlock;
    bool FUpdating = false;
};

} // namespace korvel
