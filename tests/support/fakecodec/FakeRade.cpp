// A stand-in libquillhaven_rade.so for the binding's tests: the qm_rade_ names
// and nothing of the modem. Every call is counted (fakerade_calls), so a test
// sees whether a refused call reached the library. Builds: complete, without
// qm_rade_set_tx_callsign (FAKE_RADE_NO_CALLSIGN), without the two resets
// (FAKE_RADE_NO_RESET).
#include <cstdint>
#include <cstring>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Status
{
    std::int32_t v[8];
};
int GCalls = 0;
int GSession = 0;
// The V1 sizes: 960 modem samples a frame, 1152 of the end-of-over frame.
constexpr std::int32_t kModemTx = 960;

} // namespace

FAKE_API int fakerade_calls()
{
    return GCalls;
}

FAKE_API std::int32_t qm_rade_get_version()
{
    ++GCalls;
    return 1;
}
FAKE_API void* qm_rade_create(std::int32_t)
{
    ++GCalls;
    return &GSession;
}
FAKE_API void qm_rade_destroy(void*)
{
    ++GCalls;
}
#if !defined(FAKE_RADE_NO_CALLSIGN)
FAKE_API std::int32_t qm_rade_set_tx_callsign(void*, const char*)
{
    ++GCalls;
    return 1;
}
#endif
#if !defined(FAKE_RADE_NO_RESET)
FAKE_API void qm_rade_tx_reset(void*)
{
    ++GCalls;
}
FAKE_API void qm_rade_rx_reset(void*)
{
    ++GCalls;
}
#endif
FAKE_API std::int32_t qm_rade_tx_push_speech(void*, const std::int16_t*, std::int32_t count, std::int16_t* out,
                                             std::int32_t capacity)
{
    ++GCalls;
    // One modem frame per 1920 speech samples, as far as the room allows.
    const std::int32_t frames = count / 1920;
    std::int32_t n = frames * kModemTx;
    if (n > capacity)
        n = capacity / kModemTx * kModemTx;
    std::memset(out, 0, sizeof(std::int16_t) * std::size_t(n));
    return n;
}
FAKE_API std::int32_t qm_rade_tx_finish_over(void*, std::int16_t* out, std::int32_t capacity)
{
    ++GCalls;
    std::memset(out, 0, sizeof(std::int16_t) * std::size_t(capacity));
    return capacity;
}
FAKE_API std::int32_t qm_rade_rx_push_modem(void*, const std::int16_t*, std::int32_t, std::int16_t*, std::int32_t,
                                            char* call, std::int32_t call_capacity)
{
    ++GCalls;
    if (call && call_capacity > 0)
        std::strncpy(call, "N0CALL", std::size_t(call_capacity - 1))[call_capacity - 1] = '\0';
    return 0;
}
FAKE_API void qm_rade_get_status(void*, Status* s)
{
    ++GCalls;
    const Status v = {{0, 0, 0, 16000, 8000, 160, kModemTx, 1152}};
    *s = v;
}
