/*
 * Lays the cards out on one page widget, feeds them fixed readings and hands the page to
 * SaveWithPopups as a single picture. The helpers at the top build the readings, and no rig or
 * network is involved. Each card is given its theme and then its state, and the page is shown once
 * before the picture so that the layouts have run.
 */
#include "Screenshot.RigCards.h"

#include "Screenshot.Gallery.h"

#include "View.RigCards.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <cmath>

namespace Screenshot {

namespace {

using Model::RigControl::TRigSnapshot;
using View::RigCards::TChartHistory;

// Starts from the defaults, so fields not named here keep theirs. Transmitting builds on this
// snapshot, so a change here also reaches the transmit cards unless it is overridden there.
TRigSnapshot Receiving()
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    // Momentary value, peak and average all differ, so they can be told apart in the picture.
    s.SignalDbOverS9 = 10;
    s.SignalPeakDb = 18;
    s.SignalAvg5sDb = -6;
    s.HasPowerSetpoint = true;
    s.RfPowerSetWatts = 100;
    s.SwrRatio = 1.2;
    s.SwrPeak = 1.4;
    s.SwrAvg5s = 1.25;
    s.VdVolts = 13.8;
    s.IdAmps = 1.6;
    s.PaTempC = 34;
    s.AfGainPct = 42;
    s.RfGainPct = 100;
    s.SquelchPct = 0;
    s.NrLevelPct = 30;
    s.MicGainPct = 50;
    s.CwSpeedWpm = 24;
    s.EndpointSummary = QStringLiteral("/dev/ttyUSB0 @ 38400");
    s.DetectedComPorts = QStringLiteral("/dev/ttyUSB0, /dev/ttyUSB1");
    s.DtrLine = true;
    return s;
}

// Overrides only what differs from receiving. VdVolts, for example, stays at 13.8 and SwrAvg5s at
// 1.25.
TRigSnapshot Transmitting()
{
    TRigSnapshot s = Receiving();
    s.IsTransmitting = true;
    s.SignalDbOverS9 = -54;
    s.RfPowerWatts = 96.4;
    s.RfPowerPeakWatts = 99.1;
    s.RfPowerAvg5sWatts = 71.5;
    s.SwrRatio = 1.6;
    s.SwrPeak = 1.9;
    s.AlcPct = 72;
    s.CompDb = 9.5;
    s.IdAmps = 19.5;
    s.PaTempC = 58;
    s.RtsLine = true;
    return s;
}

// Samples 70 to 91 are the transmission, 22 in all. While receiving, the two sines add up to at
// most 30 either way, so the signal stays between -60 and 0 dB. PowerPct holds a fraction, not a
// percentage: 0.85 to 0.95 while transmitting. Sample 0 gives -30 dB and no power; sample 70 gives
// -54 dB and about 0.905.
TChartHistory History()
{
    TChartHistory h;
    for (int i = 0; i < View::RigCards::KHistoryLength; ++i) {
        const bool tx = i >= 70 && i < 92;
        h.IsTx[i] = tx;
        h.SignalDb[i] = tx ? -54 : -30 + 22 * std::sin(i * 0.21) + 8 * std::sin(i * 0.9);
        h.PowerPct[i] = tx ? 0.9 + 0.05 * std::sin(i * 1.3) : 0;
    }
    return h;
}

Model::SolarCard::TSolarWeatherReport FetchedReport()
{
    Model::SolarCard::TSolarWeatherReport r;
    r.IsValid = true;
    r.SolarFlux = QStringLiteral("152");
    r.SunspotNumber = QStringLiteral("118");
    r.AIndex = QStringLiteral("18");
    r.KIndex = QStringLiteral("3");
    r.XRay = QStringLiteral("C2.4");
    r.GeomagField = QStringLiteral("UNSETTLD");
    r.SignalNoise = QStringLiteral("S2-S3");
    r.AuroraStatus = QStringLiteral("Band Closed");
    r.Es6mStatus = QStringLiteral("50MHz ES");
    r.UpdatedText = QStringLiteral("15 Dec 2026 0800 GMT");
    r.SourceName = QStringLiteral("HamQSL / NOAA");
    // The loop bound below has to match the four rows of this table.
    const char* rows[4][3] = {{"80m-40m", "Fair", "Good"}, {"30m-20m", "Good", "Good"},
                              {"17m-15m", "Good", "Fair"}, {"12m-10m", "Fair", "Poor"}};
    for (int i = 0; i < 4; ++i)
        r.HfBands[i] = {QString::fromLatin1(rows[i][0]), QString::fromLatin1(rows[i][1]),
                        QString::fromLatin1(rows[i][2])};
    return r;
}

} // namespace

