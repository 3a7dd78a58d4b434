// A stand-in libhackrf.so.0 for the binding's init rule: hackrf_init answers what
// the test scripts and both calls are counted. No device is ever listed or opened.
#include <libhackrf/hackrf.h>

#include <atomic>

namespace {
std::atomic<int> GInitResult{HACKRF_SUCCESS};
std::atomic<int> GInitCalls{0};
std::atomic<int> GExitCalls{0};
} // namespace

extern "C" {

__attribute__((visibility("default"))) void fakehackrf_reset(int AInitResult)
{
    GInitResult = AInitResult;
    GInitCalls = 0;
    GExitCalls = 0;
}

__attribute__((visibility("default"))) int fakehackrf_init_calls()
{
    return GInitCalls.load();
}

__attribute__((visibility("default"))) int fakehackrf_exit_calls()
{
    return GExitCalls.load();
}

int ADDCALL hackrf_init(void)
{
    ++GInitCalls;
    return GInitResult.load();
}

int ADDCALL hackrf_exit(void)
{
    ++GExitCalls;
    return HACKRF_SUCCESS;
}

hackrf_device_list_t* ADDCALL hackrf_device_list(void)
{
    return nullptr;
}

int ADDCALL hackrf_start_rx(hackrf_device*, hackrf_sample_block_cb_fn, void*)
{
    return HACKRF_ERROR_INVALID_PARAM;
}

} // extern "C"
