// The TNC's 4FSK receiver through the two-station channel: the uncoded bit-error rate
// of 4FSK.200.50S, 4FSK.500.100 and 4FSK.2000.600 against Eb/N0 (S:N in 3 kHz +
// 10 log10(3000 / bit rate)) from 0 to 14 dB beside non-coherent orthogonal 4FSK in
// theory (goal: at most 2.5 dB implementation loss at BER 1e-3); the frame success
// rate against S:N for the same types; and one core's decode time per frame as a
// real-time factor (goal <= 0.05). The bit-error rate is that of the payload alone:
// the frame goes through the channel without noise and Gaussian noise of the S:N is
// added from the payload's first sample on, so the leader and type symbols are found
// at every point and the table shows the demodulator, not the acquisition. That noise
// is band-limited to 3 kHz as a radio's audio is: white noise up to 6 kHz would also
// reach the signal through the image of the receiver's real 3 kHz mixer. The frame
// success rate has the channel's noise over the whole frame.
//   bench_ardop_fsk [bits per point, default 1000000] [frames per point, default 100]
#include "BenchArdopBer.h"
#include "ardop_fsk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Non-coherent orthogonal 4FSK: symbol error by the union sum, bits by 2/3 of it.
double TheoryBer4Fsk(double AEbN0Db)
{
    const double es = 2 * std::pow(10.0, AEbN0Db / 10);
    const double ps = 3.0 / 2 * std::exp(-es / 2) - 1.0 * std::exp(-2 * es / 3) + 1.0 / 4 * std::exp(-3 * es / 4);
    return ps * 2 / 3;
}

struct TBenchRx : Bench::TBerReceiver
{
    std::vector<std::vector<std::uint8_t>> Got;
    TBenchRx()
        : TBerReceiver([this](Ardop::TArdopContext& AX) {
            Ardop::Bind4FSKStages(AX);
            AX.Rx.Stages.DeliverFrame = [this](Ardop::TArdopContext& AY) {
                const auto* d = AY.Fsk.bytFrameData1.data();
                Got.emplace_back(d, d + AY.Rx.charIndex);
            };
        })
    {
    }
};

} // namespace

int main(int AArgc, char** AArgv)
{
    using namespace ArdopTest;
    const double bitsPerPoint = AArgc > 1 ? std::max(1000.0, std::atof(AArgv[1])) : 1e6;
    const int framesPerPoint = AArgc > 2 ? std::max(1, std::atoi(AArgv[2])) : 100;
    // The noise sigma of an S:N in 3 kHz for the modulator's 4FSK tone (12 kHz samples:
    // the noise spreads over 6 kHz).
    const double toneRms = 28600.0 / std::sqrt(2.0);
    auto sigmaAt = [toneRms](double ASnDb) { return toneRms * std::sqrt(2.0 / std::pow(10.0, ASnDb / 10)); };
    // Leader, sync and type symbols: a two-byte frame less its trailer of three
    // 120-sample symbols.
    const std::uint8_t shortFrame[2] = {0x29, 0xD6};
    const int headerSamples = int(ModulatedBytes(shortFrame, 2).size()) - 360;
    Ardop::RsCodec rs;
    Ardop::init_rs(rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    std::mt19937 random(11);
    struct TType
    {
        std::uint8_t Code;
        double BitRate;
    };
    for (const TType type : {TType{0x48, 100}, TType{0x4A, 200}, TType{0x7A, 1200}}) {
        const double toSn = 10 * std::log10(3000 / type.BitRate);
        std::printf("\n%s: Eb/N0 = S:N in 3 kHz + %.2f dB\n", Ardop::Name(type.Code), toSn);
        std::printf("Eb/N0  S:N(3k)   BER payload   BER theory   frames ok  payloads typed  RTF\n");
        for (int ebn0 = 0; ebn0 <= 14; ebn0 += 1) {
            double bits = 0, errors = 0, audio = 0, cpu = 0;
            int frames = 0, typed = 0;
            for (int k = 0; bits < bitsPerPoint && k < 1000000; ++k) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(Ardop::FrameSize[type.Code]));
                for (auto& b : data)
                    b = std::uint8_t(random());
                Ardop::FrameBuffer f;
                Ardop::EncodeFSKData(rs, type.Code, data.data(), int(data.size()), 0xFF, f);
                const auto heard = Bench::HeardWithPayloadNoise(ModulatedBytes(f.bytEncodedBytes, f.EncLen), k, ebn0,
                                                                std::size_t(headerSamples), sigmaAt(ebn0 - toSn), random);
                TBenchRx rx;
                rx.Feed(heard);
                audio += double(heard.size()) / 12000;
                cpu += rx.Cpu;
                ++frames;
                const int payload = f.EncLen - 2;
                if (rx.Got.size() != 1 || int(rx.Got[0].size()) != payload)
                    continue;
                ++typed;
                for (int i = 0; i < payload; ++i)
                    errors += __builtin_popcount(unsigned(rx.Got[0][std::size_t(i)] ^ f.bytEncodedBytes[i + 2]));
                bits += 8.0 * payload;
            }
            // Frame success with the channel's noise over the whole frame.
            int ok = 0;
            for (int k = 0; k < framesPerPoint; ++k) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(Ardop::FrameSize[type.Code]));
                for (auto& b : data)
                    b = std::uint8_t(random());
                Ardop::FrameBuffer f;
                Ardop::EncodeFSKData(rs, type.Code, data.data(), int(data.size()), 0xFF, f);
                Support::TChannelPath p;
                p.OffsetHz = double(k % 3 - 1) * 30;
                p.SnrDb = ebn0 - toSn;
                p.DelaySamples = 600;
                p.Seed = std::uint64_t(500000 + k + 1000 * ebn0);
                TBenchRx rx;
                rx.Feed(ThroughChannel(Padded(ModulatedBytes(f.bytEncodedBytes, f.EncLen), 3000 + 37 * std::size_t(k % 20), 3000), p));
                if (rx.Got.size() != 1)
                    continue;
                std::vector<std::uint8_t> frame(f.bytEncodedBytes, f.bytEncodedBytes + 2);
                frame.insert(frame.end(), rx.Got[0].begin(), rx.Got[0].end());
                std::vector<std::uint8_t> out(data.size() + 16);
                int failed = 0;
                const int n = Ardop::DecodeDataFrame(rs, frame.data(), int(frame.size()), out.data(), int(out.size()), failed);
                ok += failed == 0 && n == int(data.size()) && std::equal(data.begin(), data.end(), out.begin());
            }
            std::printf("%5d  %+7.2f   %.3e     %.3e    %5.1f %%    %5.1f %%     %.4f\n", ebn0, ebn0 - toSn,
                        bits > 0 ? errors / bits : 1.0, TheoryBer4Fsk(ebn0), 100.0 * ok / framesPerPoint,
                        100.0 * typed / frames, cpu / audio);
            std::fflush(stdout);
        }
    }
    return 0;
}
