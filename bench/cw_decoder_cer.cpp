// The CW decoder's copy in white noise: a table of speed (15 to 35 WPM) by
// signal-to-noise ratio in 2500 Hz (+5, 0, -5 dB), each cell over random words
// of at least 500 characters, giving the character error rate (edit distance over
// the characters sent) and the decoder's real-time factor on one core.
// Goal: CER at most 2 % at 0 dB for every speed.
//
//   bench_cw_decoder_cer [--chars N]
//   QH_CW_SNR=<dB> runs one column; QH_CW_SHOW=1 prints what was sent and copied.
#include "Model.CwDsp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Model::CwDsp;

class TCollect : public IDecoderSink
{
public:
    QString Text;
    void DecodedText(const QString& AText) override { Text += AText; }
    void SpectrumRow(const std::vector<float>&, const Model::ModesCW::TCwSignalTelemetry&) override {}
};

QString RandomWords(int AChars, unsigned ASeed)
{
    static const char KAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 gen(ASeed);
    std::uniform_int_distribution<int> letter(0, int(sizeof KAlphabet) - 2);
    std::uniform_int_distribution<int> length(2, 6);
    QString text;
    while (text.size() < AChars) {
        if (!text.isEmpty())
            text += u' ';
        for (int n = length(gen); n > 0; --n)
            text += QChar(KAlphabet[letter(gen)]);
    }
    return text;
}

QString Normalized(const QString& AText)
{
    return AText.simplified();
}

int EditDistance(const QString& A, const QString& B)
{
    std::vector<int> prev(std::size_t(B.size()) + 1), cur(prev.size());
    for (std::size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (int i = 1; i <= A.size(); ++i) {
        cur[0] = i;
        for (int j = 1; j <= B.size(); ++j) {
            const int subst = prev[std::size_t(j - 1)] + (A[i - 1] == B[j - 1] ? 0 : 1);
            cur[std::size_t(j)] = std::min({subst, prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1});
        }
        std::swap(prev, cur);
    }
    return prev.back();
}

// The keyed tone with half a second before and a second after, and white noise
// whose power in 2500 Hz stands ASnrDb below the tone's.
std::vector<std::int16_t> NoisyCw(const QString& AText, int AWpm, double ASnrDb, unsigned ASeed)
{
    const TToneRender tone =
        RenderToneSchedule(Model::ModesCW::BuildKeyTiming(AText, AWpm, 0, 50), 650, 65);
    int peak = 1;
    for (std::int16_t s : tone.Pcm)
        peak = std::max(peak, std::abs(int(s)));
    std::vector<double> x(std::size_t(KSampleRate / 2), 0.0);
    x.insert(x.end(), tone.Pcm.begin(), tone.Pcm.end());
    x.insert(x.end(), std::size_t(KSampleRate), 0.0);
    const double signalPower = double(peak) * peak / 2;
    const double noiseIn2500 = signalPower / std::pow(10.0, ASnrDb / 10);
    const double sigma = std::sqrt(noiseIn2500 * (KSampleRate / 2.0) / 2500.0);
    std::mt19937 gen(ASeed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = std::int16_t(std::clamp(std::lround(x[i] + noise(gen)), -32767L, 32767L));
    return out;
}

struct TCell
{
    double Cer = 0;
    double Rtf = 0;
};

TCell RunCell(int AWpm, double ASnrDb, int AChars, bool AShow)
{
    const unsigned seed = unsigned(AWpm * 1000 + int(ASnrDb * 10) + 50000);
    const QString sent = RandomWords(AChars, seed);
    const std::vector<std::int16_t> pcm = NoisyCw(sent, AWpm, ASnrDb, seed ^ 0x9e3779b9u);
    TCwDecoderKernel kernel;
    TCollect sink;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < pcm.size(); at += KAudioBlock)
        kernel.Ingest(pcm.data() + at, int(std::min<std::size_t>(KAudioBlock, pcm.size() - at)), sink);
    sink.Text += kernel.FlushPendingCharacter();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const QString got = Normalized(sink.Text);
    const QString want = Normalized(sent);
    if (AShow)
        std::printf("  sent %s\n  got  %s\n", qPrintable(want), qPrintable(got));
    TCell c;
    c.Cer = 100.0 * EditDistance(want, got) / want.size();
    c.Rtf = took / (double(pcm.size()) / KSampleRate);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    int chars = 600;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--chars") == 0)
            chars = std::max(500, std::atoi(argv[i + 1]));
    std::vector<double> snrs{5, 0, -5};
    if (const char* one = std::getenv("QH_CW_SNR"))
        snrs = {std::atof(one)};
    const bool show = std::getenv("QH_CW_SHOW") != nullptr;
    std::printf("CW decoder, %d random characters per cell, 650 Hz tone, white noise; SNR in 2500 Hz\n", chars);
    std::printf("%-6s", "WPM");
    for (double s : snrs)
        std::printf(" | %+5.0f dB CER   RTF  ", s);
    std::printf("\n");
    bool goalMet = true;
    bool goalMeasured = false;
    for (int wpm = 15; wpm <= 35; wpm += 5) {
        std::printf("%-6d", wpm);
        for (double s : snrs) {
            const TCell c = RunCell(wpm, s, chars, show);
            std::printf(" | %8.2f %% %6.4f", c.Cer, c.Rtf);
            if (s == 0) {
                goalMeasured = true;
                goalMet = goalMet && c.Cer <= 2.0;
            }
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    if (goalMeasured)
        std::printf("goal CER <= 2 %% at 0 dB for 15-35 WPM: %s\n", goalMet ? "met" : "NOT met");
    return 0;
}
