#pragma once
// Two native ARQ modem services in manual mode joined by an air channel in memory,
// on one stepped clock, without sleeping.
//  - Each step is one 400-sample block (50 ms): what a station queued since the last
//    step is taken from its radio TX FIFO as one transmission, which goes on the air
//    after the other transmissions of that station; the fate rule may lose it or
//    hold it back for a while (a lost one is sent as silence).
//  - A station's transmitter takes what is queued only once the service allows it
//    (TxNotBeforeMs: the other station's turn after the frame last decoded), unless
//    it is keyed still; the transmission reaches the air LatencyMs later: a station
//    hears through device buffers and sends through more.
//  - A station is keyed (SetTxKeyState) from taking a transmission until its last
//    block went out and TailMs more (the PTT tail), so it is deaf and its retries
//    wait, as a half-duplex radio; the other station hears the block with white
//    noise at SnrDb against the transmission's own power.
//  - With nothing on the air no audio is fed (nothing to decode): the clock only
//    moves, so idle waits cost no decoding.
//  - Every 120 ms each station runs its protocol tick.
// Both services read the channel's clock: make them with Clock() in their
// environment.
#include "Service.ArqModem.h"
#include "Support.NoiseChannel.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace Support::ArqAirChannel {

using Service::ArqModem::KArqBlockSamples;
using Service::ArqModem::TArqModemService;

struct TFate
{
    bool Lose = false;
    std::uint64_t DelayMs = 0;
};
// From station (0, 1) and the number of transmissions that station made before.
using TFateRule = std::function<TFate(int AFrom, int AIndex)>;

class TArqAirChannel
{
public:
    static constexpr std::uint64_t KBlockMs = 50;
    static constexpr std::uint64_t KTickMs = 120;

    double SnrDb = 10.0;
    std::uint64_t LatencyMs = 400;
    std::uint64_t TailMs = Service::ArqModem::KPttTailDeviceMs;
    TFateRule Fate;
    std::uint64_t NowMs = 1000;
    // Audio fed to the stations, in samples (what decoding cost).
    std::int64_t SamplesFed = 0;
    int Transmissions[2] = {0, 0};
    int Lost[2] = {0, 0};
    // Each station's key edges: channel time, down.
    std::vector<std::pair<std::uint64_t, bool>> KeyEdges[2];

    explicit TArqAirChannel(std::uint32_t ASeed = 1) : FRng(ASeed) {}

    Base::Clock::TMsClock Clock()
    {
        return [this] { return NowMs; };
    }
    void Join(TArqModemService* AStation0, TArqModemService* AStation1)
    {
        FStation[0] = AStation0;
        FStation[1] = AStation1;
    }

    // One block of time.
    void Step()
    {
        for (int s = 0; s < 2; ++s)
            TakeTransmission(s);
        for (int s = 0; s < 2; ++s)
            ReleaseHeld(s);
        for (int s = 0; s < 2; ++s)
            Key(s, Sending(s));
        std::vector<std::int16_t> block[2];
        for (int s = 0; s < 2; ++s) {
            block[s] = NextBlock(s);
            if (!block[s].empty() && FAir[s].empty())
                FTailEndMs[s] = NowMs + KBlockMs + TailMs;
        }
        for (int s = 0; s < 2; ++s) {
            const int other = 1 - s;
            if (block[s].empty() || FKeyed[other])
                continue; // nothing sent, or the other is transmitting itself
            FStation[other]->FeedRxSamples8k(block[s].data(), int(block[s].size()));
            SamplesFed += std::int64_t(block[s].size());
        }
        NowMs += KBlockMs;
        for (int s = 0; s < 2; ++s)
            Key(s, Sending(s));
        while (FNextTickMs <= NowMs) {
            for (TArqModemService* st : FStation)
                st->RetryTickForTest();
            FNextTickMs += KTickMs;
        }
    }

    // Steps until ADone holds or AMaxMs of channel time passed; true when it held.
    bool RunUntil(const std::function<bool()>& ADone, std::uint64_t AMaxMs)
    {
        const std::uint64_t end = NowMs + AMaxMs;
        while (NowMs < end) {
            if (ADone())
                return true;
            Step();
        }
        return ADone();
    }
    // Steps until nothing is on the air or held, and nothing is queued.
    bool Quiet() const
    {
        for (int s = 0; s < 2; ++s)
            if (!FAir[s].empty() || !FHeld[s].empty() || FStation[s]->RadioTxFifoCount() > 0)
                return false;
        return true;
    }

private:
    struct THeld
    {
        std::uint64_t AtMs;
        std::vector<std::int16_t> Samples;
    };

    bool Sending(int AStation) const
    {
        return !FHeld[AStation].empty() || !FAir[AStation].empty() || NowMs < FTailEndMs[AStation];
    }
    void TakeTransmission(int AStation)
    {
        if (!FKeyed[AStation] && NowMs < FStation[AStation]->TxNotBeforeMs())
            return;
        std::vector<std::int16_t> tx = FStation[AStation]->DrainPendingTxBurstForTest();
        if (tx.empty())
            return;
        const TFate fate = Fate ? Fate(AStation, Transmissions[AStation]) : TFate{};
        ++Transmissions[AStation];
        if (fate.Lose) {
            // Still sent (the station is keyed for it); nobody hears it.
            ++Lost[AStation];
            std::fill(tx.begin(), tx.end(), std::int16_t(0));
        }
        FHeld[AStation].push_back({NowMs + LatencyMs + fate.DelayMs, std::move(tx)});
    }
    void ReleaseHeld(int AStation)
    {
        auto& held = FHeld[AStation];
        for (auto it = held.begin(); it != held.end();) {
            if (it->AtMs > NowMs) {
                ++it;
                continue;
            }
            const double power = Support::NoiseChannel::SignalPower(it->Samples);
            if (power > 0)
                FSigma[AStation] = Support::NoiseChannel::NoiseSigma(power, SnrDb);
            FAir[AStation].insert(FAir[AStation].end(), it->Samples.begin(), it->Samples.end());
            it = held.erase(it);
        }
    }
    std::vector<std::int16_t> NextBlock(int AStation)
    {
        auto& air = FAir[AStation];
        if (air.empty())
            return {};
        const std::size_t n = std::min<std::size_t>(std::size_t(KArqBlockSamples), air.size());
        std::vector<std::int16_t> out(std::size_t(KArqBlockSamples), 0);
        std::normal_distribution<double> gauss(0.0, FSigma[AStation]);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = Support::NoiseChannel::ToSample((i < n ? double(air[i]) : 0.0) + gauss(FRng));
        air.erase(air.begin(), air.begin() + std::ptrdiff_t(n));
        return out;
    }
    void Key(int AStation, bool ADown)
    {
        if (FKeyed[AStation] == ADown)
            return;
        FKeyed[AStation] = ADown;
        KeyEdges[AStation].emplace_back(NowMs, ADown);
        FStation[AStation]->SetTxKeyState(ADown);
    }

    TArqModemService* FStation[2] = {nullptr, nullptr};
    std::deque<std::int16_t> FAir[2];
    std::vector<THeld> FHeld[2];
    double FSigma[2] = {0, 0};
    bool FKeyed[2] = {false, false};
    std::uint64_t FTailEndMs[2] = {0, 0};
    std::uint64_t FNextTickMs = 0;
    std::mt19937 FRng;
};

} // namespace Support::ArqAirChannel
