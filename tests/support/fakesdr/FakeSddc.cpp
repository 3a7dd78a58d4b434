// A stand-in libquillhaven_sddc.so with every export of the SDDC library's
// contract and no receiver behind it; one build leaves out the test entry point
// that the binding requires.
#include <cstdint>

extern "C" {

#define QH_FAKE_EXPORT __attribute__((visibility("default")))

QH_FAKE_EXPORT std::int32_t qm_sddc_get_device_count(void) { return 0; }
QH_FAKE_EXPORT std::int32_t qm_sddc_get_device_info(std::int32_t, char*, std::int32_t, char*, std::int32_t) { return -1; }
QH_FAKE_EXPORT void* qm_sddc_open(std::int32_t) { return nullptr; }
QH_FAKE_EXPORT void qm_sddc_close(void*) {}
QH_FAKE_EXPORT const char* qm_sddc_get_model_name(void*) { return ""; }
QH_FAKE_EXPORT std::int32_t qm_sddc_is_superspeed(void*) { return 0; }
QH_FAKE_EXPORT std::int32_t qm_sddc_set_rates(void*, std::uint32_t, std::uint32_t) { return -1; }
QH_FAKE_EXPORT std::int32_t qm_sddc_set_center_freq(void*, std::uint64_t) { return 255; }
QH_FAKE_EXPORT std::int32_t qm_sddc_set_gain_preset(void*, std::int32_t) { return -1; }
QH_FAKE_EXPORT std::int32_t qm_sddc_set_bias_tee(void*, std::int32_t) { return -1; }
QH_FAKE_EXPORT std::int32_t qm_sddc_set_adc_options(void*, std::int32_t, std::int32_t) { return -1; }
QH_FAKE_EXPORT std::int32_t qm_sddc_start_rx(void*, void (*)(const float*, std::uint32_t, void*), void*) { return -1; }
QH_FAKE_EXPORT std::int32_t qm_sddc_stop_rx(void*) { return 0; }
#ifndef FAKE_SDDC_NO_TEST_ENTRY
QH_FAKE_EXPORT std::int32_t qm_sddc_test_ddc_real16_to_iqf32(const std::int16_t*, std::int32_t, std::uint32_t, double,
                                                             std::uint32_t, std::int32_t, float*, std::int32_t)
{
    return 0;
}
#endif

} // extern "C"
