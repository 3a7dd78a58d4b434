#include "Screenshot.Panadapter.h"

#include "Service.SdrReceiveChain.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>

#include <cstdio>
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
    for (const TSdrSpectrumFrame& f : SimFrames(400))
        pan.HandlePanFrame(f);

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
                pan.SetPanColorScheme(scheme);
                show(size, expanded);
                ok &= Grab(form, AFolder,
                           QStringLiteral("pan-%1x%2-%3-%4-%5.png")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(expanded ? QStringLiteral("expanded") : QStringLiteral("compact"))
                               .arg(scheme == Model::PanColors::pcsThermal ? QStringLiteral("thermal")
                                                                           : QStringLiteral("daylight"))
                               .arg(theme));
            }

    // A Technician on 20 m phone: the privilege warning; split to VFO B; the mouse
    // over a signal.
    pan.SetPanColorScheme(Model::PanColors::pcsThermal);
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
    if (auto* device = rig->Controls().CmbPanDevice) {
        const int sim = device->findText(QStringLiteral("RF Band Simulator (Demo)"));
        if (sim >= 0)
            device->setCurrentIndex(sim);
    }
    if (QPushButton* cfg = rig->Controls().BtnPanCfg)
        cfg->click();
    for (const QSize& size : {QSize(1219, 920), QSize(1280, 920)})
        for (const int scheme : {int(Model::PanColors::pcsThermal), int(Model::PanColors::pcsDaylight)}) {
            pan.SetPanColorScheme(scheme);
            show(size, false);
            // After the rig's snapshot: the rig service's own offline snapshot
            // stops the receiver as a lost link would.
            if (QPushButton* start = rig->Controls().BtnPanStart; start && start->text() == QLatin1String("Start SDR"))
                start->click();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 600)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            ok &= Grab(form, AFolder,
                       QStringLiteral("pan-strip-%1x%2-%3-%4.png")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(scheme == Model::PanColors::pcsThermal ? QStringLiteral("thermal")
                                                                       : QStringLiteral("daylight"))
                           .arg(theme));
        }
    if (QPushButton* cfg = rig->Controls().BtnPanCfg)
        cfg->click();
    if (QPushButton* start = rig->Controls().BtnPanStart; start && start->text() == QLatin1String("Stop SDR"))
        start->click();
    form.close();
    return ok;
}

} // namespace Screenshot
