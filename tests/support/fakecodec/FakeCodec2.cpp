// A stand-in codec2 library for the binding's tests: it exports the entry-point
// names the binding looks up and nothing of codec2's workings. Each build leaves
// out one group of names (FAKE_CODEC2_NO_RAW, FAKE_CODEC2_NO_STATS,
// FAKE_CODEC2_NO_MAX) to show how the binding treats such a library.
#include <cstdint>
#include <cstring>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct FakeFreeDv
{
    int mode;
};
FakeFreeDv GFreeDv[3] = {{0}, {7}, {13}};

FakeFreeDv* Of(void* AHandle)
{
    return static_cast<FakeFreeDv*>(AHandle);
}
int Speech(void* AHandle)
{
    return Of(AHandle)->mode == 7 ? 1280 : Of(AHandle)->mode == 13 ? 640 : 320;
}

} // namespace

// Which build this is, for the tests that load two at once.
FAKE_API const char* fakecodec2_variant()
{
#if defined(FAKE_CODEC2_NO_RAW)
    return "noraw";
#elif defined(FAKE_CODEC2_NO_STATS)
    return "nostats";
#elif defined(FAKE_CODEC2_NO_MAX)
    return "nomax";
#else
    return "full";
#endif
}

FAKE_API void* freedv_open(int AMode)
{
    for (FakeFreeDv& f : GFreeDv)
        if (f.mode == AMode)
            return &f;
    return nullptr;
}
FAKE_API void freedv_close(void*) {}
FAKE_API void freedv_tx(void* AHandle, std::int16_t* AModOut, std::int16_t*)
{
    std::memset(AModOut, 0, sizeof(std::int16_t) * std::size_t(Speech(AHandle)));
}
FAKE_API int freedv_nin(void* AHandle)
{
    return Speech(AHandle);
}
FAKE_API int freedv_rx(void*, std::int16_t*, std::int16_t*)
{
    return 0;
}
FAKE_API void freedv_set_callback_txt(void*, void*, void*, void*) {}
FAKE_API void freedv_set_squelch_en(void*, bool) {}
FAKE_API void freedv_set_snr_squelch_thresh(void*, float) {}
FAKE_API void freedv_set_clip(void*, bool) {}
FAKE_API void freedv_set_tx_bpf(void*, int) {}
FAKE_API void freedv_set_tx_amp(void*, float) {}
FAKE_API void freedv_set_sync(void*, int) {}
FAKE_API void freedv_set_eq(void*, bool) {}
FAKE_API void freedv_set_frames_per_burst(void*, int) {}
// An unknown version: the binding must not read extended statistics.
FAKE_API int freedv_get_version()
{
    return 99;
}
#if !defined(FAKE_CODEC2_NO_STATS)
FAKE_API void freedv_get_modem_stats(void*, int* ASync, float* ASnr)
{
    *ASync = 0;
    *ASnr = 0.0f;
}
#endif
// Writes far past 1.0.5's record: a caller trusting an unknown layout would see it.
FAKE_API void freedv_get_modem_extended_stats(void*, void* AStats)
{
    std::memset(AStats, 0x7f, 139856);
}
FAKE_API int freedv_get_speech_sample_rate(void*)
{
    return 8000;
}
FAKE_API int freedv_get_n_speech_samples(void* AHandle)
{
    return Speech(AHandle);
}
FAKE_API int freedv_get_modem_sample_rate(void*)
{
    return 8000;
}
FAKE_API int freedv_get_n_nom_modem_samples(void* AHandle)
{
    return Speech(AHandle);
}
#if !defined(FAKE_CODEC2_NO_MAX)
FAKE_API int freedv_get_n_max_speech_samples(void* AHandle)
{
    return Speech(AHandle) + 40;
}
FAKE_API int freedv_get_n_max_modem_samples(void* AHandle)
{
    return Speech(AHandle) + 40;
}
#endif
FAKE_API int freedv_get_n_tx_modem_samples(void* AHandle)
{
    return Speech(AHandle);
}
FAKE_API int freedv_get_n_tx_preamble_modem_samples(void*)
{
    return 0;
}
FAKE_API int freedv_get_n_tx_postamble_modem_samples(void*)
{
    return 0;
}
FAKE_API int freedv_get_rx_status(void*)
{
    return 0;
}
FAKE_API int freedv_get_sync(void*)
{
    return 0;
}
#if !defined(FAKE_CODEC2_NO_RAW)
FAKE_API void freedv_rawdatatx(void*, std::int16_t*, std::uint8_t*) {}
FAKE_API int freedv_rawdatapreambletx(void*, std::int16_t*)
{
    return 0;
}
FAKE_API int freedv_rawdatapostambletx(void*, std::int16_t*)
{
    return 0;
}
FAKE_API int freedv_rawdatarx(void*, std::uint8_t*, std::int16_t*)
{
    return 0;
}
FAKE_API std::uint16_t freedv_gen_crc16(std::uint8_t*, int)
{
    return 0;
}
FAKE_API int freedv_get_bits_per_modem_frame(void*)
{
    return 0;
}
#endif
