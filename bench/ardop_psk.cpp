// The TNC's PSK and QAM receiver through the two-station channel: the uncoded
// bit-error rate of 4PSK.500.100, 8PSK.1000.100 and 16QAM.2000.100 against Eb/N0 (S:N
// in 3 kHz of the payload's own level + 10 log10(3000 / bit rate)), beside the
// theory of differentially detected 4PSK and 8PSK (goal: at most 3 dB implementation
// loss at BER 1e-3). The 16QAM here is a star constellation, 8 phases on two rings of
// amplitude 1 and 1/2, its phase detected differentially and its ring by a threshold:
// the column beside it is 8-phase differential detection at the inner ring's energy,
// which the inner ring's phase bits cannot beat (the outer ring's, 6 dB stronger, do
// better, so the frame's rate may fall below it). Noise, band-limited to 3 kHz as a radio's audio
// is, is added from the payload's first sample on (the leader and type symbols are
// found at every point); the bits counted are
// each carrier's decisions before correction. Then one core's decode time per frame
// as a real-time factor for every PSK and QAM type (goal <= 0.1).
//   bench_ardop_psk [bits per point, default 1000000]
#include "BenchArdopBer.h"
#include "ardop_decode.h"
#include "ardop_psk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

double Q(double AX)
{
    return 0.5 * std::erfc(AX / std::sqrt(2.0));
}

// M-ary differential PSK, symbol error by the usual high-S:N approximation, bits as
// if Gray-mapped.
double TheoryBerDpsk(int AM, double AEbN0Db)
{
    const double k = std::log2(double(AM));
    const double es = k * std::pow(10.0, AEbN0Db / 10);
    const double ps = 2 * Q(std::sqrt(2 * es) * std::sin(std::numbers::pi / (std::sqrt(2.0) * AM)));
    return std::min(0.5, ps / k);
}

struct TBenchRx : Bench::TBerReceiver
{
    int Frames = 0;
    double Bits = 0, Errors = 0;
    const std::uint8_t* Sent = nullptr;
    TBenchRx()
        : TBerReceiver(Ardop::BindFrameStages)
    {
        C.Ctx.Rx.Stages.DeliverFrame = [this](Ardop::TArdopContext& AX) {
            ++Frames;
            if (!Sent)
                return;
            const Ardop::TReceiveState& r = AX.Rx;
            const int block = r.intDataLen + r.intRSLen + 3;
            const bool qam = std::strcmp(r.strMod, "16QAM") == 0;
            std::array<std::uint8_t, 256> raw{};
            for (int c = 0; c < r.intNumCar; ++c) {
                // The decisions again, before any correction.
                AX.Mem.CarrierOk[std::size_t(c)] = 0;
                if (qam)
                    Ardop::Decode1CarQAM(AX, raw.data(), c);
                else
                    Ardop::Decode1CarPSK(AX, raw.data(), c);
                for (int i = 0; i < block; ++i)
                    Errors += __builtin_popcount(unsigned(raw[std::size_t(i)] ^ Sent[2 + c * block + i]));
                Bits += 8.0 * block;
            }
            Ardop::ResetMemoryARQ(AX);
        };
    }
};

} // namespace

int main(int AArgc, char** AArgv)
{
    using namespace ArdopTest;
    const double bitsPerPoint = AArgc > 1 ? std::max(1000.0, std::atof(AArgv[1])) : 1e6;
    const std::uint8_t shortFrame[2] = {0x29, 0xD6};
    const int headerSamples = int(ModulatedBytes(shortFrame, 2).size()) - 360;
    Ardop::RsCodec rs;
    Ardop::init_rs(rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    std::mt19937 random(11);
    const auto frameOf = [&](std::uint8_t AType, Ardop::FrameBuffer& AF) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(Ardop::FrameSize[AType]));
        for (auto& b : data)
            b = std::uint8_t(random());
        Ardop::EncodePSKData(rs, AType, data.data(), int(data.size()), 0xFF, AF);
    };
    struct TType
    {
        std::uint8_t Code;
        double BitRate;
        int M;
    };
    for (const TType type : {TType{0x50, 400, 4}, TType{0x62, 1200, 8}, TType{0x74, 3200, 16}}) {
        const double toSn = 10 * std::log10(3000 / type.BitRate);
        std::printf("\n%s: Eb/N0 = S:N in 3 kHz + %.2f dB\n", Ardop::Name(type.Code), toSn);
        std::printf("Eb/N0  S:N(3k)   BER payload   BER theory   frames\n");
        for (int ebn0 = 0; ebn0 <= 24; ebn0 += 2) {
            // A receiver per frame: within 20 s of a decoded frame a receiver looks for the
            // next one at the same offset only.
            double bits = 0, errors = 0;
            int frames = 0, decoded = 0;
            for (int k = 0; bits < bitsPerPoint && k < 100000; ++k) {
                TBenchRx rx;
                auto f = std::make_unique<Ardop::FrameBuffer>();
                frameOf(type.Code, *f);
                const auto x = ModulatedBytes(f->bytEncodedBytes, f->EncLen);
                const std::size_t payloadAt0 = std::size_t(headerSamples);
                double power = 0;
                for (std::size_t i = payloadAt0 + 600; i + 600 < x.size(); ++i)
                    power += double(x[i]) * x[i];
                const double rms = std::sqrt(power / double(x.size() - payloadAt0 - 1200));
                const double sigma = rms * std::sqrt(2.0 / std::pow(10.0, (ebn0 - toSn) / 10));
                const auto heard = Bench::HeardWithPayloadNoise(x, k, ebn0, payloadAt0, sigma, random);
                rx.Sent = f->bytEncodedBytes;
                rx.Feed(heard);
                bits += rx.Bits;
                errors += rx.Errors;
                decoded += rx.Frames;
                ++frames;
            }
            const double theory = type.M == 16 ? TheoryBerDpsk(8, ebn0 + 10 * std::log10(4.0 / 3 * 0.4))
                                               : TheoryBerDpsk(type.M, ebn0);
            std::printf("%5d  %+7.2f   %.3e     %.3e    %d (%d decoded)\n", ebn0, ebn0 - toSn,
                        bits > 0 ? errors / bits : 1.0, theory, frames, decoded);
            std::fflush(stdout);
        }
    }
    std::printf("\nDecode real-time factor per frame type (one core, 10 frames at +30 dB):\n");
    for (int t = 0x40; t <= 0x75; ++t) {
        Ardop::FrameTypeInfo info{};
        if (!Ardop::FrameInfo(std::uint8_t(t), info) || std::strcmp(info.modulation, "4FSK") == 0 ||
            !Ardop::IsDataType(std::uint8_t(t)))
            continue;
        double audio = 0, cpu = 0;
        int through = 0;
        for (int k = 0; k < 10; ++k) {
            TBenchRx rx;
            auto f = std::make_unique<Ardop::FrameBuffer>();
            frameOf(std::uint8_t(t), *f);
            Support::TChannelPath p;
            p.SnrDb = 30;
            p.OffsetHz = 20;
            p.DelaySamples = 600;
            p.Seed = std::uint64_t(t * 100 + k);
            const auto heard = ThroughChannel(Padded(ModulatedBytes(f->bytEncodedBytes, f->EncLen), 3000, 3000), p);
            audio += double(heard.size()) / 12000;
            rx.Feed(heard);
            cpu += rx.Cpu;
            through += rx.Frames;
        }
        std::printf("%-18s RTF %.4f  (%d of 10 frames through)\n", info.name, cpu / audio, through);
    }
    return 0;
}
