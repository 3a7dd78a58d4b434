#include "rade_speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 16 kHz mono 16-bit speech from espeak-ng, converted by sox; empty when either is missing.
std::vector<short> Speech(const std::string& dir, std::string* why)
{
    if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) {
        *why = "espeak-ng or sox is not installed";
        return {};
    }
    const std::string wav = dir + "/s.wav", raw = dir + "/s.raw";
    const std::string cmd = "espeak-ng -v en -s 140 -w '" + wav +
                            "' 'The quick brown fox jumps over the lazy dog near the river bank' && sox '" + wav +
                            "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "' trim 0 2";
    if (std::system(cmd.c_str()) != 0) {
        *why = "espeak-ng or sox failed";
        return {};
    }
    std::ifstream in(raw, std::ios::binary);
    std::vector<short> pcm;
    short s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s))
        pcm.push_back(s);
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    return pcm;
}

// Energy per 20 ms, in dB.
std::vector<double> Envelope(const std::vector<float>& x)
{
    std::vector<double> e;
    for (std::size_t i = 0; i + 320 <= x.size(); i += 320) {
        double s = 0;
        for (std::size_t k = 0; k < 320; ++k)
            s += double(x[i + k]) * x[i + k];
        e.push_back(10 * std::log10(s / 320 + 1e-9));
    }
    return e;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b, int lag)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const long j = long(i) + lag;
        if (j < 0 || j >= long(b.size()))
            continue;
        sa += a[i], sb += b[std::size_t(j)], saa += a[i] * a[i], sbb += b[std::size_t(j)] * b[std::size_t(j)];
        sab += a[i] * b[std::size_t(j)], ++n;
    }
    const double cov = sab / n - sa / n * sb / n;
    return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

}  // namespace

// 2 s of speech analysed into features and resynthesised from them by FARGAN: the
// output's energy envelope follows the input's.
TEST(RadeVocoder, ResynthesisFollowsTheSpeechEnvelope)
{
    char dir[] = "/tmp/qh_rade_voc_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string why;
    const auto pcm = Speech(dir, &why);
    rmdir(dir);
    if (pcm.empty())
        GTEST_SKIP() << why;
    ASSERT_GE(pcm.size(), 16000u * 19 / 10);

    rade_vocoder vocoder;
    rade_feature_analyser analyser;
    ASSERT_TRUE(analyser.ok());
    const int frames = int(pcm.size()) / RADE_SPEECH_FRAME;
    std::vector<float> features(std::size_t(frames) * RADE_TOTAL_FEATURES);
    for (int f = 0; f < frames; ++f)
        analyser.analyse(pcm.data() + f * RADE_SPEECH_FRAME, features.data() + f * RADE_TOTAL_FEATURES, vocoder.arch());

    std::vector<float> prime_features(RADE_VOCODER_CONT_FRAMES * 20);
    for (int f = 0; f < RADE_VOCODER_CONT_FRAMES; ++f)
        for (int k = 0; k < 20; ++k)
            prime_features[std::size_t(f * 20 + k)] = features[std::size_t(f * RADE_TOTAL_FEATURES + k)];
    std::vector<float> zeros(RADE_VOCODER_CONT_SAMPLES, 0.f);
    vocoder.prime(zeros.data(), prime_features.data());
    std::vector<float> in, out;
    for (int f = RADE_VOCODER_CONT_FRAMES; f < frames; ++f) {
        float buf[RADE_SPEECH_FRAME];
        vocoder.synthesize(buf, features.data() + f * RADE_TOTAL_FEATURES);
        for (int k = 0; k < RADE_SPEECH_FRAME; ++k) {
            ASSERT_TRUE(std::isfinite(buf[k]));
            out.push_back(buf[k]);
            in.push_back(pcm[std::size_t(f * RADE_SPEECH_FRAME + k)] / 32768.f);
        }
    }
    const auto ein = Envelope(in), eout = Envelope(out);
    double best = -1;
    int best_lag = 0;
    for (int lag = -3; lag <= 3; ++lag) {
        const double r = Correlation(ein, eout, lag);
        if (r > best)
            best = r, best_lag = lag;
    }
    std::printf("vocoder arch %d, envelope correlation %.3f at lag %d (20 ms)\n", vocoder.arch(), best, best_lag);
    EXPECT_GE(best, 0.8);
}
