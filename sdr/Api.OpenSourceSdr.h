#pragma once
// Run-time bindings of the optional receiver libraries: librtlsdr, libairspyhf,
// libairspy, libhackrf, SoapySDR and our own quillhaven_sddc. None is needed to
// start the program and none is linked: each binding loads its library on first
// use (the program's own folder first, then the loader's search by soname),
// binds its entry points by name and says whether the ones it cannot do without
// are there. The pointer types come from the libraries' own headers, so a wrong
// signature does not compile. An entry point a library lacks stays null; callers
// skip calls through a null field.
//
// Threads: TryLoad runs on the engine's control path, never concurrently for one
// binding; the bound functions are then called from any thread the drivers use.
#include "Api.OpenSourceSdr.Names.h"
#include "Base.Library.h"

#include <QString>

#include <libairspy/airspy.h>
#include <libairspyhf/airspyhf.h>
#include <libhackrf/hackrf.h>
#include <rtl-sdr.h>
#include <SoapySDR/Device.h>
#include <SoapySDR/Types.h>

#include <cstdint>
#include <string>

// quillhaven_sddc's exports: declared here from the library's contract (it has no
// installed header), only for their types; nothing links them.
extern "C" {
typedef struct qm_sddc_device qm_sddc_device;
typedef void (*qm_sddc_iq_cb)(const float* AIq, std::uint32_t APairs, void* AUser);
std::int32_t qm_sddc_get_device_count(void);
std::int32_t qm_sddc_get_device_info(std::int32_t AIndex, char* AName, std::int32_t ANameSize, char* ASerial,
                                     std::int32_t ASerialSize);
qm_sddc_device* qm_sddc_open(std::int32_t AIndex);
void qm_sddc_close(qm_sddc_device* AHandle);
const char* qm_sddc_get_model_name(qm_sddc_device* AHandle);
std::int32_t qm_sddc_is_superspeed(qm_sddc_device* AHandle);
std::int32_t qm_sddc_set_rates(qm_sddc_device* AHandle, std::uint32_t AAdcRateHz, std::uint32_t ADecimation);
std::int32_t qm_sddc_set_center_freq(qm_sddc_device* AHandle, std::uint64_t AFrequencyHz);
std::int32_t qm_sddc_set_gain_preset(qm_sddc_device* AHandle, std::int32_t APreset);
std::int32_t qm_sddc_set_bias_tee(qm_sddc_device* AHandle, std::int32_t AOn);
std::int32_t qm_sddc_set_adc_options(qm_sddc_device* AHandle, std::int32_t ADither, std::int32_t ARandomizer);
std::int32_t qm_sddc_start_rx(qm_sddc_device* AHandle, qm_sddc_iq_cb ACallback, void* AUser);
std::int32_t qm_sddc_stop_rx(qm_sddc_device* AHandle);
std::int32_t qm_sddc_test_ddc_real16_to_iqf32(const std::int16_t* AReal, std::int32_t ACount, std::uint32_t AAdcRateHz,
                                               double ANcoHz, std::uint32_t ADecimation, std::int32_t ARandomized,
                                               float* AIq, std::int32_t AMaxPairs);
}

