// The panadapter card of the running main window, tuned by mouse: the band
// simulator streaming, the rig a fake transceiver on a pseudo-terminal, so a
// click reaches the rig as CAT and comes back in a snapshot. Spots come through
// the rig tab's band-activity entry point; the pointer is real mouse and wheel
// events on the canvas.
#include "View.Main.h"

#include "Model.PanRender.h"
#include "Model.RigTuning.h"
#include "Model.SdrPanadapter.h"
#include "Service.RigControl.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "View.RigControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using Model::BandActivity::TBandSpot;

namespace {

TBandSpot FeedSpot(const QString& ACall, std::int64_t AHz, const QString& ABand = QStringLiteral("20m"))
{
    TBandSpot s;
    s.Callsign = ACall;
    s.FrequencyKHz = double(AHz) / 1000.0;
    s.Band = ABand;
    s.Mode = QStringLiteral("CW");
    s.Source = QStringLiteral("DX Cluster");
    return s;
}

class MainPanSpots : public ::testing::Test
{
public:
    void SetUp() override
    {
        const QString pty = QString::fromStdString(Trx.StartPty());
        ASSERT_FALSE(pty.isEmpty());
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        Form = std::make_unique<TMainForm>(std::move(options));
        Form->resize(1280, 920);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        if (auto* tabs = Form->findChild<QTabWidget*>(QStringLiteral("tabMainTools")))
            tabs->setCurrentIndex(0);
        Service::RigControl::TRigControlService* service = Form->Rig().RigControlService();
        bool idle = false;
        service->WhenIdle([&] { idle = true; });
        ASSERT_TRUE(Support::PumpUntil([&] { return idle; }));
        // The start-up spot refresh (of a closed port) is over before the test's spots go in.
        ASSERT_TRUE(Support::PumpUntil([&] { return !Form->Bands().BandActivity()->Refresh().IsBusy(); }));

        auto* port = Find<QComboBox>("cmbRigPort");
        auto* model = Find<QComboBox>("cmbRigModel");
        ASSERT_TRUE(port && model);
        port->lineEdit()->setFocus();
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), pty);
        QTest::keyClick(port->lineEdit(), Qt::Key_Return);
        model->setCurrentIndex(model->findText(QStringLiteral("TS-590SG"), Qt::MatchFixedString));
        Find<QComboBox>("cmbRigPollRate")->setCurrentIndex(0);
        QTest::mouseClick(Find<QPushButton>("btnRigConnect"), Qt::LeftButton);
        ASSERT_TRUE(Support::PumpUntil([&] { return Rig().IsRigConnected(); }, 20s));
        ASSERT_TRUE(Support::PumpUntil([&] { return Rig().GetCurrentSnapshot().FreqAHz == 14074000; }, 20s));

