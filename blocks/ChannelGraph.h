// TChannelGraph: the combined frequency response of every channel of one direction of an
// instance: per channel, the sum of its blocks' gains in dB plus their responses in dB over
// the frequency grid of its first block that has one. A check box per channel shows or hides
// its line.
#pragma once

#include "blocks/Chart.Ex.h"
#include "blocks/FormInstOwned.h"

#include <vector>

class QChartView;
class QCheckBox;
class QGroupBox;
class QLogValueAxis;
class QValueAxis;

namespace korvel {

class TChannelGraph : public TFormInstOwned, public IChannelGraph {
    Q_OBJECT
public:
    explicit TChannelGraph(QWidget* AOwner = nullptr);
    ~TChannelGraph() override;

    HResult QueryInterface(const TGUID& iid, void** obj) override;

    // IChannelGraph
    void SelectChannel(int Index) override;
    void SelectDirection(TChannelType ADirection) override;
    void ChannelChanged(int Index) override;

    int ChIndex() const { return FChIndex; }
    TChannelType Direction() const { return FDirection; }
    TChart* Chart() const { return FChart; }
    TLineSeries* Series(int AIndex) const;
    QCheckBox* CheckBox(int AIndex) const;
    int SeriesCount() const { return static_cast<int>(FResponseDB.size()); }

    // The series colour of channel AIndex: the host's, else one of our own.
    static QColor SeriesColor(int AIndex);

    QChartView* ChannelChart = nullptr;
    QGroupBox* CheckBoxesGB = nullptr;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    IntfPtr<IHasChannels> Channels();
    IntfPtr<IChannel> ChannelAt(int AIndex);
    void Rebuild();
    void UpdateCaptions();
    void RedrawAll();
    void RedrawChannel(int AIndex);

    int FChIndex = -1;
    TChannelType FDirection = ctNone;
    std::vector<TLineSeries*> FResponseDB;
    std::vector<QCheckBox*> FCheckBoxes;
    TChart* FChart = nullptr;
    QLogValueAxis* FAxisX = nullptr;
    QValueAxis* FAxisY = nullptr;
    QValueAxis* FAxisPhase = nullptr;
};

} // namespace korvel