bool SaveRigCards(const QString& AFolder, bool AIsDark)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, AIsDark ? QColor(0x0B, 0x12, 0x20) : QColor(0xEE, 0xF2, 0xF7));
    page.setPalette(pal);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // The three levels are passed in beside the snapshot and not worked out from it, so they must
    // be changed together with it. For example, 0.964 goes with 96.4 W at a setpoint of 100 W. The
    // page owns the card as its parent.
    auto addMeters = [&](const TRigSnapshot& ASnap, double AS, double AP, double ASwr, int AHeight) {
        auto* meters = new View::RigCards::TMetersCard(&page);
        meters->SetDark(AIsDark);
        meters->SetState(ASnap, AS, AP, ASwr);
        meters->setFixedHeight(AHeight);
        column->addWidget(meters);
    };
    const TRigSnapshot rx = Receiving();
    const TRigSnapshot tx = Transmitting();
    addMeters(rx, 0.583, 0, 0.05, 150);
    addMeters(tx, 0, 0.964, 0.35, 150);
    addMeters(tx, 0, 0.964, 0.35, 112); // compact tiles

    auto* deck = new QHBoxLayout();
    deck->setSpacing(10);
    auto* solar = new View::RigCards::TSolarCard(&page);
    solar->SetDark(AIsDark);
    solar->SetState(FetchedReport(), {true, false, 65, QString()});
    solar->setFixedSize(420, 220);
    deck->addWidget(solar);
    auto* offline = new View::RigCards::TSolarCard(&page);
    offline->SetDark(AIsDark);
    // Only the flag is cleared and the texts stay filled in, so this shows the card given an
    // invalid report, not an empty one.
    Model::SolarCard::TSolarWeatherReport none = FetchedReport();
    none.IsValid = false;
    offline->SetState(none, {true, true, 600, QString()});
    // No fetch is running here, so the look of one is set by hand.
    offline->LoadingIndicator()->show();
    offline->RefreshButton()->setEnabled(false);
    offline->setFixedSize(290, 220);
    deck->addWidget(offline);
    auto* chart = new View::RigCards::TChartCard(&page);
    chart->SetDark(AIsDark);
    chart->SetState(rx, History());
    chart->setFixedHeight(220);
    // The stretch gives the chart what the fixed cards leave: 1240 less 24 of margins, 420, 290
    // and two gaps of 10 is 486 pixels.
    deck->addWidget(chart, 1);
    column->addLayout(deck);

    auto* small = new QHBoxLayout();
    auto* narrowChart = new View::RigCards::TChartCard(&page);
    narrowChart->SetDark(AIsDark);
    narrowChart->SetState(rx, History());
    narrowChart->setFixedSize(290, 160);
    small->addWidget(narrowChart);
    auto* smallChart = new View::RigCards::TChartCard(&page);
    smallChart->SetDark(AIsDark);
    smallChart->SetState(tx, History());
    smallChart->setFixedSize(420, 160);
    small->addWidget(smallChart);
    // Takes up the spare width, so the two charts stay at the left.
    small->addStretch(1);
    column->addLayout(small);

    // The event round after show lets the layouts place the cards at this size before the picture
    // is taken.
    page.resize(1240, 1000);
    page.show();
    QApplication::processEvents();
    return SaveWithPopups(page, AFolder, QStringLiteral("rigcards-%1.png").arg(AIsDark ? "dark" : "light"));
}

} // namespace Screenshot