        auto* device = Find<QComboBox>("cmbPanDevice");
        ASSERT_NE(device, nullptr);
        device->setCurrentIndex(device->findText(QStringLiteral("RF Band Simulator (Demo)")));
        ASSERT_GE(device->currentIndex(), 0);
        QTest::mouseClick(Find<QPushButton>("btnPanStart"), Qt::LeftButton);
        ASSERT_TRUE(Support::PumpUntil([&] { return Pan().PanFrame().IsRunning; }, 20s));
        SetSpan(2); // 100 kHz
    }
    void TearDown() override
    {
        if (Form) {
            if (Rig().IsRigConnected())
                QTest::mouseClick(Find<QPushButton>("btnRigConnect"), Qt::LeftButton);
            bool down = false;
            Form->Rig().RigControlService()->WhenIdle([&] { down = true; });
            Support::PumpUntil([&] { return down; });
            Form.reset();
        }
    }

    template <class T> T* Find(const char* AName) const
    {
        return Form->findChild<T*>(QString::fromLatin1(AName));
    }
    View::RigControl::TRigControlController& Rig() const { return *Form->Rig().RigControl(); }
    View::RigControl::TRigTabPanadapter& Pan() const { return Rig().Panadapter(); }
    QWidget* Canvas() const { return Rig().Controls().PnlPanCanvas; }

    // The span preset picked as the operator does; frames of its width follow.
    void SetSpan(int APreset)
    {
        Find<QComboBox>("cmbPanSpan")->setCurrentIndex(APreset);
        const std::int64_t want = Model::Sdr::SdrSpanPresetHz(Model::Sdr::SdrSpanPresetFromOrdinal(APreset));
        ASSERT_TRUE(Support::PumpUntil([&] {
            const auto& f = Pan().PanFrame();
            return f.IsRunning && std::llabs(f.ViewEndHz - f.ViewStartHz - want) < want / 50 && Painted();
        }, 20s));
    }
    bool Painted() const
    {
        Canvas()->repaint();
        return Pan().PanPlotRect().width() > 100;
    }
    // The canvas pixel nearest AHz in the current view, and the frequency the
    // card reads there before any snapping (on the view's pointer grid).
    struct TPointer
    {
        QPoint At;
        std::int64_t Hz = 0;
    };
    TPointer PointerAt(std::int64_t AHz) const
    {
        // The view the engine moved to after the last tune has reached the card.
        const auto* engine = Pan().PanadapterService();
        EXPECT_TRUE(Support::PumpUntil([&] {
            const auto& f = Pan().PanFrame();
            return f.IsRunning && f.ViewStartHz == engine->ViewStartHz() && f.ViewEndHz == engine->ViewEndHz() &&
                   f.ViewStartHz < AHz && AHz < f.ViewEndHz;
        }, 10s));
        Canvas()->repaint();
        const auto& f = Pan().PanFrame();
        const QRectF p = Pan().PanPlotRect();
        const double span = double(f.ViewEndHz - f.ViewStartHz);
        TPointer t;
        t.At = QPoint(int(std::lround(p.left() + double(AHz - f.ViewStartHz) / span * p.width())),
                      int(p.top() + 40));
        const std::int64_t grid = span <= 120000 ? 10 : span > 450000 ? 100 : 50;
        t.Hz = Model::Sdr::MapPixelToFrequencyHz(float(t.At.x()), float(p.left()), float(p.width()), f.ViewStartHz,
                                                 f.ViewEndHz, grid);
        return t;
    }
    void Spots(const QList<TBandSpot>& ASpots) { Rig().Activity().UpdateFilteredBandSpots(ASpots); }
    void Wheel(int ADelta, Qt::KeyboardModifiers AMods)
    {
        const QPointF at = Pan().PanPlotRect().center();
        QWheelEvent e(at, Canvas()->mapToGlobal(at), QPoint(), QPoint(0, ADelta), Qt::NoButton, AMods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(Canvas(), &e);
    }
    // The rig's VFO (A or B) as the fake holds it and as the tab's snapshot shows it.
    bool RigAt(bool AVfoB, std::int64_t AHz)
    {
        return Support::PumpUntil([&] {
            const auto s = Trx.State();
            const auto snap = Rig().GetCurrentSnapshot();
            return (AVfoB ? s.FreqB : s.FreqA) == AHz && (AVfoB ? snap.FreqBHz : snap.FreqAHz) == AHz;
        }, 10s);
    }
    // The rig's newest reading of both VFOs (so a stray tune shows).
    void Settle()
    {
        bool idle = false;
        Form->Rig().RigControlService()->WhenIdle([&] { idle = true; });
        Support::PumpUntil([&] { return idle; });
        Support::PumpUntil([] { return false; }, 400ms);
    }

    Support::TAppDataDir DataDir;
    Support::TFakeTrx Trx{Support::TFakeCatStyle::fcsKenwood};
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(MainPanSpots, ClicksTuneTheRigSnappedToSpotsOnTheGridOrTheStep)
{
    struct TCase
    {
        const char* Name;
        Qt::KeyboardModifiers Mods;
        int StepItem;          // tuning-step combo: 0 auto, 4 = 500 Hz
        bool WantSpot;         // else the pointer's own frequency
    };
    const TCase cases[] = {
        {"300 Hz from a spot", Qt::NoModifier, 0, true},
        {"the same with Shift: the pointer on the 10 Hz grid", Qt::ShiftModifier, 0, false},
        {"500 Hz step: the spot rounded", Qt::NoModifier, 4, true},
        {"500 Hz step with Shift: the pointer rounded", Qt::ShiftModifier, 4, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Find<QComboBox>("cmbRigTuneStep")->setCurrentIndex(c.StepItem);
        const std::int64_t vfo = Rig().GetCurrentSnapshot().FreqAHz;
        // Off the simulator's own carriers: 12 kHz above the dial.
        const TPointer p = PointerAt(vfo + 12000);
        const std::int64_t spot = p.Hz + 300;
        Spots({FeedSpot(QStringLiteral("Q9ZZZ"), spot)});
        QTest::mouseMove(Canvas(), p.At);
        const auto hover = Pan().PanHover();
        ASSERT_TRUE(hover.Active);
        const QString line = Model::PanRender::PanHoverFreqLine(hover.FreqHz, hover.SpotCall, hover.Snapped);
        // A move carries no modifiers: the hover always snaps.
        EXPECT_TRUE(line.endsWith(QStringLiteral(" [Q9ZZZ]"))) << line.toStdString();
        QTest::mouseClick(Canvas(), Qt::LeftButton, c.Mods, p.At);
        std::int64_t want = c.WantSpot ? spot : p.Hz;
        if (c.StepItem == 4)
            want = (want + 250) / 500 * 500;
        EXPECT_TRUE(RigAt(false, want)) << "want " << want << ", rig " << Trx.State().FreqA;
    }
    Find<QComboBox>("cmbRigTuneStep")->setCurrentIndex(0);

    // Peaks unchecked: no labels, and no snapping to the spot under the pointer.
    const std::int64_t vfo = Rig().GetCurrentSnapshot().FreqAHz;
    const TPointer p = PointerAt(vfo + 12000);
    Spots({FeedSpot(QStringLiteral("Q9ZZZ"), p.Hz + 300)});
    Canvas()->repaint();
    EXPECT_EQ(Pan().PanSpotLabels().size(), 1u);
    QTest::mouseClick(Find<QCheckBox>("chkPanPeaks"), Qt::LeftButton);
    ASSERT_FALSE(Find<QCheckBox>("chkPanPeaks")->isChecked());
    Canvas()->repaint();
    EXPECT_TRUE(Pan().PanSpotLabels().empty());
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, p.At);
    EXPECT_TRUE(RigAt(false, p.Hz));
    QTest::mouseClick(Find<QCheckBox>("chkPanPeaks"), Qt::LeftButton);
}

TEST_F(MainPanSpots, SnapRadiusFollowsTheSpanAndPeaksOfTheSimulatorAreSnappedTo)
{
    // 2 MHz: the radius is capped at 3500 Hz (the pointer moves 1.6 kHz a pixel).
    SetSpan(6);
    const std::int64_t vfo = Rig().GetCurrentSnapshot().FreqAHz;
    const TPointer p = PointerAt(vfo + 150000);
    int dy = 0;
    for (const auto& [offset, snapped] : {std::pair{3400, true}, std::pair{-3500, true}, std::pair{3700, false}}) {
        Spots({FeedSpot(QStringLiteral("Q9ZZZ"), p.Hz + offset)});
        // A move to where the pointer already is makes no event: a little lower each time.
        QTest::mouseMove(Canvas(), p.At + QPoint(0, dy += 3));
        EXPECT_EQ(Pan().PanHover().SpotCall == QStringLiteral("Q9ZZZ"), snapped) << offset;
    }

    // The steady carrier of 20 m at 14 074 600 Hz on a 100 kHz view: a click 400 Hz
    // below it tunes to the peak's frequency, cut down to the 10 Hz grid.
    SetSpan(2);
    Spots({});
    const TPointer below = PointerAt(14074200);
    ASSERT_TRUE(Support::PumpUntil([&] {
        for (const auto& peak : Pan().PanFrame().Peaks)
            if (std::llabs(peak.FreqHz - 14074600) <= 100)
                return true;
        return false;
    }, 10s));
    QTest::mouseMove(Canvas(), below.At);
    const auto hover = Pan().PanHover();
    EXPECT_TRUE(hover.Snapped);
    EXPECT_TRUE(Model::PanRender::PanHoverFreqLine(hover.FreqHz, hover.SpotCall, hover.Snapped)
                    .endsWith(QStringLiteral(" [PEAK]")));
    EXPECT_EQ(hover.FreqHz % 10, 0);
    EXPECT_LE(std::llabs(hover.FreqHz - 14074600), 100);
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, below.At);
    ASSERT_TRUE(Support::PumpUntil([&] { return std::llabs(Trx.State().FreqA - 14074600) <= 100; }, 10s))
        << Trx.State().FreqA;
    EXPECT_EQ(Trx.State().FreqA % 10, 0);
}

