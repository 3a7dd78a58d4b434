#pragma once
// Stations of the native ARQ link joined frame to frame, without audio: each
// station is one link machine (Model.ArqLink) with its records, and the channel
// plays the part of the modems and the air on a stepped clock.
//  - A frame queued by a station becomes a burst that starts when the station's
//    earlier bursts have ended and lasts the burst time of its mode; PTT is
//    released KPttTailMs after the last burst.
//  - At a burst's end every other station decodes it, padded or cut to the slot's
//    capacity, unless it sent during the burst (half duplex), another burst it
//    hears overlapped (collision), or the fate rule loses it; the rule can also
//    delay it (which reorders) or hand it over more than once.
//  - Every station whose frame waits for an answer runs its retry tick every
//    120 ms, with the transmitter idle once its bursts and the tail are over.
// Burst lengths and frame sizes are codec2 1.2's as measured for the native modem
// (a burst is 320 + preamble + frame + postamble + max(3 x nominal, 2400)
// samples at 8 kHz); the modem itself will take them from the library.
#include "Model.ArqLink.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

namespace Support::ArqFrameChannel {

using namespace Model::ArqLink;
using Model::ArqData::TArqBandwidth;

struct TStandInMode
{
    std::int32_t ModeConst;
    std::int32_t PayloadBytes;
    std::int32_t FrameSamples;
};
inline constexpr TStandInMode KStandInModes[4] = {{19, 14, 15840}, {18, 54, 41360}, {12, 126, 25520}, {10, 510, 33440}};
inline constexpr std::int32_t KStandInPreambleSamples = 880;
inline constexpr std::int32_t KStandInNominalSamples = 880;
inline constexpr std::uint64_t KPttTailMs = 160;

inline constexpr std::int32_t StandInBurstSamples(int ASlot)
{
    return 320 + KStandInPreambleSamples + KStandInModes[ASlot].FrameSamples + KStandInPreambleSamples +
           std::max(3 * KStandInNominalSamples, 2400);
}
inline constexpr std::int32_t StandInBurstMs(int ASlot)
{
    return StandInBurstSamples(ASlot) / 8;
}

struct TFate
{
    bool Lose = false;
    int Copies = 1;
    std::uint64_t DelayMs = 0;
};
// From station, to station, the frame, and how many frames the sender queued before it.
using TFateRule = std::function<TFate(int AFrom, int ATo, const TArqTxFrame& AFrame, int AFrameIndex)>;

struct TStation
{
    TArqLinkConfig Config;
    TArqLinkVars Vars;
    TArqTelemetry Tel;
    float HeardSnrDb = 10.0f; // what the others measure on this station's bursts
    std::uint64_t TxBusyUntil = 0;
    // Spans on the air. A burst ends in 300 ms of silence, and the peer decodes
    // the frame before it (here: at the burst's end), so an answer's signal
    // starts about when the PTT tail ends: the tail does not deafen here.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> TxSpans;
    std::vector<Model::ArqData::TArqLinkState> States;            // each change, in order
    QStringList Log;
    std::vector<TArqTncNotice> Notices;
    std::vector<TArqHeardStation> Heard;
    std::vector<TArqTxFrame> Sent;
    QByteArray Rx;
    int RxResets = 0;

    bool TxIdle(std::uint64_t ANow) const { return ANow >= TxBusyUntil + KPttTailMs; }
    bool Logged(const QString& ALine) const { return Log.contains(ALine); }
    int SentOfType(std::uint8_t AType) const
    {
        return int(std::count_if(Sent.begin(), Sent.end(), [&](const TArqTxFrame& f) {
            return f.Frame.size() > 1 && std::uint8_t(f.Frame[1]) == AType;
        }));
    }
};

class TArqFrameChannel
{
public:
    explicit TArqFrameChannel(std::uint64_t AStartMs = 10000) : FNow(AStartMs) {}

    TFateRule Fate;

    int AddStation(const QString& ACall, TArqBandwidth ABandwidth = Model::ArqData::abw2300, bool AListen = true,
                   const QString& AGrid = QStringLiteral("JO01"))
    {
        TStation s;
        s.Config.Settings = TArqSettings::CreateDefault();
        s.Config.Settings.Bandwidth = ABandwidth;
        s.Config.Settings.ListenEnabled = AListen;
        s.Config.StationCall = ACall;
        s.Config.StationGrid = AGrid;
        for (int i = 0; i < 4; ++i) {
            s.Config.PayloadBytes[std::size_t(i)] = KStandInModes[i].PayloadBytes;
            s.Config.BurstAirMs[std::size_t(i)] = StandInBurstMs(i);
        }
        s.Tel.ModemRunning = true;
        s.Tel.LinkState = IdleLinkState(s.Config);
        s.States.push_back(s.Tel.LinkState);
        FStations.push_back(std::move(s));
        return int(FStations.size()) - 1;
    }

