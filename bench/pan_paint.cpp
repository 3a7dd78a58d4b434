// The panadapter card's main-thread costs, offscreen, on frames the receive chain
// built from the band simulator on 20 m.
// (1) PushWaterfallRow at a 1920 × 540 px waterfall (goal <= 0.5 ms).
// (2) RenderWaterfallFromRows of 540 rows at 1920 px (goal <= 20 ms).
// (3) The whole HandlePanCanvasDraw at 1920 × 1000 logical pixels, scale 1 and 2,
//     in milliseconds per paint and as the share of the main thread at the
//     engine's 24 frames a second (goal <= 8 ms per paint at scale 1).
// (4) For comparison, QPainter's own trace at the same sizes: the gradient
//     polygon under it and the two antialiased polylines (2.8 and 1.35 px).
#include "Service.SdrReceiveChain.h"
#include "View.RigControl.PanTrace.h"
#include "View.RigControl.Panadapter.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace Service::SdrReceiveChain;
using Model::Sdr::TSdrSpectrumFrame;
using View::RigControl::TPanPaintContext;
using View::RigControl::TRigTabPanadapter;

namespace {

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

const std::vector<TSdrSpectrumFrame>& Frames()
{
    static const std::vector<TSdrSpectrumFrame> frames = SimFrames(600);
    return frames;
}

std::unique_ptr<TRigTabPanadapter> Card(int ARows)
{
    auto pan = std::make_unique<TRigTabPanadapter>(View::RigControl::TRigTabPanadapterLinks{}, nullptr);
    for (int i = 0; i < ARows; ++i)
        pan->HandlePanFrame(Frames()[std::size_t(i) % Frames().size()]);
    return pan;
}

void BM_PushWaterfallRow(benchmark::State& AState)
{
    auto pan = Card(10);
    pan->EnsureWaterfallBitmap(1920, 540);
    std::size_t i = 0;
    for (auto _ : AState)
        pan->PushWaterfallRow(Frames()[i++ % Frames().size()]);
}
BENCHMARK(BM_PushWaterfallRow)->Unit(benchmark::kMillisecond);

void BM_RenderWaterfallFromRows(benchmark::State& AState)
{
    auto pan = Card(540);
    pan->EnsureWaterfallBitmap(1920, 540);
    for (auto _ : AState)
        pan->RenderWaterfallFromRows();
}
BENCHMARK(BM_RenderWaterfallFromRows)->Unit(benchmark::kMillisecond);

TPanPaintContext Context(double AScale)
{
    TPanPaintContext c;
    c.Snap.State = Model::RigControl::rcsConnected;
    c.Snap.FreqAHz = 14074000;
    c.Snap.FreqBHz = 14200000;
    c.Privileges.IsAllowed = true;
    c.Privileges.ClassLabel = QStringLiteral("EXTRA");
    c.Scale = AScale;
    return c;
}

void BM_HandlePanCanvasDraw(benchmark::State& AState)
{
    const double scale = double(AState.range(0));
    auto pan = Card(540);
    QImage img(int(1920 * scale), int(1000 * scale), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    const TPanPaintContext context = Context(scale);
    {
        // The first paint sizes the waterfall to the card and repaints its history.
        QPainter p(&img);
        pan->HandlePanCanvasDraw(p, QRectF(0, 0, 1920, 1000), context);
    }
    std::size_t i = 0;
    double seconds = 0;
    for (auto _ : AState) {
        // The frame's intake (one waterfall row) counts with its paint.
        const auto t0 = std::chrono::steady_clock::now();
        pan->HandlePanFrame(Frames()[i++ % Frames().size()]);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        pan->HandlePanCanvasDraw(p, QRectF(0, 0, 1920, 1000), context);
        p.end();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The share of the main thread at 24 paints (and frames) a second.
    AState.counters["main_thread_share_at_24fps"] = 24.0 * seconds / double(std::max<std::int64_t>(1, AState.iterations()));
}
BENCHMARK(BM_HandlePanCanvasDraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// QPainter's trace at the card's spectrum size, one point per device pixel.
void BM_QPainterTrace(benchmark::State& AState)
{
    const double scale = double(AState.range(0));
    const QRectF s(46, 5, 1920 - 54, 515); // S of the 1920 × 1000 card, compact
    const int n = std::min(int(s.width() * scale), 4096);
    QImage img(int(1920 * scale), int(1000 * scale), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    std::vector<float> db(std::size_t(n), 0.0f);
    Model::PanRender::ResampleBinsToPixels(Frames()[0].BinsDb->data(), 4096, n, false, db.data());
    const auto range = Model::PanRender::PanLevelRange(0, -52, 60);
    QPolygonF line, fill;
    for (int i = 0; i < n; ++i)
        line << QPointF(s.left() + double(i) / (n - 1) * s.width(),
                        Model::PanRender::PanLevelToY(db[std::size_t(i)], range, 60, s));
    fill << s.bottomLeft() << line << s.bottomRight();
    QLinearGradient grad(s.topLeft(), s.bottomLeft());
    grad.setColorAt(0, QColor::fromRgba(0x6E06B6D4));
    grad.setColorAt(1, QColor::fromRgba(0x120891B2));
    for (auto _ : AState) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(grad);
        p.drawPolygon(fill);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgba(0x4422D3EE), 2.8));
        p.drawPolyline(line);
        p.setPen(QPen(QColor::fromRgba(0xFF22D3EE), 1.35));
        p.drawPolyline(line);
    }
}
BENCHMARK(BM_QPainterTrace)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Our span painter for the same trace and the same two pens, and the fill under it.
void BM_SpanTrace(benchmark::State& AState)
{
    const double scale = double(AState.range(0));
    const QRectF s(46, 5, 1920 - 54, 515);
    const int n = std::min(int(s.width() * scale), 4096);
    QImage layer(int(s.width() * scale), int(s.height() * scale), QImage::Format_ARGB32_Premultiplied);
    std::vector<float> db(std::size_t(n), 0.0f), y(std::size_t(n), 0.0f);
    Model::PanRender::ResampleBinsToPixels(Frames()[0].BinsDb->data(), 4096, n, false, db.data());
    const auto range = Model::PanRender::PanLevelRange(0, -52, 60);
    for (int i = 0; i < n; ++i)
        y[std::size_t(i)] = float((Model::PanRender::PanLevelToY(db[std::size_t(i)], range, 60, s) - s.top()) * scale);
    const double step = s.width() * scale / (n - 1);
    for (auto _ : AState) {
        View::RigControl::PanTrace::FillUnderTrace(layer, y.data(), n, step, 0x6E06B6D4, 0x120891B2);
        View::RigControl::PanTrace::StrokeTraceWithGlow(layer, y.data(), n, step, 2.8 * scale, 0x4422D3EE,
                                                        1.35 * scale, 0xFF22D3EE);
        benchmark::DoNotOptimize(layer.constBits());
    }
}
BENCHMARK(BM_SpanTrace)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