TEST_F(MainPanSpots, VfoBActiveLeftTunesBRightTunesACtrlRightTurnsSplitOn)
{
    Trx.Update([](Support::TFakeTrxState& S) {
        S.FreqB = 14080000;
        S.Vfo = 1;
    });
    ASSERT_TRUE(Support::PumpUntil([&] {
        const auto s = Rig().GetCurrentSnapshot();
        return s.IsVfoBActive() && s.FreqBHz == 14080000;
    }, 10s));
    Spots({});
    const TPointer left = PointerAt(Rig().GetCurrentSnapshot().FreqBHz + 9000);
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::ShiftModifier, left.At);
    EXPECT_TRUE(RigAt(true, left.Hz));
    const std::int64_t a = Trx.State().FreqA;
    EXPECT_NE(a, left.Hz);

    const TPointer right = PointerAt(Rig().GetCurrentSnapshot().FreqBHz + 15000);
    QTest::mouseClick(Canvas(), Qt::RightButton, Qt::ShiftModifier, right.At);
    EXPECT_TRUE(RigAt(false, right.Hz));
    EXPECT_EQ(Trx.State().FreqB, left.Hz);
    EXPECT_FALSE(Trx.State().Split);

    const TPointer ctrl = PointerAt(Rig().GetCurrentSnapshot().FreqBHz + 21000);
    QTest::mouseClick(Canvas(), Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier, ctrl.At);
    EXPECT_TRUE(RigAt(false, ctrl.Hz));
    EXPECT_TRUE(Support::PumpUntil([&] { return Trx.State().Split; }, 10s));
}

