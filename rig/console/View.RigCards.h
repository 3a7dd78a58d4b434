#pragma once
// The rig tab's owner-drawn cards: meters (three arc gauges and three bar
// tiles), the real-time chart and the band-conditions and solar-weather card.
// Each card keeps only what it is given to draw and paints everything from the
// pure layouts of Model.RigMeters and Model.SolarCard; painting changes no state.
#include "Model.RigMeters.h"
#include "Model.SolarCard.h"

#include <QWidget>

#include <array>

class QPainter;
class QPushButton;

namespace View::RigCards {

using Model::RigControl::TRigSnapshot;
using Model::RigMeters::KHistoryLength;

// Paint routines, also used by the widgets below; ARect is the card's local rectangle.
void PaintMetersCard(QPainter& APainter, const QRectF& ARect, const TRigSnapshot& ASnap, double ASmoothSMeter,
                     double ASmoothPower, double ASmoothSwr, bool AIsDark);

struct TChartHistory
{
    std::array<double, KHistoryLength> SignalDb;
    std::array<double, KHistoryLength> PowerPct{};
    std::array<bool, KHistoryLength> IsTx{};
    TChartHistory() { SignalDb.fill(-54.0); }
    bool operator==(const TChartHistory&) const = default;
};
void PaintChartCard(QPainter& APainter, const QRectF& ARect, const TRigSnapshot& ASnap,
                    const TChartHistory& AHistory, bool AIsDark);

void PaintSolarCard(QPainter& APainter, const QRectF& ARect, const Model::SolarCard::TSolarWeatherReport& AReport,
                    const Model::SolarCard::TSolarServiceView& AService, bool AIsDark);

class TMetersCard : public QWidget
{
public:
    explicit TMetersCard(QWidget* AParent = nullptr);
    void SetState(const TRigSnapshot& ASnap, double ASmoothSMeter, double ASmoothPower, double ASmoothSwr);
    void SetDark(bool AIsDark);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TRigSnapshot FSnap = TRigSnapshot::CreateDefault();
    double FSmoothSMeter = 0, FSmoothPower = 0, FSmoothSwr = 0;
    bool FIsDark = true;
};

class TChartCard : public QWidget
{
public:
    explicit TChartCard(QWidget* AParent = nullptr);
    void SetState(const TRigSnapshot& ASnap, const TChartHistory& AHistory);
    void SetDark(bool AIsDark);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TRigSnapshot FSnap = TRigSnapshot::CreateDefault();
    TChartHistory FHistory;
    bool FIsDark = true;
};

// The solar card with its two real controls in the top-right corner: the
// waiting indicator (AniSolarLoading, shown while a fetch runs) and the
// "Refresh" button (BtnSolarRefresh).
class TSolarCard : public QWidget
{
public:
    explicit TSolarCard(QWidget* AParent = nullptr);
    void SetState(const Model::SolarCard::TSolarWeatherReport& AReport,
                  const Model::SolarCard::TSolarServiceView& AService);
    void SetDark(bool AIsDark);
    QWidget* LoadingIndicator() const { return FLoading; }
    QPushButton* RefreshButton() const { return FRefresh; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void PlaceControls();

    Model::SolarCard::TSolarWeatherReport FReport;
    Model::SolarCard::TSolarServiceView FService;
    bool FIsDark = true;
    QWidget* FLoading = nullptr;
    QPushButton* FRefresh = nullptr;
};

} // namespace View::RigCards
