#pragma once
// A busy ARQ channel for the display pictures and the paint bench: spectrum rows
// of a noise floor with codec2 bursts in the passband, the telemetry of a link to
// W1AW with a noisy QPSK constellation, and the card sizes of the console at its
// design and its minimum width. Deterministic: the same rows on every run.
#include "Model.ArqData.h"

#include <QRectF>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Support::ArqDisplayScene {

using Model::ArqData::TArqSettings;
using Model::ArqData::TArqTelemetry;

// The three cards side by side in the tuning deck, as the tab places them.
struct TDeck
{
    QRectF Spectrum, Constellation, Stats;
    int Width = 0, Height = 0; // the deck
};
// The console at 1120 px (design) leaves the deck 1100 px; at 1100 px (minimum) 1080.
inline TDeck Deck(int AConsoleWidth)
{
    const int inner = AConsoleWidth - 20;
    const double h = 138, cw = 150, sw = 290;
    TDeck d;
    d.Width = inner;
    d.Height = int(h) + 12;
    d.Stats = QRectF(inner - 6 - sw, 6, sw, h);
    d.Constellation = QRectF(d.Stats.left() - 6 - cw, 6, cw, h);
    d.Spectrum = QRectF(6, 6, d.Constellation.left() - 12, h);
    return d;
}

class TRowSource
{
public:
    // Row ARow of the simulated stream (20 a second): a burst is on the air for
    // 1.2 s of every 3 s, on 1500 Hz +/- 250 Hz.
    std::vector<float> Row(int ARow)
    {
        std::vector<float> bins(196);
        const bool burst = (ARow % 60) < 24;
        for (int i = 0; i < 196; ++i) {
            const double hz = 100 + 3100.0 * i / 195.0;
            double db = -82 + 6 * Noise();
            if (hz > 300 && hz < 2900)
                db += 4; // the receiver's audio passband
            if (burst && std::abs(hz - 1500) < 250)
                db = -44 + 5 * Noise() - 6 * std::pow((hz - 1500) / 250, 6);
            bins[std::size_t(i)] = float(db);
        }
        return bins;
    }

private:
    double Noise() // -1..1
    {
        FState = FState * 6364136223846793005ull + 1442695040888963407ull;
        return double(FState >> 11) / double(1ull << 53) * 2 - 1;
    }
    std::uint64_t FState = 0x9E3779B97F4A7C15ull;
};

inline TArqTelemetry LinkedTelemetry()
{
    using namespace Model::ArqData;
    TArqTelemetry t;
    t.ModemRunning = true;
    t.ChannelBusy = true;
    t.LinkState = alsConnected;
    t.RemoteCallsign = QStringLiteral("W1AW");
    t.GearName = QStringLiteral("DATAC3");
    t.BitrateBps = 321;
    t.HasSnr = true;
    t.SnrDb = 11.8f;
    t.RxLevelDbFs = -28.4f;
    t.TxLevelDbFs = -9.0f;
    t.TxBufferBytes = 1240;
    t.TncServerSummary = QStringLiteral("VARA 8300 LISTEN");
    std::uint32_t s = 12345;
    auto noise = [&s] {
        s = s * 1664525u + 1013904223u;
        return (double(s >> 8) / double(1u << 24) - 0.5) * 0.35;
    };
    t.ConstellationCount = KArqConstellationPoints;
    for (int i = 0; i < KArqConstellationPoints; ++i) {
        const double a = (i % 4) * 1.5707963267948966 + 0.7853981633974483;
        t.Constellation[std::size_t(i)] = {float(std::cos(a) * 1.18 + noise()), float(std::sin(a) * 1.18 + noise())};
    }
    return t;
}

inline TArqSettings Settings()
{
    TArqSettings s;
    s.Bandwidth = Model::ArqData::abw500;
    return s;
}

} // namespace Support::ArqDisplayScene
