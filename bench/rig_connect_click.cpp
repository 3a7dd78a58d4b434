// The whole program, offscreen, against the fake transceiver on a pseudo-terminal:
// the time from a click on the rig tab's Connect button to the first snapshot the
// tab shows as online (the radio has answered its frequency and mode), one
// connect after the other with a disconnect in between (not timed).
// Goal: 300 ms or less.
#include "Model.RigControl.Records.h"
#include "Service.RigControl.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using TClock = std::chrono::steady_clock;

// Runs this thread's events in slices of about 1 ms until ADone holds, so the snapshots the form
// waits for can be delivered meanwhile. ADone is tested before the deadline, so a condition that
// already holds returns true even with a zero timeout.
template <typename TPred> bool PumpUntil(TPred ADone, std::chrono::milliseconds ATimeout)
{
    const auto end = TClock::now() + ATimeout;
    while (!ADone()) {
        if (TClock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_ConnectClickToOnlineSnapshot(benchmark::State& AState)
{
    Support::TAppDataDir dd;
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const QString pty = QString::fromStdString(fake.StartPty());
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    TMainForm form(std::move(options));
    form.show();
    Service::RigControl::TRigControlService* service = form.Rig().RigControlService();
    View::RigControl::TRigControlController* tab = form.Rig().RigControl();
    bool idle = false;
    service->WhenIdle([&] { idle = true; });
    PumpUntil([&] { return idle; }, std::chrono::seconds(20));
    auto* port = form.findChild<QComboBox*>(QStringLiteral("cmbRigPort"));
    auto* model = form.findChild<QComboBox*>(QStringLiteral("cmbRigModel"));
    auto* connect = form.findChild<QPushButton*>(QStringLiteral("btnRigConnect"));
    // findChild gives null for a name or type that doesn't match, so the controls are checked here
    // before the first one is used.
    if (!port || !model || !connect || pty.isEmpty()) {
        AState.SkipWithError("no rig tab controls or no pty");
        return;
    }
    // setText alone doesn't count as finished input in a line edit; the Return key sent after it
    // does, as when an operator types the port. sendEvent delivers at once, so the event can live
    // on the stack.
    port->lineEdit()->setText(pty);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(port->lineEdit(), &press);
    model->setCurrentIndex(model->findText(QStringLiteral("TS-590SG"), Qt::MatchFixedString));

    for (auto _ : AState) {
        // Taken before the click, so the work the button's handlers do inside click() is part of
        // the measured time.
        const auto t0 = TClock::now();
        connect->click();
        if (!PumpUntil([&] { return tab->GetCurrentSnapshot().State == Model::RigControl::rcsConnected; },
                       std::chrono::seconds(20))) {
            AState.SkipWithError("the radio did not come online");
            break;
        }
        AState.SetIterationTime(std::chrono::duration<double>(TClock::now() - t0).count());
        // The same button disconnects. The wait for rcsDisconnected keeps the next round from
        // finding the old connected snapshot and recording a time near zero.
        connect->click();
        PumpUntil([&] { return tab->GetCurrentSnapshot().State == Model::RigControl::rcsDisconnected; },
                  std::chrono::seconds(20));
    }
}
// Manual time means only what SetIterationTime was given counts, which leaves out the disconnect.
// Ten iterations in three repetitions make 30 connects, and each repetition builds its own form
// and fake.
BENCHMARK(BM_ConnectClickToOnlineSnapshot)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while QApplication is constructed, so it has to be set before
    // that; a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
