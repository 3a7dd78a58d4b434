// The FreeDV tab on the Modes console at its design size:
// - SpectrumRow: one 196-bin row through the tab's spectrum handler (waterfall
//   push, the throttled repaint of the canvas and the statistics card, and the
//   paint itself) at the modem's rate of one row per 32 ms; CPU time per row.
//   Target: under 1 ms.
// - ReporterSearch: one keystroke in the reporter search with 5,000 stations
//   (settings saved to the FreeDV store, filter and grid refill). Target: under 50 ms.
#include "Service.FreeDVModem.h"
#include "Storage.FreeDV.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

struct TFixture
{
    QTemporaryDir Dir;
    std::unique_ptr<Storage::TFreeDVStorage> Store;
    std::unique_ptr<View::Modes::TModesForm> Form;
    View::Modes::TModesFreeDvController* Tab = nullptr;
    QLineEdit* Search = nullptr;

    TFixture()
    {
        qputenv("APPDATA", Dir.path().toLocal8Bit());
        Store = std::make_unique<Storage::TFreeDVStorage>();
        Model::FreeDV::TFreeDvSettings s = Store->LoadSettings();
        s.AutoConnectReporter = false;
        Store->SaveSettings(s);
        View::Modes::TModesControllerFactories f;
        f.FreeDv = View::Modes::FreeDvControllerFactory();
        Form = std::make_unique<View::Modes::TModesForm>(nullptr, std::move(f));
        Form->AttachDependencies(nullptr, nullptr, nullptr, nullptr, Store.get(), nullptr);
        Form->resize(View::Modes::TModesForm::KDesignWidth, View::Modes::TModesForm::KDesignHeight);
        Form->OpenFreeDvTab();
        Tab = static_cast<View::Modes::TModesFreeDvController*>(Form->ModesFreeDV());
        Search = Form->findChild<QLineEdit*>(QStringLiteral("edtFdvRepSearch"));
        QApplication::processEvents();
    }
};

void SpectrumRow(benchmark::State& AState, TFixture& F, bool APaint)
{
    Model::FreeDV::TFreeDvTelemetry t;
    t.ModemRunning = true;
    t.SyncLocked = true;
    std::vector<float> bins(196);
    int row = 0;
    for (auto _ : AState) {
        for (int i = 0; i < 196; ++i)
            bins[std::size_t(i)] = float(-80 + 30 * std::sin(i * 0.1 + row));
        F.Tab->HandleSpectrumRow(bins, t);
        if (APaint)
            QApplication::processEvents(); // the repaints it asked for
        ++row;
        AState.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(32));
        AState.ResumeTiming();
    }
}

void ReporterSearch(benchmark::State& AState, TFixture& F)
{
    std::vector<Model::FreeDV::TFreeDvReporterStation> stations(5000);
    static const char* const KBands[] = {"20m", "40m", "80m", "15m", "10m"};
    static const char* const KModes[] = {"RADEV1", "700E", "700D", "1600"};
    for (int i = 0; i < 5000; ++i) {
        auto& s = stations[std::size_t(i)];
        s.Sid = QStringLiteral("sid%1").arg(i);
        s.Callsign = QStringLiteral("Q%1ZZ%2").arg(i % 10).arg(i);
        s.GridSquare = QStringLiteral("FN%1").arg(i % 100, 2, 10, QLatin1Char('0'));
        s.Band = QString::fromLatin1(KBands[i % 5]);
        s.Mode = QString::fromLatin1(KModes[i % 4]);
        s.FreqHz = 14236000 + std::uint64_t(i % 50) * 100;
        s.StatusMessage = (i % 3) ? QStringLiteral("CQ POTA") : QString();
    }
    F.Tab->LoadStationsSnapshotForDisplay(stations, QStringLiteral("Connected (View Only)"));
    int k = 0;
    for (auto _ : AState) {
        // Typing and erasing one character in turn.
        F.Search->setText((k++ % 2) ? QStringLiteral("Q1") : QStringLiteral("Q"));
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TFixture f;
    benchmark::RegisterBenchmark("FreeDvTab/SpectrumRow", [&f](benchmark::State& s) { SpectrumRow(s, f, true); })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(120);
    // The handler alone, without the paints it schedules.
    benchmark::RegisterBenchmark("FreeDvTab/SpectrumRowNoPaint", [&f](benchmark::State& s) { SpectrumRow(s, f, false); })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(120);
    benchmark::RegisterBenchmark("FreeDvTab/ReporterSearch", [&f](benchmark::State& s) { ReporterSearch(s, f); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
