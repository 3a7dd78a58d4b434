// The ARQ Data tab on the Modes console at its design size, shown offscreen: 20
// spectrum rows and 10 session-log lines a second for 60 s (QH_BENCH_SECONDS
// shortens it), as the modem delivers them. Prints the main thread's CPU time
// as a fraction of wall time, the three cards' painting included (the
// displays' own bench measures the painters alone). Goal: at most 0.05.
#include "Storage.ArqData.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toLocal8Bit());
    const int seconds = qEnvironmentVariableIsSet("QH_BENCH_SECONDS") ? qEnvironmentVariableIntValue("QH_BENCH_SECONDS") : 60;

    auto store = std::make_unique<Storage::TArqDataStorage>();
    View::Modes::TModesControllerFactories f;
    f.Arq = View::Modes::ArqControllerFactory();
    auto form = std::make_unique<View::Modes::TModesForm>(nullptr, std::move(f));
    form->AttachDependencies(nullptr, nullptr, nullptr, nullptr, nullptr, store.get());
    form->resize(View::Modes::TModesForm::KDesignWidth, View::Modes::TModesForm::KDesignHeight);
    form->OpenArqDataTab();
    form->show();
    auto* tab = static_cast<View::Modes::TModesArqDataController*>(form->ModesArqData());
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    Model::ArqData::TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = Model::ArqData::alsConnected;
    t.RemoteCallsign = QStringLiteral("W1AW");
    t.HasSnr = true;
    std::vector<float> bins(196);
    int row = 0, line = 0;
    QTimer rows, lines;
    rows.setTimerType(Qt::PreciseTimer);
    QObject::connect(&rows, &QTimer::timeout, [&] {
        for (int i = 0; i < 196; ++i)
            bins[std::size_t(i)] = float(-80 + 30 * std::sin(i * 0.1 + row));
        t.SnrDb = float(row % 20);
        tab->HandleSpectrumRow(bins, t);
        ++row;
    });
    QObject::connect(&lines, &QTimer::timeout, [&] {
        tab->AppendSessionLog(QStringLiteral("[LINK] Data frame %1 acknowledged (SNR +7.5 dB, 1200 bps)").arg(++line));
    });
    QElapsedTimer wall;
    const double cpu0 = ThreadCpuSeconds();
    wall.start();
    rows.start(50);
    lines.start(100);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    std::printf("ArqTab/MainThreadBusy: %d rows, %d log lines in %.1f s wall; main thread %.3f s CPU; busy fraction "
                "%.4f (goal <= 0.05); %d throttled panel repaints\n",
                row, line, elapsed, cpu, cpu / elapsed, tab->PanelRepaints());
    form.reset();
    return 0;
}