namespace Api::OpenSourceSdr {

// Each table: X(prefix, name, mark) in the order the library's entry points are
// bound. Marks: R required (checked by IsLoaded), O optional, N bound but never
// called, RN required and never called.
#define QH_RTLSDR_ENTRIES(X)                                                                                 \
    X(rtlsdr_, get_device_count, R) X(rtlsdr_, get_device_name, O) X(rtlsdr_, get_device_usb_strings, O)       \
    X(rtlsdr_, open, R) X(rtlsdr_, close, O) X(rtlsdr_, set_center_freq, O) X(rtlsdr_, get_center_freq, N)      \
    X(rtlsdr_, set_freq_correction, O) X(rtlsdr_, get_tuner_type, O) X(rtlsdr_, get_tuner_gains, O)             \
    X(rtlsdr_, set_tuner_gain, O) X(rtlsdr_, set_tuner_bandwidth, O) X(rtlsdr_, set_tuner_gain_mode, O)         \
    X(rtlsdr_, set_sample_rate, O) X(rtlsdr_, get_sample_rate, N) X(rtlsdr_, set_agc_mode, O)                   \
    X(rtlsdr_, set_direct_sampling, O) X(rtlsdr_, set_offset_tuning, O) X(rtlsdr_, reset_buffer, O)             \
    X(rtlsdr_, read_async, R) X(rtlsdr_, cancel_async, O) X(rtlsdr_, set_bias_tee, O)

#define QH_AIRSPYHF_ENTRIES(X)                                                                               \
    X(airspyhf_, list_devices, R) X(airspyhf_, open_sn, R) X(airspyhf_, open, O) X(airspyhf_, close, O)        \
    X(airspyhf_, start, R) X(airspyhf_, stop, O) X(airspyhf_, is_streaming, N) X(airspyhf_, set_freq, O)        \
    X(airspyhf_, set_lib_dsp, O) X(airspyhf_, get_samplerates, O) X(airspyhf_, set_samplerate, O)               \
    X(airspyhf_, set_hf_agc, O) X(airspyhf_, set_hf_agc_threshold, O) X(airspyhf_, set_hf_att, O)               \
    X(airspyhf_, set_hf_lna, O) X(airspyhf_, set_calibration, O)

#define QH_AIRSPY_ENTRIES(X)                                                                                 \
    X(airspy_, list_devices, R) X(airspy_, open_sn, R) X(airspy_, open, O) X(airspy_, close, O)                \
    X(airspy_, get_samplerates, O) X(airspy_, set_samplerate, O) X(airspy_, set_sample_type, O)                 \
    X(airspy_, start_rx, R) X(airspy_, stop_rx, O) X(airspy_, is_streaming, N) X(airspy_, set_freq, O)          \
    X(airspy_, set_lna_agc, O) X(airspy_, set_mixer_agc, O) X(airspy_, set_linearity_gain, O)                   \
    X(airspy_, set_sensitivity_gain, O) X(airspy_, set_rf_bias, O)

#define QH_HACKRF_ENTRIES(X)                                                                                 \
    X(hackrf_, init, R) X(hackrf_, exit, O) X(hackrf_, device_list, R) X(hackrf_, device_list_open, O)         \
    X(hackrf_, device_list_free, O) X(hackrf_, open, O) X(hackrf_, close, O) X(hackrf_, start_rx, R)            \
    X(hackrf_, stop_rx, O) X(hackrf_, is_streaming, N) X(hackrf_, set_freq, O) X(hackrf_, set_sample_rate, O)   \
    X(hackrf_, set_baseband_filter_bandwidth, O) X(hackrf_, compute_baseband_filter_bw, O)                      \
    X(hackrf_, set_lna_gain, O) X(hackrf_, set_vga_gain, O) X(hackrf_, set_amp_enable, O)                       \
    X(hackrf_, set_antenna_enable, O) X(hackrf_, error_name, N)

#define QH_SDDC_ENTRIES(X)                                                                                   \
    X(qm_sddc_, get_device_count, R) X(qm_sddc_, get_device_info, O) X(qm_sddc_, open, R)                      \
    X(qm_sddc_, close, O) X(qm_sddc_, get_model_name, N) X(qm_sddc_, is_superspeed, O)                          \
    X(qm_sddc_, set_rates, O) X(qm_sddc_, set_center_freq, O) X(qm_sddc_, set_gain_preset, O)                   \
    X(qm_sddc_, set_bias_tee, O) X(qm_sddc_, set_adc_options, N) X(qm_sddc_, start_rx, R)                       \
    X(qm_sddc_, stop_rx, O) X(qm_sddc_, test_ddc_real16_to_iqf32, RN)

#define QH_SOAPYSDR_ENTRIES(X)                                                                               \
    X(SoapySDR, Device_enumerateStrArgs, R) X(SoapySDR, KwargsList_clear, O)                                    \
    X(SoapySDR, Device_makeStrArgs, R) X(SoapySDR, Device_unmake, O) X(SoapySDR, Device_setSampleRate, O)       \
    X(SoapySDR, Device_setFrequency, O) X(SoapySDR, Device_setGainMode, O) X(SoapySDR, Device_setGain, O)       \
    X(SoapySDR, Device_setupStream, O) X(SoapySDR, Device_activateStream, O)                                    \
    X(SoapySDR, Device_deactivateStream, O) X(SoapySDR, Device_closeStream, O)                                  \
    X(SoapySDR, Device_readStream, R)

#define QH_SDR_FIELD(prefix, name, mark) decltype(&prefix##name) name = nullptr;

// What every binding shares: the library, where it is looked for, the load.
class TSdrLibraryBinding
{
public:
    virtual ~TSdrLibraryBinding() = default;
    TSdrLibraryBinding(const TSdrLibraryBinding&) = delete;
    TSdrLibraryBinding& operator=(const TSdrLibraryBinding&) = delete;