TEST_F(MainPanSpots, ATuneThatMovesTheViewClearsTheWaterfallAtOnce)
{
    // USB: the wheel's 500 Hz leaves the engine's view where it is and the history
    // stays; a QSY to 40 m moves the view and the history goes with the QSY itself,
    // before any frame of the new view.
    ASSERT_TRUE(Support::PumpUntil([&] { return Pan().WaterfallValidRows() > 3; }, 10s));
    const std::int64_t from = Trx.State().FreqA;
    const std::int64_t viewStart = Pan().PanadapterService()->ViewStartHz();
    Wheel(120, Qt::NoModifier);
    EXPECT_LE(std::llabs(Pan().PanadapterService()->ViewStartHz() - viewStart), 500);
    EXPECT_GT(Pan().WaterfallValidRows(), 3);
    ASSERT_TRUE(RigAt(false, from + 500));
    // Offline, so the tab's own tune is the only thing that tells the engine.
    QTest::mouseClick(Find<QPushButton>("btnRigConnect"), Qt::LeftButton);
    ASSERT_TRUE(Support::PumpUntil([&] { return !Rig().IsRigConnected(); }, 20s));
    if (!Pan().PanadapterService()->IsRunning())
        QTest::mouseClick(Find<QPushButton>("btnPanStart"), Qt::LeftButton);
    ASSERT_TRUE(Support::PumpUntil([&] { return Pan().PanFrame().IsRunning && Pan().WaterfallValidRows() > 3; }, 10s));
    auto* entry = Find<QLineEdit>("edtRigFreqInput");
    entry->setFocus();
    entry->selectAll();
    QTest::keyClicks(entry, QStringLiteral("7.074"));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_GT(std::llabs(Pan().PanadapterService()->ViewStartHz() - viewStart), 500);
    EXPECT_EQ(Pan().WaterfallValidRows(), 0);
    EXPECT_EQ(Rig().GetCurrentSnapshot().FreqAHz, 7074000);
}

