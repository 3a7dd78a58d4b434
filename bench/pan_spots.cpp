// What one mouse move over the panadapter card costs besides the paint: the
// frequency under the pointer with its snapping (320 spot overlays, 32 peaks),
// and the spot-label layout the repaint runs, with the card's real font
// measuring every call; in microseconds per move (goal <= 200 µs, beside the
// paint's 8 ms). Offscreen.
#include "Model.PanSpots.h"
#include "Theme.Manager.h"

#include <QApplication>
#include <QFontMetricsF>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Model::PanSpots;

namespace {

struct TScene
{
    std::vector<TSdrBandSpotOverlay> Spots;
    std::vector<TSdrSignalPeak> Peaks;
    TPanView View = Model::PanRender::PanView(14000000, 14350000, 0, 0, 0);
    // The compact card of a 1920 px window: P and S.
    QRectF Plot{46, 5, 1920 - 54, 990};
    QRectF Spectrum{46, 5, 1920 - 54, 515};
};

const TScene& Scene()
{
    static const TScene scene = [] {
        TScene s;
        static const char* const bands[] = {"20m", "17m", "40m", "15m", ""};
        for (int i = 0; i < kMaxFilteredOverlays; ++i)
            s.Spots.push_back({QStringLiteral("Q%1ABC").arg(i), 14000000 + 1093 * i,
                               QString::fromLatin1(bands[i % 5]), QStringLiteral("CW"), QStringLiteral("DXC")});
        for (int i = 0; i < 32; ++i)
            s.Peaks.push_back({14005000 + 10700 * i, -40.0f});
        return s;
    }();
    return scene;
}

// One move: the hover's frequency, then the layout of the repaint it causes.
void BM_PanMouseMove(benchmark::State& AState)
{
    const TScene& s = Scene();
    const QFontMetricsF metrics(Theme::Manager::MonoFont(8.5, true));
    TPanMapInput map;
    map.View = s.View;
    map.Plot = s.Plot;
    map.Spots = &s.Spots;
    map.Peaks = &s.Peaks;
    TPanLabelInput labels;
    labels.View = s.View;
    labels.Plot = s.Plot;
    labels.Spectrum = s.Spectrum;
    labels.LaneStart = s.Spectrum.left() + 3;
    labels.TextWidth = [&](const QString& AText) { return metrics.horizontalAdvance(AText); };
    double x = s.Plot.left();
    for (auto _ : AState) {
        x = x + 7 > s.Plot.right() ? s.Plot.left() : x + 7;
        benchmark::DoNotOptimize(MapPanXToFrequency(x, map));
        benchmark::DoNotOptimize(LayoutSpotLabels(s.Spots, labels));
    }
}
BENCHMARK(BM_PanMouseMove)->Unit(benchmark::kMicrosecond);

// The lookup alone.
void BM_MapPanXToFrequency(benchmark::State& AState)
{
    const TScene& s = Scene();
    TPanMapInput map;
    map.View = s.View;
    map.Plot = s.Plot;
    map.Spots = &s.Spots;
    map.Peaks = &s.Peaks;
    double x = s.Plot.left();
    for (auto _ : AState) {
        x = x + 7 > s.Plot.right() ? s.Plot.left() : x + 7;
        benchmark::DoNotOptimize(MapPanXToFrequency(x, map));
    }
}
BENCHMARK(BM_MapPanXToFrequency)->Unit(benchmark::kMicrosecond);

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
