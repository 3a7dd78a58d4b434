// The ARQ station directory's refresh on every key of the search field: 32 heard
// stations and the 16 seed rows, a 20-character search typed one key at a time,
// one that every heard station's notes match to the last key (so no key finds
// an empty list). Each key runs the whole refresh as the tab does it (filter,
// the table model's reset with the selection kept on its entry, the count
// line); the second figure also paints the
// grid at once, in a QTableView of the tab's column widths with the displays'
// cell delegate in the dark theme (in the program the
// paint follows in the next frame, at most once per frame). Reported per key:
// mean and max wall time on the main thread, in ms and as a fraction of a 16 ms
// frame, and the 99th percentile's fraction. Goal: at most 0.25 of a frame.
// The last figure times the filter alone.
#include "Model.ArqDirectory.h"
#include "View.ArqDirectoryModel.h"
#include "View.ArqDisplays.h"

#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Model::ArqDirectory;
using Model::ArqData::TArqStationEntry;

namespace {

constexpr double kFrameMs = 16.0;
// Twenty keys, each still matching every heard station's notes.
const QString kSearch = QStringLiteral("gateway chat and fil");

struct TFixture
{
    QList<TArqStationEntry> Heard;
    QList<TArqStationEntry> Seed = Model::ArqData::BuildArqSeedDirectory(QStringLiteral("FN31PR"));
    View::Modes::TArqDirectoryModel Model;
    View::ArqDisplays::TArqDirectoryCellDelegate Delegate; // outlives the view
    QTableView View;
    QLabel Status;

    TFixture()
    {
        const char* grids[] = {"FN31PR", "JO62QM", "EM10", "IO91WM", "QF56", "PM95", "", "DM79"};
        const char* bands[] = {"20m", "40m", "80m", "30m"};
        const double kHz[] = {14109.0, 7104.0, 3596.0, 10147.0};
        TArqHeardContext ctx;
        ctx.StationGrid = QStringLiteral("FN31PR");
        ctx.NowUtc = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 40; ++i) {
            ctx.RigBand = QString::fromLatin1(bands[i % 4]);
            ctx.RigFreqKHz = kHz[i % 4];
            MergeStationHeard(Heard,
                              {QStringLiteral("Q9S%1").arg(i), QString::fromLatin1(grids[i % 8]), 500 + 100 * (i % 5),
                               float(i % 17) - 6.5f,
                               QStringLiteral("beacon heard %1 | gateway chat and files over ARQ").arg(i)},
                              ctx);
        }
        View::Modes::SetupArqDirectoryView(&View, &Model);
        Delegate.ApplyTheme(Model::Theme::GetThemePalette(true));
        View.setItemDelegate(&Delegate);
        View.resize(640, 420);
        View.show();
        Refresh(QString());
        QApplication::processEvents();
    }
    void Refresh(const QString& ASearch)
    {
        TArqDirectoryFilter f;
        f.Search = ASearch;
        View::Modes::RefillKeepingSelection(&View, &Model, FilterDirectory(Heard, Seed, f));
        Status.setText(DirectoryStatusText(int(Model.Entries().size()), int(Heard.size())));
    }
};

void PerKey(benchmark::State& AState, TFixture& F, bool APaint)
{
    std::vector<double> ms;
    for (auto _ : AState) {
        for (int k = 1; k <= kSearch.size(); ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            F.Refresh(kSearch.left(k));
            if (APaint)
                F.View.viewport()->repaint();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        AState.PauseTiming();
        F.Refresh(QString());
        F.View.selectRow(40); // a gateway: the selection follows it while it matches
        QApplication::processEvents();
        AState.ResumeTiming();
    }
    double sum = 0;
    for (double v : ms)
        sum += v;
    const double mean = sum / double(ms.size());
    std::sort(ms.begin(), ms.end());
    const double max = ms.back();
    AState.counters["p99_frame"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / kFrameMs;
    AState.counters["mean_ms"] = mean;
    AState.counters["max_ms"] = max;
    AState.counters["mean_frame"] = mean / kFrameMs;
    AState.counters["max_frame"] = max / kFrameMs;
}

void FilterOnly(benchmark::State& AState, TFixture& F)
{
    int k = 0;
    for (auto _ : AState) {
        TArqDirectoryFilter f;
        f.Search = kSearch.left(1 + (k++ % int(kSearch.size())));
        benchmark::DoNotOptimize(FilterDirectory(F.Heard, F.Seed, f));
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TFixture f;
    if (f.Heard.size() != KArqHeardLimit || f.Seed.size() != 16)
        return 1;
    benchmark::RegisterBenchmark("ArqDirectory/RefreshPerKey", [&f](benchmark::State& s) { PerKey(s, f, false); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(500);
    benchmark::RegisterBenchmark("ArqDirectory/RefreshAndPaintPerKey", [&f](benchmark::State& s) { PerKey(s, f, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(500);
    benchmark::RegisterBenchmark("ArqDirectory/FilterOnly", [&f](benchmark::State& s) { FilterOnly(s, f); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