TEST_F(MainPanSpots, TheWheelStepsTheSpanTheSensitivityAndTheVfo)
{
    auto* span = Find<QComboBox>("cmbPanSpan");
    auto* engine = Pan().PanadapterService();
    struct
    {
        int From;
        int Delta;
        int Want;
    } const spans[] = {{0, 120, 6}, {1, 120, 1}, {1, -120, 2}};
    for (const auto& s : spans) {
        span->setCurrentIndex(s.From);
        Wheel(s.Delta, Qt::ControlModifier);
        EXPECT_EQ(span->currentIndex(), s.Want) << s.From;
        EXPECT_EQ(engine->SpanPreset(), s.Want) << s.From;
    }
    SetSpan(2);

    Pan().SetPanSensitivity(97, false);
    Wheel(120, Qt::AltModifier);
    EXPECT_EQ(Pan().PanSensitivityPct(), 100);
    Wheel(120, Qt::AltModifier);
    EXPECT_EQ(Pan().PanSensitivityPct(), 100);
    Wheel(-120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Pan().PanSensitivityPct(), 95);

    // Kenwood modes: 3 CW, 4 FM.
    struct
    {
        int Mode;
        const char* Name;
        Qt::KeyboardModifiers Mods;
        int Delta;
        std::int64_t Step;
    } const steps[] = {
        {3, "CW", Qt::NoModifier, 120, 100},      {3, "CW", Qt::ShiftModifier, 120, 1000},
        {3, "CW", Qt::NoModifier, -120, -100},    {4, "FM", Qt::NoModifier, 120, 5000},
        {4, "FM", Qt::ShiftModifier, -120, -50000},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        Trx.Update([&](Support::TFakeTrxState& S) { S.Mode = s.Mode; });
        ASSERT_TRUE(Support::PumpUntil([&] { return Rig().GetCurrentSnapshot().ModeA == QLatin1String(s.Name); }, 10s));
        Settle();
        const std::int64_t from = Trx.State().FreqA;
        Wheel(s.Delta, s.Mods);
        EXPECT_TRUE(RigAt(false, from + s.Step)) << Trx.State().FreqA << " from " << from;
    }
}