    TStation& At(int AIndex) { return FStations[std::size_t(AIndex)]; }
    std::uint64_t Now() const { return FNow; }

    // Runs an operation on a station now: F(vars, telemetry, config, now, out) and
    // applies its output; returns what F returned, with the output.
    template <class F>
    auto Do(int AIndex, F AOperation)
    {
        TStation& s = At(AIndex);
        TArqLinkOutput out;
        if constexpr (std::is_void_v<decltype(AOperation(s.Vars, s.Tel, s.Config, FNow, out))>) {
            AOperation(s.Vars, s.Tel, s.Config, FNow, out);
            Apply(AIndex, out);
            return out;
        } else {
            auto r = AOperation(s.Vars, s.Tel, s.Config, FNow, out);
            Apply(AIndex, out);
            return std::make_pair(r, out);
        }
    }

    bool Connect(int AFrom, const QString& ATarget)
    {
        return Do(AFrom, [&](auto& v, auto& t, auto& c, auto now, auto& o) {
                   return ConnectPeer(v, t, c, ATarget, now, o);
               }).first;
    }
    bool Ping(int AFrom, const QString& ATarget)
    {
        return Do(AFrom, [&](auto& v, auto& t, auto& c, auto now, auto& o) {
                   return SendPing(v, t, c, ATarget, now, o);
               }).first;
    }
    bool Queue(int AFrom, const QByteArray& ABytes)
    {
        return Do(AFrom, [&](auto& v, auto& t, auto& c, auto now, auto& o) {
                   return SendRawStreamBytes(v, t, c, ABytes, now, o);
               }).first;
    }
    void Disconnect(int AFrom)
    {
        Do(AFrom, [&](auto& v, auto& t, auto& c, auto now, auto& o) { DisconnectPeer(v, t, c, now, o); });
    }

    // Nothing on the air, nothing to hand over, no station awaiting an answer.
    bool Quiet() const
    {
        if (!FAir.empty() || !FDeliveries.empty())
            return false;
        return std::none_of(FStations.begin(), FStations.end(), [](const TStation& s) { return s.Vars.WaitingAck; });
    }

    // Steps from event to event until APredicate holds (checked after each) or
    // AUntilMs is reached; true when the predicate held.
    template <class P>
    bool RunUntil(P APredicate, std::uint64_t AForMs)
    {
        const std::uint64_t end = FNow + AForMs;
        while (!APredicate()) {
            const std::uint64_t next = NextEventTime();
            if (next > end) {
                FNow = end;
                return APredicate();
            }
            FNow = next;
            Step();
        }
        return true;
    }
    void RunFor(std::uint64_t AMs)
    {
        RunUntil([] { return false; }, AMs);
    }
    bool RunUntilQuiet(std::uint64_t AForMs)
    {
        return RunUntil([this] { return Quiet(); }, AForMs);
    }

private:
    struct TAirBurst
    {
        int From;
        std::uint64_t Start, End;
        TArqTxFrame Frame;
        int Index;
    };
    struct TDelivery
    {
        std::uint64_t At;
        int To;
        int From;
        TArqTxFrame Frame;
    };

    void Apply(int AIndex, TArqLinkOutput& AOut)
    {
        TStation& s = At(AIndex);
        for (TArqTxFrame& f : AOut.Frames) {
            const std::uint64_t start = std::max(FNow, s.TxBusyUntil);
            const std::uint64_t end = start + std::uint64_t(StandInBurstMs(f.Slot));
            if (!s.TxSpans.empty() && s.TxSpans.back().second >= start)
                s.TxSpans.back().second = end;
            else
                s.TxSpans.emplace_back(start, end);
            s.TxBusyUntil = end;
            FAir.push_back({AIndex, start, end, f, int(s.Sent.size())});
            s.Sent.push_back(std::move(f));
        }
        for (TArqTncNotice& n : AOut.Notices)
            s.Notices.push_back(std::move(n));
        for (TArqHeardStation& h : AOut.Heard)
            s.Heard.push_back(std::move(h));
        s.Log.append(AOut.LogLines);
        if (AOut.RxStreamReset) {
            s.Rx.clear();
            ++s.RxResets;
        }
        s.Rx.append(AOut.RxData);
        if (s.Tel.LinkState != s.States.back())
            s.States.push_back(s.Tel.LinkState);
    }

