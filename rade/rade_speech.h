#pragma once

// opus's LPCNet feature analysis and FARGAN vocoder, as the session layer uses
// them: 160 samples (10 ms at 16 kHz) in, 36 feature values out; 20 features in,
// 160 samples out.

#include <memory>

struct LPCNetEncState;  // opus

inline constexpr int RADE_SPEECH_FRAME = 160;
inline constexpr int RADE_TOTAL_FEATURES = 36;
inline constexpr int RADE_VOCODER_CONT_FRAMES = 5;
inline constexpr int RADE_VOCODER_CONT_SAMPLES = 320;

class rade_feature_analyser
{
public:
    rade_feature_analyser();
    ~rade_feature_analyser();
    rade_feature_analyser(const rade_feature_analyser&) = delete;
    rade_feature_analyser& operator=(const rade_feature_analyser&) = delete;

    bool ok() const;
    // arch: the vocoder's selector (rade_vocoder::arch()).
    void analyse(const short* pcm, float* features, int arch);

private:
    LPCNetEncState* m_state;
};

class rade_vocoder
{
public:
    rade_vocoder();
    ~rade_vocoder();
    rade_vocoder(const rade_vocoder&) = delete;
    rade_vocoder& operator=(const rade_vocoder&) = delete;

    // The architecture selector opus picked for this machine.
    int arch() const;
    // Primes the vocoder with 320 past samples (floats, full scale 1) and five
    // frames of 20 features.
    void prime(const float* pcm, const float* features);
    // One frame: 20 features in, 160 float samples out (full scale 1).
    void synthesize(float* pcm, const float* features);

private:
    struct impl;
    std::unique_ptr<impl> m_state;
};
