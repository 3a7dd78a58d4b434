#ifndef QUILLHAVEN_SDDC_H
#define QUILLHAVEN_SDDC_H

/* The exported interface of libquillhaven_sddc.so: RX888-class ("SDDC")
   receivers over libusb. C calling convention, plain types; the library keeps no
   global state, writes no files and reports through return values only. */

#include <stdint.h>

#if defined(QM_SDDC_BUILDING)
#define QM_SDDC_API __attribute__((visibility("default")))
#else
#define QM_SDDC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One open receiver: from qm_sddc_open until qm_sddc_close. */
typedef struct sddc_device sddc_device;

/* Interleaved I, Q float pairs (at least one), valid only during the call, on
   the library's event thread. */
typedef void (*sddc_iq_cb)(const float* pairs, unsigned pair_count, void* user);

/* Listing: each call works in a libusb context of its own, so it may run while
   another receiver is open. */
QM_SDDC_API int qm_sddc_get_device_count(void);
/* 0 when the index-th receiver exists, else -1. Usable buffers (non-null, size
   at least 1) are emptied first and then hold at most size - 1 characters. */
QM_SDDC_API int qm_sddc_get_device_info(int index, char* name, int name_size, char* serial, int serial_size);

/* Opens the index-th receiver (loading its firmware first when it runs its boot
   loader); NULL when that fails, with nothing left open. */
QM_SDDC_API sddc_device* qm_sddc_open(int index);
/* Stops streaming, switches both bias tees off and frees the handle. */
QM_SDDC_API void qm_sddc_close(sddc_device* dev);
QM_SDDC_API const char* qm_sddc_get_model_name(sddc_device* dev);
QM_SDDC_API int qm_sddc_is_superspeed(sddc_device* dev);

/* Setters: -1 for a null handle. With the device handle closed they change the
   record only. */
QM_SDDC_API int qm_sddc_set_rates(sddc_device* dev, unsigned adc_rate_hz, unsigned decimation);
QM_SDDC_API int qm_sddc_set_center_freq(sddc_device* dev, uint64_t frequency_hz);
QM_SDDC_API int qm_sddc_set_gain_preset(sddc_device* dev, int preset);
/* The GPIO request's result (4 on success, a negative libusb error otherwise),
   or -1 for a null handle or a closed device. */
QM_SDDC_API int qm_sddc_set_bias_tee(sddc_device* dev, int on);
QM_SDDC_API int qm_sddc_set_adc_options(sddc_device* dev, int dither, int randomizer);

/* Streaming: 0 when started; -1 without a handle, callback or open device; -2
   when no transfer could be submitted. */
QM_SDDC_API int qm_sddc_start_rx(sddc_device* dev, sddc_iq_cb callback, void* user);
/* Always 0; no callback arrives after it returns. */
QM_SDDC_API int qm_sddc_stop_rx(sddc_device* dev);
/* The down-converter on a caller's buffer: pairs written (at most pair_limit). */
QM_SDDC_API int qm_sddc_test_ddc_real16_to_iqf32(const int16_t* samples, int sample_count, unsigned adc_rate_hz,
                                                 double nco_hz, unsigned decimation, int randomized, float* output,
                                                 int pair_limit);

#ifdef __cplusplus
}
#endif

#endif
