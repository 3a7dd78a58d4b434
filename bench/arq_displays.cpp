// The ARQ tab's three cards (passband spectrum over the waterfall, constellation,
// status) painted offscreen at the console's design size (1120 px: a 1100 x 150
// tuning deck), on 60 s of simulated spectrum rows at 20 rows a second. Rows come
// 50 ms apart, so the tab's 45 ms throttle lets every row repaint all three
// cards: 1200 repaints, each timed alone (the row's intake separately).
// Counters: paint time per repaint at p50 and p99, in ms and as a share of the
// 45 ms repaint period (goal p99 <= 0.1), at scale 1 and 2.
#include "Support.ArqDisplayScene.h"
#include "View.ArqDisplays.h"

#include "Model.Theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace Support::ArqDisplayScene;
using Clock = std::chrono::steady_clock;

constexpr int KRowsPerSecond = 20;
constexpr int KSeconds = 60;
constexpr double KRepaintPeriodMs = 45;

double Percentile(std::vector<double> AValues, double AP)
{
    std::sort(AValues.begin(), AValues.end());
    const std::size_t i = std::min(AValues.size() - 1, std::size_t(AP * double(AValues.size() - 1) + 0.5));
    return AValues[i];
}

void BM_ArqCardsRepaint(benchmark::State& AState)
{
    const int scale = int(AState.range(0));
    const bool dark = AState.range(1) != 0;
    const TDeck deck = Deck(1120);
    const TArqTelemetry telemetry = LinkedTelemetry();
    const TArqSettings settings = Settings();
    // The rows made up front: the modem's work is not the painters'.
    TRowSource source;
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < KRowsPerSecond * KSeconds; ++i)
        rows.push_back(source.Row(i));

    QImage target(deck.Width * scale, deck.Height * scale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    std::vector<double> paintMs, pushMs, spectrumMs, constellationMs, statsMs;
    for (auto _ : AState) {
        View::ArqDisplays::TArqDisplays displays;
        displays.ApplyTheme(Model::Theme::GetThemePalette(dark));
        double lastRepaintMs = -1e9;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const double nowMs = double(i) * 1000.0 / KRowsPerSecond;
            const auto t0 = Clock::now();
            displays.PushSpectrumRow(rows[i]);
            const auto t1 = Clock::now();
            pushMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (nowMs - lastRepaintMs < KRepaintPeriodMs)
                continue;
            lastRepaintMs = nowMs;
            // One painter per card, as each panel's paint event has its own.
            auto ms = [](Clock::time_point A, Clock::time_point B) {
                return std::chrono::duration<double, std::milli>(B - A).count();
            };
            const auto p0 = Clock::now();
            {
                QPainter p(&target);
                displays.PaintSpectrumCanvas(p, deck.Spectrum, telemetry, settings);
            }
            const auto p1 = Clock::now();
            {
                QPainter p(&target);
                displays.PaintConstellationCard(p, deck.Constellation, telemetry);
            }
            const auto p2 = Clock::now();
            {
                QPainter p(&target);
                displays.PaintStatsCard(p, deck.Stats, telemetry, settings);
            }
            const auto p3 = Clock::now();
            paintMs.push_back(ms(p0, p3));
            spectrumMs.push_back(ms(p0, p1));
            constellationMs.push_back(ms(p1, p2));
            statsMs.push_back(ms(p2, p3));
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    const double p50 = Percentile(paintMs, 0.50), p99 = Percentile(paintMs, 0.99);
    AState.counters["repaints"] = double(paintMs.size()) / double(AState.iterations());
    AState.counters["paint_p50_ms"] = p50;
    AState.counters["paint_p99_ms"] = p99;
    AState.counters["p50_of_45ms"] = p50 / KRepaintPeriodMs;
    AState.counters["p99_of_45ms"] = p99 / KRepaintPeriodMs;
    AState.counters["row_push_p99_ms"] = Percentile(pushMs, 0.99);
    AState.counters["spectrum_p50_ms"] = Percentile(spectrumMs, 0.50);
    AState.counters["constellation_p50_ms"] = Percentile(constellationMs, 0.50);
    AState.counters["stats_p50_ms"] = Percentile(statsMs, 0.50);
}
BENCHMARK(BM_ArqCardsRepaint)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"scale", "dark"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
