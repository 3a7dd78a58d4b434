/*
 * Sends synthetic speech through the feature analyser and the vocoder, then compares energy
 * envelopes, because the resynthesised waveform need not match sample by sample. The first frames'
 * features prime the vocoder, and synthesis starts at the frame after them. Without speech from
 * the synthesiser the test is skipped with its reason.
 */
#include "RadeSpeech.h"
#include "rade_speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace RadeTest;

// 2 s of speech analysed into features and resynthesised from them by FARGAN: the
// output's energy envelope follows the input's.
TEST(RadeVocoder, ResynthesisFollowsTheSpeechEnvelope)
{
    std::string why;
    const auto pcm = EspeakSpeech("The quick brown fox jumps over the lazy dog near the river bank", 2.0, false, &why);
    if (pcm.empty())
        GTEST_SKIP() << why;
    // At 16 kHz this is 30400 samples, so up to 0.1 s of the requested 2 s may be absent.
    ASSERT_GE(pcm.size(), 16000u * 19 / 10);

    rade_vocoder vocoder;
    rade_feature_analyser analyser;
    ASSERT_TRUE(analyser.ok());
    // The division drops a trailing partial frame.
    const int frames = int(pcm.size()) / RADE_SPEECH_FRAME;
    std::vector<float> features(std::size_t(frames) * RADE_TOTAL_FEATURES);
    for (int f = 0; f < frames; ++f)
        analyser.analyse(pcm.data() + f * RADE_SPEECH_FRAME, features.data() + f * RADE_TOTAL_FEATURES, vocoder.arch());

    // Priming takes 20 values per frame packed together, while the analyser's frames are
    // RADE_TOTAL_FEATURES apart, so they are copied across.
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
            // Input is taken from the same frame as the output, which keeps the envelopes aligned,
            // and is scaled from 16 bits to the range -1 to 1.
            in.push_back(pcm[std::size_t(f * RADE_SPEECH_FRAME + k)] / 32768.f);
        }
    }
    const auto ein = Envelope(in), eout = Envelope(out);
    int best_lag = 0;
    // Lags of up to 3 envelope steps of 20 ms, 60 ms either way, are allowed for delay.
    const double best = BestCorrelation(ein, eout, -3, 3, &best_lag);
    std::printf("vocoder arch %d, envelope correlation %.3f at lag %d (20 ms)\n", vocoder.arch(), best, best_lag);
    EXPECT_GE(best, 0.8);
}
