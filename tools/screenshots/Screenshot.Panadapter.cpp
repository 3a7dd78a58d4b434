#include "Screenshot.Panadapter.h"

#include "Screenshot.Gallery.h"
#include "Model.BandActivity.h"
#include "Service.SdrReceiveChain.h"
#include "View.Main.h"
#include "View.RigControl.h"

#ifdef QH_HAVE_FAKE_NET
#include "Support.FakeNetSdr.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace Screenshot {

namespace {

using namespace Service::SdrReceiveChain;
using Model::Sdr::TSdrSpectrumFrame;

// Frames of the simulator on 20 m at 2.048 MS/s, the whole band in view, on a
// fixed clock and the simulator's fixed seed.
std::vector<TSdrSpectrumFrame> SimFrames(int ACount)
{
    TSdrIqRing ring;
    TSdrSpectrumBuilder builder;
    TSdrBandSimulator sim;
    TSdrFrameInputs in;
    in.HwCenterHz = in.HwTuneHz = 14175000;
    in.FftCenterDisplayHz = 14175000;
    in.HwSampleRateHz = 2048000;
    in.ViewStartHz = 14000000;
    in.ViewEndHz = 14350000;
    in.DeviceName = QStringLiteral("RF Band Simulator (Demo)");
    TSdrSimInputs s;
    s.CenterHz = in.HwCenterHz;
    s.EffectiveRateHz = in.HwSampleRateHz;
    std::vector<TSdrSpectrumFrame> frames;
    for (int i = 0; frames.size() < std::size_t(ACount); ++i) {
        in.NowMs = s.NowMs = 1000 + 42 * i;
        sim.GenerateSimulatedIq(ring, s, TSdrBandSimulator::SamplesWanted(ring));
        TSdrSpectrumFrame f;
        if (builder.BuildSpectrumFrame(ring, in, f))
            frames.push_back(f);
    }
    return frames;
}

Model::RigControl::TRigSnapshot Snapshot(std::int64_t AFreqAHz, std::int64_t AFreqBHz, bool ASplit)
{
    auto s = Model::RigControl::TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.RigModel = QStringLiteral("TS-590SG");
    s.FreqAHz = s.RxFreqHz = AFreqAHz;
    s.FreqBHz = AFreqBHz;
    s.TxFreqHz = ASplit ? AFreqBHz : AFreqAHz;
    s.ModeA = s.ModeB = QStringLiteral("USB");
    s.PassbandHz = 2400;
    s.SplitEnabled = ASplit;
    return s;
}

QString SchemeName(int AScheme)
{
    return AScheme == Model::PanColors::pcsThermal ? QStringLiteral("thermal") : QStringLiteral("daylight");
}

bool Grab(QWidget& AForm, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    if (!AForm.grab().save(path)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

bool SavePanadapterCard(const QString& AFolder, bool AIsDark)
{
    static const QSize KSizes[] = {{1024, 768}, {1219, 920}, {1220, 920}, {1280, 920}, {1920, 1080}};
    const QString theme = AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-") + theme};
    TMainForm form(std::move(options));
    form.show();
    if (auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabMainTools")))
        tabs->setCurrentIndex(0);
    QApplication::processEvents();
    View::RigControl::TRigControlController* rig = form.Rig().RigControl();
    if (!rig)
        return false;
    auto& pan = rig->Panadapter();
    const auto& controls = rig->Controls();
    for (const TSdrSpectrumFrame& f : SimFrames(400))
        pan.HandlePanFrame(f);
    // The scheme as the operator picks it, so the palette combo says what is shown.
    const auto useScheme = [&](int AScheme) {
        if (controls.CmbPanPalette && controls.CmbPanPalette->count() > AScheme)
            controls.CmbPanPalette->setCurrentIndex(AScheme);
        else
            pan.SetPanColorScheme(AScheme);
    };
    // Starts the selected receiver when a snapshot of the rig service (offline, as
    // a lost link) stopped it, and lets its frames come in.
    const auto keepRunning = [&] {
        if (QPushButton* start = controls.BtnPanStart; start && start->text() == QLatin1String("Start SDR"))
            start->click();
        Pump(600);
    };

    bool ok = true;
    const auto show = [&](const QSize& ASize, bool AExpanded) {
        pan.SetPanExpanded(AExpanded);
        // A new size lays the window out again (the card's height follows its state).
        form.resize(ASize.width(), ASize.height() + 1);
        QApplication::processEvents();
        form.resize(ASize);
        QApplication::processEvents();
        rig->ApplySnapshot(Snapshot(14074000, 14230000, false));
    };
    for (const QSize& size : KSizes)
        for (const bool expanded : {false, true})
            for (const int scheme : {int(Model::PanColors::pcsThermal), int(Model::PanColors::pcsDaylight)}) {
                useScheme(scheme);
                show(size, expanded);
                ok &= Grab(form, AFolder,
                           QStringLiteral("pan-%1x%2-%3-%4-%5.png")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(expanded ? QStringLiteral("expanded") : QStringLiteral("compact"))
                               .arg(SchemeName(scheme))
                               .arg(theme));
            }

    // Twenty spots across 20 m with the chip colours of several bands, the mouse
    // over one of them (a real move, so the read-out is the card's own).
    {
        static const char* const bands[] = {"20m", "17m", "40m", "15m", "", "160m", "10m"};
        QList<Model::BandActivity::TBandSpot> spots;
        for (int i = 0; i < 20; ++i) {
            Model::BandActivity::TBandSpot spot;
            spot.Callsign = QStringLiteral("Q%1%2").arg(i % 10).arg(QString::fromLatin1(i % 3 ? "ABC" : "XYZW"));
            spot.FrequencyKHz = 14008.5 + 16.9 * i;
            spot.Band = QString::fromLatin1(bands[i % 7]);
            spot.Mode = QStringLiteral("CW");
            spots.append(spot);
        }
        rig->Activity().UpdateFilteredBandSpots(spots);
        const auto spotShot = [&](const QSize& ASize, bool AExpanded, const QString& AName, bool AWarning) {
            show(ASize, AExpanded);
            if (AWarning)
                rig->ApplySnapshot(Snapshot(14250000, 14255000, false));
            if (QWidget* canvas = controls.PnlPanCanvas) {
                canvas->repaint();
                const QRectF plot = pan.PanPlotRect();
                const double x = plot.left() + (14008500.0 + 16900 * 5 + 300 - 14000000) / 350000 * plot.width();
                // From outside first: a move to where the pointer already is makes no event.
                QTest::mouseMove(canvas, QPoint(2, 2));
                QTest::mouseMove(canvas, QPoint(int(x), int(plot.top() + 70)));
                canvas->repaint();
            }
            ok &= Grab(form, AFolder, AName);
            pan.SetPanHover({});
        };
        for (const QSize& size : {QSize(1280, 920), QSize(1920, 1080)})
            for (const bool expanded : {false, true}) {
                useScheme(AIsDark ? Model::PanColors::pcsThermal : Model::PanColors::pcsDaylight);
                spotShot(size, expanded,
                         QStringLiteral("pan-spots-%1x%2-%3-%4.png")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(expanded ? QStringLiteral("expanded") : QStringLiteral("compact"))
                             .arg(theme),
                         false);
            }
        // With the privilege warning of a Technician on 20 m phone at the left.
        useScheme(AIsDark ? Model::PanColors::pcsThermal : Model::PanColors::pcsDaylight);
        rig->SetOperatorClassText(QStringLiteral("Technician"));
        spotShot(QSize(1280, 920), false, QStringLiteral("pan-spots-warning-%1.png").arg(theme), true);
        rig->SetOperatorClassText(QStringLiteral("Extra"));
        rig->Activity().UpdateFilteredBandSpots({});
    }

    // A Technician on 20 m phone: the privilege warning; split to VFO B; the mouse
    // over a signal.
    useScheme(Model::PanColors::pcsThermal);
    show(QSize(1280, 920), false);
    rig->SetOperatorClassText(QStringLiteral("Technician"));
    rig->ApplySnapshot(Snapshot(14250000, 14255000, true));
    const QRectF plot = pan.PanPlotRect();
    View::RigControl::TPanHoverState hover;
    hover.Active = true;
    hover.FreqHz = 14230000;
    hover.X = plot.left() + (14230000.0 - 14000000) / 350000 * plot.width();
    hover.Y = plot.top() + 60;
    hover.Snapped = true;
    pan.SetPanHover(hover);
    ok &= Grab(form, AFolder, QStringLiteral("pan-hover-warning-%1.png").arg(theme));
    pan.SetPanHover({});
    rig->SetOperatorClassText(QStringLiteral("Extra"));

    // The simulator running with the adapter strip open, at both sides of the
    // compact toolbar's breakpoint.
    const auto selectDevice = [&](const QString& APrefix) {
        if (QComboBox* device = controls.CmbPanDevice)
            for (int i = 0; i < device->count(); ++i)
                if (device->itemText(i).startsWith(APrefix)) {
                    device->setCurrentIndex(i);
                    return true;
                }
        return false;
    };
    const auto stripShots = [&](const QString& AWhat) {
        for (const QSize& size : {QSize(1219, 920), QSize(1280, 920)})
            for (const int scheme : {int(Model::PanColors::pcsThermal), int(Model::PanColors::pcsDaylight)}) {
                useScheme(scheme);
                show(size, false);
                keepRunning();
                ok &= Grab(form, AFolder,
                           QStringLiteral("pan-%1-%2x%3-%4-%5.png")
                               .arg(AWhat)
                               .arg(size.width())
                               .arg(size.height())
                               .arg(SchemeName(scheme))
                               .arg(theme));
            }
    };
    const auto stop = [&] {
        if (QPushButton* start = controls.BtnPanStart; start && start->text() == QLatin1String("Stop SDR"))
            start->click();
    };
    selectDevice(QStringLiteral("RF Band Simulator (Demo)"));
    if (QPushButton* cfg = controls.BtnPanCfg)
        cfg->click();
    stripShots(QStringLiteral("strip"));
    stop();

#ifdef QH_HAVE_FAKE_NET
    // An rtl_tcp receiver on loopback (the tests' server: a tone 37 kHz above the
    // centre), its entry pointed at it in the strip and its bias-T switched on, as
    // the operator does: endpoint and Enter, then the check box, then Start.
    {
        Support::TFakeRtlTcp::TOptions o;
        o.Stream = Support::TFakeRtlTcp::TStream::Tone;
        o.ToneOffsetHz = 37123.7; // off any simple ratio to the rate, so its 8-bit steps spread as noise
        o.Port = 41234; // a fixed port keeps the label, and so the pictures, the same
        auto server = std::make_unique<Support::TFakeRtlTcp>(o);
        if (!server->IsListening()) {
            o.Port = 0;
            server = std::make_unique<Support::TFakeRtlTcp>(o);
        }
        if (selectDevice(QStringLiteral("Network: rtl_tcp")) && controls.EdtPanNetHost && controls.ChkPanBiasTee) {
            controls.EdtPanNetHost->setText(QStringLiteral("127.0.0.1:%1").arg(server->Port()));
            QTest::keyClick(controls.EdtPanNetHost, Qt::Key_Return);
            if (!controls.ChkPanBiasTee->isChecked())
                controls.ChkPanBiasTee->click();
            stripShots(QStringLiteral("rtltcp"));
            stop();
            // Back to the defaults for the next theme's pictures.
            controls.EdtPanNetHost->setText(QStringLiteral("127.0.0.1:1234"));
            QTest::keyClick(controls.EdtPanNetHost, Qt::Key_Return);
            if (controls.ChkPanBiasTee->isChecked())
                controls.ChkPanBiasTee->click();
        }
    }
#endif
    if (QPushButton* cfg = controls.BtnPanCfg)
        cfg->click();

    // A remembered stick that is not plugged in: the device list dropped down with
    // its reconnect entry on top.
    {
        const QMap<QString, QString> stored = {{QStringLiteral("sdrplay_dev_serial"), QStringLiteral("RTLSDR:0")},
                                               {QStringLiteral("sdrplay_dev_name"),
                                                QStringLiteral("RTL-SDR Blog V4 (00000001)")},
                                               {QStringLiteral("sdrplay_dev_hw"), QStringLiteral("1")}};
        pan.LoadSettings([&](const QString& AKey, const QString& ADefault) { return stored.value(AKey, ADefault); });
        useScheme(Model::PanColors::pcsThermal);
        show(QSize(1280, 920), false);
        if (QComboBox* device = controls.CmbPanDevice) {
            device->showPopup();
            Pump(300);
            ok &= SaveWithPopups(form, AFolder, QStringLiteral("pan-reconnect-%1.png").arg(theme));
            device->hidePopup();
        }
    }
    form.close();
    return ok;
}

} // namespace Screenshot