    std::uint64_t NextEventTime() const
    {
        std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
        for (const TAirBurst& b : FAir)
            next = std::min(next, b.End);
        for (const TDelivery& d : FDeliveries)
            next = std::min(next, d.At);
        // Ticks that find the transmitter busy change nothing (queuing already
        // restarted the idle wait): skip to the first tick after the tail.
        for (const TStation& s : FStations)
            if (s.Vars.WaitingAck) {
                const std::uint64_t from = std::max(FNow + 1, s.TxBusyUntil + KPttTailMs);
                next = std::min(next, (from + KArqRetryTickMs - 1) / KArqRetryTickMs * KArqRetryTickMs);
            }
        return next;
    }

    static bool Overlaps(std::uint64_t A0, std::uint64_t A1, std::uint64_t B0, std::uint64_t B1)
    {
        return A0 < B1 && B0 < A1;
    }

    bool Heard(const TAirBurst& ABurst, int ATo) const
    {
        const TStation& r = FStations[std::size_t(ATo)];
        for (auto it = r.TxSpans.rbegin(); it != r.TxSpans.rend(); ++it) {
            if (it->second <= ABurst.Start)
                break;
            if (Overlaps(it->first, it->second, ABurst.Start, ABurst.End))
                return false;
        }
        for (const TAirBurst& o : FAir)
            if (&o != &ABurst && o.From != ABurst.From && o.From != ATo &&
                Overlaps(o.Start, o.End, ABurst.Start, ABurst.End))
                return false;
        for (const TAirBurst& o : FRecent)
            if (o.From != ABurst.From && o.From != ATo && Overlaps(o.Start, o.End, ABurst.Start, ABurst.End))
                return false;
        return true;
    }

    void Step()
    {
        // Bursts ending now reach the others.
        for (std::size_t i = 0; i < FAir.size();) {
            if (FAir[i].End > FNow) {
                ++i;
                continue;
            }
            const TAirBurst& b = FAir[i];
            for (int to = 0; to < int(FStations.size()); ++to) {
                if (to == b.From || !Heard(b, to))
                    continue;
                const TFate fate = Fate ? Fate(b.From, to, b.Frame, b.Index) : TFate{};
                if (fate.Lose)
                    continue;
                for (int k = 0; k < fate.Copies; ++k)
                    FDeliveries.push_back({FNow + fate.DelayMs + std::uint64_t(k) * 100, to, b.From, b.Frame});
            }
            FRecent.push_back(b);
            if (FRecent.size() > 8)
                FRecent.pop_front();
            FAir.erase(FAir.begin() + std::ptrdiff_t(i));
        }
        for (std::size_t i = 0; i < FDeliveries.size();) {
            if (FDeliveries[i].At > FNow) {
                ++i;
                continue;
            }
            const TDelivery d = std::move(FDeliveries[i]);
            FDeliveries.erase(FDeliveries.begin() + std::ptrdiff_t(i));
            TStation& r = At(d.To);
            // The modem hands over its whole frame: zero padding up to the slot's
            // capacity, anything longer cut.
            QByteArray bytes = d.Frame.Frame.left(r.Config.PayloadBytes[std::size_t(d.Frame.Slot)]);
            bytes.append(QByteArray(r.Config.PayloadBytes[std::size_t(d.Frame.Slot)] - bytes.size(), '\0'));
            const float snr = At(d.From).HeardSnrDb;
            Do(d.To, [&](auto& v, auto& t, auto& c, auto now, auto& o) {
                HandleArqFrame(v, t, c, d.Frame.Slot, bytes, snr, 0.0f, now, o);
            });
        }
        if (FNow % KArqRetryTickMs == 0)
            for (int i = 0; i < int(FStations.size()); ++i) {
                TStation& s = At(i);
                if (!s.Vars.WaitingAck || !s.TxIdle(FNow))
                    continue;
                FTickOut.Frames.clear();
                FTickOut.LogLines.clear();
                FTickOut.Notices.clear();
                RetryTick(s.Vars, s.Tel, s.Config, true, FNow, FTickOut);
                if (!FTickOut.Frames.empty() || !FTickOut.LogLines.isEmpty() || !FTickOut.Notices.empty()) {
                    TArqLinkOutput out = std::move(FTickOut);
                    FTickOut = {};
                    Apply(i, out);
                }
            }
    }

    std::uint64_t FNow;
    std::vector<TStation> FStations;
    std::vector<TAirBurst> FAir;
    std::deque<TAirBurst> FRecent; // bursts that ended lately, for collisions with later ones
    std::vector<TDelivery> FDeliveries;
    TArqLinkOutput FTickOut;
};

} // namespace Support::ArqFrameChannel