    // Loads the library if needed and binds every entry point; true when IsLoaded
    // holds afterwards. A failed load searches again on the next call.
    bool TryLoad();
    // The library and every required entry point are present.
    bool IsLoaded() const { return FLib.IsOpen() && RequiredPresent(); }

    const std::string& FileName() const { return FFileName; }
    // The path that was loaded, empty when none.
    const std::string& LoadedPath() const { return FLib.Path(); }
    // Why the last TryLoad failed: the loader's message or the missing entry points.
    std::string LoadFailure() const;

protected:
    // ABaseDir: the program's folder (tests pass their own); empty searches only
    // by soname.
    TSdrLibraryBinding(std::string AFileName, std::string ABaseDir, bool ANeedsLibUsb);
    virtual void BindAll() = 0;
    virtual bool RequiredPresent() const = 0;
    virtual void AfterLoad() {}

    Base::Library::TSharedLibrary FLib;

private:
    std::string FFileName;
    std::string FBaseDir;
    bool FNeedsLibUsb;
};

// The folder the program runs from, where a copy of a library beside it wins.
std::string DefaultLibraryDir();

class TRtlSdrApi final : public TSdrLibraryBinding
{
public:
    explicit TRtlSdrApi(std::string ABaseDir = DefaultLibraryDir());
    ~TRtlSdrApi() override;
    QH_RTLSDR_ENTRIES(QH_SDR_FIELD)

private:
    void BindAll() override;
    bool RequiredPresent() const override;
};

class TAirspyHfApi final : public TSdrLibraryBinding
{
public:
    explicit TAirspyHfApi(std::string ABaseDir = DefaultLibraryDir());
    ~TAirspyHfApi() override;
    QH_AIRSPYHF_ENTRIES(QH_SDR_FIELD)

private:
    void BindAll() override;
    bool RequiredPresent() const override;
};

class TAirspyApi final : public TSdrLibraryBinding
{
public:
    explicit TAirspyApi(std::string ABaseDir = DefaultLibraryDir());
    ~TAirspyApi() override;
    QH_AIRSPY_ENTRIES(QH_SDR_FIELD)

private:
    void BindAll() override;
    bool RequiredPresent() const override;
};

// Calls hackrf_init once, after the first complete load, and hackrf_exit on
// destruction only when that init succeeded.
class THackRfRxApi final : public TSdrLibraryBinding
{
public:
    explicit THackRfRxApi(std::string ABaseDir = DefaultLibraryDir());
    ~THackRfRxApi() override;
    QH_HACKRF_ENTRIES(QH_SDR_FIELD)
    bool Initialized() const { return FInitialized; }

private:
    void BindAll() override;
    bool RequiredPresent() const override;
    void AfterLoad() override;
    bool FInitialized = false;
};

// A quillhaven_sddc without its test entry point counts as not loaded.
class TRx888SddcApi final : public TSdrLibraryBinding
{
public:
    explicit TRx888SddcApi(std::string ABaseDir = DefaultLibraryDir());
    ~TRx888SddcApi() override;
    QH_SDDC_ENTRIES(QH_SDR_FIELD)

private:
    void BindAll() override;
    bool RequiredPresent() const override;
};

// SoapySDR finds its own modules; it does not need libusb ahead of it.
class TSoapySdrApi final : public TSdrLibraryBinding
{
public:
    explicit TSoapySdrApi(std::string ABaseDir = DefaultLibraryDir());
    ~TSoapySdrApi() override;
    QH_SOAPYSDR_ENTRIES(QH_SDR_FIELD)

private:
    void BindAll() override;
    bool RequiredPresent() const override;
};

#undef QH_SDR_FIELD

// Loads libusb-1.0 (from ABaseDir first) the first time and keeps it for the life
// of the process, so the libraries that need it find that copy; later calls only
// answer whether it is loaded.
bool EnsureLibUsbLoaded(const std::string& ABaseDir = DefaultLibraryDir());

// A C string from a library (USB descriptors, serials, names) as UTF-8, trimmed of
// surrounding blanks and control characters; empty for a null pointer.
QString AnsiToTrimmedText(const char* AText);

} // namespace Api::OpenSourceSdr
