/*
 * Thin owners of opus's analyser and vocoder states, created in the constructors and released in
 * the destructors; ok() must be true before analyse() is called.
 */
#include "rade_speech.h"

#include "rade_opus.h"

// The header repeats these sizes to stay free of opus's headers; a mismatch must stop the build.
static_assert(LPCNET_FRAME_SIZE == RADE_SPEECH_FRAME);
static_assert(NB_TOTAL_FEATURES == RADE_TOTAL_FEATURES);
static_assert(FARGAN_CONT_SAMPLES == RADE_VOCODER_CONT_SAMPLES);

rade_feature_analyser::rade_feature_analyser()
    : m_state(lpcnet_encoder_create())
{
}

rade_feature_analyser::~rade_feature_analyser()
{
    lpcnet_encoder_destroy(m_state);
}

bool rade_feature_analyser::ok() const
{
    return m_state != nullptr;
}

void rade_feature_analyser::analyse(const short* pcm, float* features, int arch)
{
    lpcnet_compute_single_frame_features(m_state, pcm, features, arch);
}

struct rade_vocoder::impl
{
    FARGANState st;
};

rade_vocoder::rade_vocoder()
    : m_state(std::make_unique<impl>())
{
    fargan_init(&m_state->st);
}

// Defined here because unique_ptr needs the complete impl to delete it.
rade_vocoder::~rade_vocoder() = default;

int rade_vocoder::arch() const
{
    return m_state->st.arch;
}

void rade_vocoder::prime(const float* pcm, const float* features)
{
    fargan_cont(&m_state->st, pcm, features);
}

void rade_vocoder::synthesize(float* pcm, const float* features)
{
    fargan_synthesize(&m_state->st, pcm, features);
}
