#ifndef SDDC_TEST_BUS_H
#define SDDC_TEST_BUS_H

// The library under test, loaded from its build folder, and the stand-in bus.

#include "FakeUsb.h"
#include "quillhaven_sddc.h"
#include "sddc_device.h"
#include "sddc_usb.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace SddcTest {

// The pointer types are taken from the declarations in the header, so a changed signature carries
// over without edits here. A pointer stays null when the load fails or its name is not exported.
struct Library
{
    void* module = nullptr;
    decltype(&qm_sddc_get_device_count) get_device_count = nullptr;
    decltype(&qm_sddc_get_device_info) get_device_info = nullptr;
    decltype(&qm_sddc_open) open = nullptr;
    decltype(&qm_sddc_close) close = nullptr;
    decltype(&qm_sddc_get_model_name) get_model_name = nullptr;
    decltype(&qm_sddc_is_superspeed) is_superspeed = nullptr;
    decltype(&qm_sddc_set_rates) set_rates = nullptr;
    decltype(&qm_sddc_set_center_freq) set_center_freq = nullptr;
    decltype(&qm_sddc_set_gain_preset) set_gain_preset = nullptr;
    decltype(&qm_sddc_set_bias_tee) set_bias_tee = nullptr;
    decltype(&qm_sddc_set_adc_options) set_adc_options = nullptr;
    decltype(&qm_sddc_start_rx) start_rx = nullptr;
    decltype(&qm_sddc_stop_rx) stop_rx = nullptr;
    decltype(&qm_sddc_test_ddc_real16_to_iqf32) test_ddc = nullptr;

    explicit Library(const char* path)
    {
        // RTLD_NOW makes an unresolved function fail here rather than in the middle of a test.
        // RTLD_LOCAL keeps the two builds, which export the same names, from resolving to each
        // other.
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;
        bind(get_device_count, "qm_sddc_get_device_count");
        bind(get_device_info, "qm_sddc_get_device_info");
        bind(open, "qm_sddc_open");
        bind(close, "qm_sddc_close");
        bind(get_model_name, "qm_sddc_get_model_name");
        bind(is_superspeed, "qm_sddc_is_superspeed");
        bind(set_rates, "qm_sddc_set_rates");
        bind(set_center_freq, "qm_sddc_set_center_freq");
        bind(set_gain_preset, "qm_sddc_set_gain_preset");
        bind(set_bias_tee, "qm_sddc_set_bias_tee");
        bind(set_adc_options, "qm_sddc_set_adc_options");
        bind(start_rx, "qm_sddc_start_rx");
        bind(stop_rx, "qm_sddc_stop_rx");
        bind(test_ddc, "qm_sddc_test_ddc_real16_to_iqf32");
    }

    template <typename F>
    void bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(module, name));
    }

    bool loaded() const
    {
        return module != nullptr && open != nullptr && start_rx != nullptr && stop_rx != nullptr && test_ddc != nullptr;
    }
};

// Loaded once and kept for the process: the shipped build, and the one with the
// synthetic image.
inline Library& shipped()
{
    // Loaded on the first call; later calls return the same object, and nothing unloads it.
    static Library lib(QH_SDDC_LIBRARY);
    return lib;
}

inline Library& with_image()
{
    static Library lib(QH_SDDC_FW_LIBRARY);
    return lib;
}

inline std::string bus(const std::string& command)
{
    return fakeusb_script(command.c_str());
}

inline std::vector<std::string> log_lines()
{
    std::vector<std::string> lines;
    // An empty log gives an empty vector, since the first getline already fails.
    std::stringstream in(bus("log"));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The control transfers of the log, without "ctl ".
inline std::vector<std::string> requests()
{
    std::vector<std::string> out;
    for (const auto& line : log_lines())
        if (line.rfind("ctl ", 0) == 0)
            out.push_back(line.substr(4));
    return out;
}

class SddcBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer after a failed load.
        ASSERT_TRUE(shipped().loaded()) << dlerror();
        bus("reset");
    }
    // Nothing the library opened outlives the call that opened it.
    static void expect_nothing_open()
    {
        EXPECT_EQ(bus("contexts"), "0");
        EXPECT_EQ(bus("handles"), "0");
    }
    Library& lib = shipped();
};

}  // namespace SddcTest

#endif