TEST_F(MainPanSpots, PointerOutsideOrOnANarrowPlotDoesNothingAndTheDialLockHolds)
{
    const TPointer p = PointerAt(Rig().GetCurrentSnapshot().FreqAHz + 12000);
    QTest::mouseMove(Canvas(), p.At);
    ASSERT_TRUE(Pan().PanHover().Active);
    // A move outside the plot ends the hover; a click there tunes nothing.
    const QPoint outside(int(Pan().PanPlotRect().left()) - 20, p.At.y());
    QTest::mouseMove(Canvas(), outside);
    EXPECT_FALSE(Pan().PanHover().Active);
    Settle();
    const std::int64_t before = Trx.State().FreqA;
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, outside);
    Settle();
    EXPECT_EQ(Trx.State().FreqA, before);

    // The dial locked on the rig: a click, a snap to a spot, a wheel step change
    // nothing, and the banner says why.
    Find<QCheckBox>("chkRigExtMeters")->setChecked(true);
    Trx.SetTextValue("LK", "11");
    ASSERT_TRUE(Support::PumpUntil([&] { return Rig().GetCurrentSnapshot().DialLocked; }, 40s));
    Spots({FeedSpot(QStringLiteral("Q9ZZZ"), p.Hz + 300)});
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, p.At);
    EXPECT_EQ(Rig().Tuning().GetVfoBannerText(), Model::RigTuning::KDialLockBanner);
    QTest::mouseClick(Canvas(), Qt::RightButton, Qt::ControlModifier, p.At);
    Wheel(120, Qt::NoModifier);
    Settle();
    EXPECT_EQ(Trx.State().FreqA, before);
    EXPECT_FALSE(Trx.State().Split);
    Trx.SetTextValue("LK", "00");
    ASSERT_TRUE(Support::PumpUntil([&] { return !Rig().GetCurrentSnapshot().DialLocked; }, 40s));

    // A plot narrower than 20 px: nothing.
    Canvas()->resize(60, Canvas()->height());
    Canvas()->repaint();
    ASSERT_LE(Pan().PanPlotRect().width(), 20);
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QTest::mouseMove(Canvas(), QPoint(50, 40));
    EXPECT_FALSE(Pan().PanHover().Active);
    Settle();
    EXPECT_EQ(Trx.State().FreqA, before);
}

TEST_F(MainPanSpots, FeedSpotsBecomeLabelsThatKeepClearOfEachOtherAndTheStatusBox)
{
    const std::int64_t vfo = Rig().GetCurrentSnapshot().FreqAHz;
    const auto& f = Pan().PanFrame();
    const std::int64_t start = f.ViewStartHz;
    // One overlay for two spots of a call 500 Hz apart, two for 1000 Hz.
    Spots({FeedSpot(QStringLiteral("Q9ZZZ"), vfo + 5000), FeedSpot(QStringLiteral("Q9ZZZ"), vfo + 5500)});
    EXPECT_EQ(Rig().PanSpots().PanVisibleSpots().size(), 1u);
    Spots({FeedSpot(QStringLiteral("Q9ZZZ"), vfo + 5000), FeedSpot(QStringLiteral("Q9ZZZ"), vfo + 6000)});
    EXPECT_EQ(Rig().PanSpots().PanVisibleSpots().size(), 2u);
    QList<TBandSpot> many;
    for (int i = 0; i < 500; ++i)
        many.append(FeedSpot(QStringLiteral("Q9%1").arg(i), 14000000 + 700 * i));
    Spots(many);
    EXPECT_EQ(Rig().PanSpots().PanVisibleSpots().size(), 320u);

    // 25 spots across a compact card's view, one of them an outsized call with
    // control characters: at most 24 labels, none over another.
    QList<TBandSpot> spots;
    for (int i = 0; i < 25; ++i)
        spots.append(FeedSpot(QStringLiteral("Q%1XYZ").arg(i), start + 2000 + 3900 * i));
    spots[7].Callsign = QString(200, QLatin1Char('W')) + QStringLiteral("\n\t\x1b");
    Spots(spots);
    Canvas()->repaint();
    const auto& labels = Pan().PanSpotLabels();
    EXPECT_GT(labels.size(), 10u);
    EXPECT_LE(labels.size(), 24u);
    const QRectF s = Pan().PanPlotRect();
    for (std::size_t a = 0; a < labels.size(); ++a) {
        EXPECT_LE(labels[a].Box.width(), 120);
        EXPECT_GE(labels[a].Box.left(), s.left());
        EXPECT_LE(labels[a].Box.right(), s.right());
        for (std::size_t b = a + 1; b < labels.size(); ++b)
            EXPECT_FALSE(labels[a].Box.intersects(labels[b].Box)) << a << " " << b;
    }
}
