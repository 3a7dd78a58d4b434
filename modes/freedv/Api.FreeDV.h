#pragma once
// Run-time bindings of the two voice codec libraries: codec2 (the FreeDV 700D,
// 700E and 1600 voice modes and the raw-data modes of the ARQ modem) and our own
// RADE library. Neither is linked: each binding finds its file, loads it with
// dlopen (RTLD_NOW | RTLD_LOCAL) and binds every entry point by its exported
// name. Prototypes are our own; no codec2 header is used. Nothing here throws.
//
// Search order of both (BuildLibrarySearchPaths): the custom folder, the program
// folder, its parent and grandparent, then the bare soname through the dynamic
// loader's own search. The working folder is never searched: a library dropped
// wherever the program happens to start must not load into it.
//
// codec2: libcodec2.so.1.2 first (the build puts one next to the program), then
// the system's libcodec2.so.1.0. Voice works on either; 1.0 lacks the DATAC4 and
// DATAC13 modes and lays out its statistics record differently, so extended
// statistics are read with the layout of the loaded version.
//
// The classes hold no lock: their owners use them under their own service lock.
// Two bindings of one file share the loader's single copy.
#include "Base.Library.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Api::FreeDV {

inline constexpr const char* kCodec2FileName = "libcodec2.so.1.2";
inline constexpr const char* kCodec2FallbackFileName = "libcodec2.so.1.0";
inline constexpr const char* kRadeFileName = "libquillhaven_rade.so";

// The codec2 versions whose statistics layout is known (freedv_get_version).
inline constexpr int kCodec2Version12 = 15;
inline constexpr int kCodec2Version10 = 14;

// Opaque objects of the libraries.
using TFreeDvHandle = void*;
using TReliableTextHandle = void*;
struct TQmRadeSession;

// The library's session status, 32 bytes, filled by qm_rade_get_status.
struct TQmRadeStatus
{
    std::int32_t sync;
    float snr_db;
    float freq_offset_hz;
    std::int32_t speech_rate_hz;
    std::int32_t modem_rate_hz;
    std::int32_t n_speech_16k;
    std::int32_t n_modem_tx;
    std::int32_t n_modem_eoo;
};
static_assert(sizeof(TQmRadeStatus) == 32);
static_assert(offsetof(TQmRadeStatus, sync) == 0);
static_assert(offsetof(TQmRadeStatus, snr_db) == 4);
static_assert(offsetof(TQmRadeStatus, freq_offset_hz) == 8);
static_assert(offsetof(TQmRadeStatus, speech_rate_hz) == 12);
static_assert(offsetof(TQmRadeStatus, modem_rate_hz) == 16);
static_assert(offsetof(TQmRadeStatus, n_speech_16k) == 20);
static_assert(offsetof(TQmRadeStatus, n_modem_tx) == 24);
static_assert(offsetof(TQmRadeStatus, n_modem_eoo) == 28);

// codec2 1.2's modem statistics record (freedv_get_version 15), 139856 bytes.
// 1.0.5's (version 14) is 74576 bytes with foff at 65296; it is always read into
// a zeroed record of this size, so either fits.
struct TFreeDvModemStats
{
    std::int32_t Nc;
    float snr_est;
    float rx_symbols[130560 / sizeof(float)];
    std::int32_t nr;
    std::int32_t sync;
    float foff;
    float rx_timing;
    float clock_offset;
    float sync_metric;
    std::int32_t pre;
    std::int32_t post;
    std::int32_t uw_fails;
    float rx_eye[5120 / sizeof(float)];
    std::int32_t neyetr;
    std::int32_t neyesamp;
    float f_est[4];
    float fft_buf[1024];
    void* fft_cfg;
};
static_assert(offsetof(TFreeDvModemStats, rx_symbols) == 8);
static_assert(offsetof(TFreeDvModemStats, nr) == 130568);
static_assert(offsetof(TFreeDvModemStats, sync) == 130572);
static_assert(offsetof(TFreeDvModemStats, foff) == 130576);
static_assert(offsetof(TFreeDvModemStats, rx_timing) == 130580);
static_assert(offsetof(TFreeDvModemStats, clock_offset) == 130584);
static_assert(offsetof(TFreeDvModemStats, sync_metric) == 130588);
static_assert(offsetof(TFreeDvModemStats, pre) == 130592);
static_assert(offsetof(TFreeDvModemStats, post) == 130596);
static_assert(offsetof(TFreeDvModemStats, uw_fails) == 130600);
static_assert(offsetof(TFreeDvModemStats, rx_eye) == 130604);
static_assert(offsetof(TFreeDvModemStats, neyetr) == 135724);
static_assert(offsetof(TFreeDvModemStats, neyesamp) == 135728);
static_assert(offsetof(TFreeDvModemStats, f_est) == 135732);
static_assert(offsetof(TFreeDvModemStats, fft_buf) == 135748);
static_assert(offsetof(TFreeDvModemStats, fft_cfg) == 139848);
static_assert(sizeof(TFreeDvModemStats) == 139856);
// rx_symbols holds rows of this many complex values (I, Q) in 1.2's layout.
inline constexpr int kStatsSymbolRowStride = 51;
static_assert(sizeof(TFreeDvModemStats::rx_symbols) == 320 * kStatsSymbolRowStride * 2 * sizeof(float));

// The fields a caller reads from the statistics, taken at the loaded version's offsets.
struct TFreeDvStatsReading
{
    std::int32_t Nc = 0;
    float SnrEst = 0.0f;
    std::int32_t Sync = 0;
    float Foff = 0.0f;
    float RxTiming = 0.0f;
    float ClockOffset = 0.0f;
};

// The frame sizes of an opened voice mode, in samples.
struct TFreeDvVoiceSizes
{
    int SpeechSamples = 0;
    int MaxSpeechSamples = 0;
    int NomModemSamples = 0;
    int MaxModemSamples = 0;
};

extern "C" {
// Callbacks handed to codec2.
typedef void (*TFreeDvCallbackRx)(void* AState, char AChar);
typedef char (*TFreeDvCallbackTx)(void* AState);
typedef void (*TFreeDvReliableTextRxCallback)(TReliableTextHandle AObject, const char* AText, int ALength,
                                              void* AState);

// codec2 entry points.
typedef TFreeDvHandle (*TFnFreeDvOpen)(int AMode);
typedef void (*TFnFreeDvClose)(TFreeDvHandle);
typedef void (*TFnFreeDvTx)(TFreeDvHandle, std::int16_t* AModOut, std::int16_t* ASpeechIn);
typedef void (*TFnFreeDvRawDataTx)(TFreeDvHandle, std::int16_t* AModOut, std::uint8_t* APackedPayloadBits);
typedef int (*TFnFreeDvRawDataAmbleTx)(TFreeDvHandle, std::int16_t* AModOut);
typedef int (*TFnFreeDvNin)(TFreeDvHandle);
typedef int (*TFnFreeDvRx)(TFreeDvHandle, std::int16_t* ASpeechOut, std::int16_t* ADemodIn);
typedef int (*TFnFreeDvRawDataRx)(TFreeDvHandle, std::uint8_t* APackedPayloadBits, std::int16_t* ADemodIn);
typedef std::uint16_t (*TFnFreeDvGenCrc16)(std::uint8_t* ABytes, int ANBytes);
typedef void (*TFnFreeDvSetCallbackTxt)(TFreeDvHandle, TFreeDvCallbackRx, TFreeDvCallbackTx, void* AState);
typedef void (*TFnFreeDvSetBool)(TFreeDvHandle, bool);
typedef void (*TFnFreeDvSetFloat)(TFreeDvHandle, float);
typedef void (*TFnFreeDvSetInt)(TFreeDvHandle, int);
typedef int (*TFnFreeDvGetVoidInt)();
typedef void (*TFnFreeDvGetModemStats)(TFreeDvHandle, int* ASync, float* ASnrEst);
typedef void (*TFnFreeDvGetExtendedStats)(TFreeDvHandle, TFreeDvModemStats* AStats);
typedef int (*TFnFreeDvGetInt)(TFreeDvHandle);
typedef TReliableTextHandle (*TFnReliableTextCreate)();
typedef void (*TFnReliableTextDestroy)(TReliableTextHandle);
typedef void (*TFnReliableTextSetString)(TReliableTextHandle, const char* AText, int ALength);
typedef void (*TFnReliableTextUseWithFreeDv)(TReliableTextHandle, TFreeDvHandle, TFreeDvReliableTextRxCallback,
                                             void* AState);
typedef void (*TFnReliableTextUnlink)(TReliableTextHandle);

// RADE session entry points.
typedef std::int32_t (*TFnQmRadeGetVersion)();
typedef TQmRadeSession* (*TFnQmRadeCreate)(std::int32_t AFlags);
typedef void (*TFnQmRadeDestroy)(TQmRadeSession*);
typedef std::int32_t (*TFnQmRadeSetTxCallsign)(TQmRadeSession*, const char* ACallsign);
typedef void (*TFnQmRadeReset)(TQmRadeSession*);
typedef std::int32_t (*TFnQmRadeTxPushSpeech)(TQmRadeSession*, const std::int16_t* ASpeech16k, std::int32_t ANSpeech,
                                              std::int16_t* AModem8kOut, std::int32_t AMaxModemOut);
typedef std::int32_t (*TFnQmRadeTxFinishOver)(TQmRadeSession*, std::int16_t* AModem8kOut, std::int32_t AMaxModemOut);
typedef std::int32_t (*TFnQmRadeRxPushModem)(TQmRadeSession*, const std::int16_t* AModem8kIn, std::int32_t ANModemIn,
                                             std::int16_t* ASpeech16kOut, std::int32_t AMaxSpeechOut,
                                             char* AEooCallOut, std::int32_t AMaxCallOut);
typedef void (*TFnQmRadeGetStatus)(TQmRadeSession*, TQmRadeStatus* AStatus);
typedef std::int32_t (*TFnQmRadeEncodeEoo)(const char* ACallsign, float* AEooFloatsOut, std::int32_t ANFloats);
typedef std::int32_t (*TFnQmRadeDecodeEoo)(const float* AEooFloatsIn, std::int32_t ANFloats, char* ACallOut,
                                           std::int32_t AMaxCallOut);
}

// The eight candidate paths of AFileName, in search order; a place that cannot be
// formed (no custom folder, no folder that many levels up, and the places that
// have no counterpart here: the vendor subfolders and the working folder) is an
// empty text. AProgramDir is the program's folder, with or without a trailing '/'.
std::vector<std::string> BuildLibrarySearchPaths(const std::string& AFileName, const std::string& ACustomDir,
                                                 const std::string& AProgramDir);
// The same for the running program's folder.
std::vector<std::string> BuildLibrarySearchPaths(const std::string& AFileName, const std::string& ACustomDir);

// Entry points of codec2: field, exported name, type, need (R required, W raw data,
// O optional), in this order.
#define QH_CODEC2_ENTRY_POINTS(X)                                                        \
    X(Open, "freedv_open", TFnFreeDvOpen, R)                                             \
    X(Close, "freedv_close", TFnFreeDvClose, R)                                          \
    X(Tx, "freedv_tx", TFnFreeDvTx, R)                                                   \
    X(RawDataTx, "freedv_rawdatatx", TFnFreeDvRawDataTx, W)                              \
    X(RawDataPreambleTx, "freedv_rawdatapreambletx", TFnFreeDvRawDataAmbleTx, W)         \
    X(RawDataPostambleTx, "freedv_rawdatapostambletx", TFnFreeDvRawDataAmbleTx, W)       \
    X(Nin, "freedv_nin", TFnFreeDvNin, R)                                                \
    X(Rx, "freedv_rx", TFnFreeDvRx, R)                                                   \
    X(RawDataRx, "freedv_rawdatarx", TFnFreeDvRawDataRx, W)                              \
    X(GenCrc16, "freedv_gen_crc16", TFnFreeDvGenCrc16, W)                                \
    X(SetCallbackTxt, "freedv_set_callback_txt", TFnFreeDvSetCallbackTxt, O)             \
    X(SetSquelchEn, "freedv_set_squelch_en", TFnFreeDvSetBool, O)                        \
    X(SetSnrSquelchThresh, "freedv_set_snr_squelch_thresh", TFnFreeDvSetFloat, O)        \
    X(SetClip, "freedv_set_clip", TFnFreeDvSetBool, O)                                   \
    X(SetTxBpf, "freedv_set_tx_bpf", TFnFreeDvSetInt, O)                                 \
    X(SetTxAmp, "freedv_set_tx_amp", TFnFreeDvSetFloat, O)                               \
    X(SetSync, "freedv_set_sync", TFnFreeDvSetInt, O)                                    \
    X(SetEq, "freedv_set_eq", TFnFreeDvSetBool, O)                                       \
    X(SetFramesPerBurst, "freedv_set_frames_per_burst", TFnFreeDvSetInt, O)              \
    X(GetVersion, "freedv_get_version", TFnFreeDvGetVoidInt, O)                          \
    X(GetModemStats, "freedv_get_modem_stats", TFnFreeDvGetModemStats, R)                \
    X(GetExtendedStats, "freedv_get_modem_extended_stats", TFnFreeDvGetExtendedStats, O) \
    X(GetSpeechSampleRate, "freedv_get_speech_sample_rate", TFnFreeDvGetInt, O)          \
    X(GetNSpeechSamples, "freedv_get_n_speech_samples", TFnFreeDvGetInt, R)              \
    X(GetNMaxSpeechSamples, "freedv_get_n_max_speech_samples", TFnFreeDvGetInt, O)       \
    X(GetModemSampleRate, "freedv_get_modem_sample_rate", TFnFreeDvGetInt, O)            \
    X(GetNMaxModemSamples, "freedv_get_n_max_modem_samples", TFnFreeDvGetInt, O)         \
    X(GetNNomModemSamples, "freedv_get_n_nom_modem_samples", TFnFreeDvGetInt, R)         \
    X(GetNTxModemSamples, "freedv_get_n_tx_modem_samples", TFnFreeDvGetInt, O)           \
    X(GetNTxPreambleModemSamples, "freedv_get_n_tx_preamble_modem_samples", TFnFreeDvGetInt, O)   \
    X(GetNTxPostambleModemSamples, "freedv_get_n_tx_postamble_modem_samples", TFnFreeDvGetInt, O) \
    X(GetBitsPerModemFrame, "freedv_get_bits_per_modem_frame", TFnFreeDvGetInt, W)       \
    X(GetRxStatus, "freedv_get_rx_status", TFnFreeDvGetInt, O)                           \
    X(GetSync, "freedv_get_sync", TFnFreeDvGetInt, O)                                    \
    X(ReliableTextCreate, "reliable_text_create", TFnReliableTextCreate, O)              \
    X(ReliableTextDestroy, "reliable_text_destroy", TFnReliableTextDestroy, O)           \
    X(ReliableTextSetString, "reliable_text_set_string", TFnReliableTextSetString, O)    \
    X(ReliableTextUseWithFreeDv, "reliable_text_use_with_freedv", TFnReliableTextUseWithFreeDv, O) \
    X(ReliableTextUnlink, "reliable_text_unlink_from_freedv", TFnReliableTextUnlink, O)

#define QH_RADE_ENTRY_POINTS(X)                                                     \
    X(GetVersion, "qm_rade_get_version", TFnQmRadeGetVersion, O)                    \
    X(CreateSession, "qm_rade_create", TFnQmRadeCreate, R)                          \
    X(DestroySession, "qm_rade_destroy", TFnQmRadeDestroy, R)                       \
    X(SetTxCallsign, "qm_rade_set_tx_callsign", TFnQmRadeSetTxCallsign, R)          \
    X(TxReset, "qm_rade_tx_reset", TFnQmRadeReset, O)                               \
    X(TxPushSpeech, "qm_rade_tx_push_speech", TFnQmRadeTxPushSpeech, R)             \
    X(TxFinishOver, "qm_rade_tx_finish_over", TFnQmRadeTxFinishOver, R)             \
    X(RxReset, "qm_rade_rx_reset", TFnQmRadeReset, O)                               \
    X(RxPushModem, "qm_rade_rx_push_modem", TFnQmRadeRxPushModem, R)                \
    X(GetStatus, "qm_rade_get_status", TFnQmRadeGetStatus, R)                       \
    X(EncodeEooCallsign, "qm_rade_encode_eoo_callsign", TFnQmRadeEncodeEoo, O)      \
    X(DecodeEooCallsign, "qm_rade_decode_eoo_callsign", TFnQmRadeDecodeEoo, O)

#define QH_FREEDV_ENTRY_FIELD(field, name, type, need) type field = nullptr;

class TCodec2ApiLibrary
{
public:
    // AProgramDir: the folder searched as the program's (empty: the running program's).
    explicit TCodec2ApiLibrary(std::string ACustomSearchDir = {}, std::string AProgramDir = {});
    ~TCodec2ApiLibrary();
    TCodec2ApiLibrary(const TCodec2ApiLibrary&) = delete;
    TCodec2ApiLibrary& operator=(const TCodec2ApiLibrary&) = delete;

    // True when the library is (or already was) loaded with every required entry
    // point; AMessage always says what happened. A failure leaves it unloaded, so
    // the next call searches again.
    bool TryLoad(std::string& AMessage);
    void Unload() noexcept;
    bool IsLoaded() const { return FLib.IsOpen(); }
    // Loaded, with every entry point of the raw-data modes.
    bool HasRawDataSupport() const;
    const std::string& LoadedPath() const { return FLib.Path(); }
    const std::string& CustomSearchDir() const { return FCustomSearchDir; }
    void SetCustomSearchDir(const std::string& ADir) { FCustomSearchDir = ADir; }
    // False: the system's copy (the bare soname) is not tried, as on a machine
    // without codec2; for tests of what a missing library does.
    void SetSystemSearch(bool AOn) { FSystemSearch = AOn; }

    // freedv_get_version of the loaded library (0: unloaded or not exported).
    int Version() const { return FVersion; }
    // Whether extended statistics can be read: the version's layout is known.
    bool HasKnownStatsLayout() const;
    // Extended statistics of AHandle at the loaded version's offsets, read into a
    // zeroed record. False (and nothing called) when unloaded, without the entry
    // point, with an unknown layout or a null handle.
    bool ReadExtendedStats(TFreeDvHandle AHandle, TFreeDvStatsReading& AOut) const;
    // The whole record the last ReadExtendedStats that returned true filled, when the
    // loaded library lays it out as 1.2 does; null otherwise. Valid until the next read.
    const TFreeDvModemStats* LastExtendedStatsRecord() const;
    // The frame sizes of an opened voice mode. A library without the maximum-size
    // entry points is refused (false, AWhy says why): receive buffers sized by the
    // nominal count would be overrun when the modem asks for more.
    bool ReadVoiceSizes(TFreeDvHandle AHandle, TFreeDvVoiceSizes& AOut, std::string& AWhy) const;

    QH_CODEC2_ENTRY_POINTS(QH_FREEDV_ENTRY_FIELD)

private:
    void BindAll();
    void ClearAll() noexcept;
    bool HasRequired() const;

    Base::Library::TSharedLibrary FLib;
    std::string FCustomSearchDir;
    std::string FProgramDir;
    bool FSystemSearch = true;
    int FVersion = 0;
    mutable std::unique_ptr<TFreeDvModemStats> FStats;
    mutable bool FStatsFilled = false;
};

class TRadeApiLibrary
{
public:
    explicit TRadeApiLibrary(std::string ACustomSearchDir = {}, std::string AProgramDir = {});
    ~TRadeApiLibrary();
    TRadeApiLibrary(const TRadeApiLibrary&) = delete;
    TRadeApiLibrary& operator=(const TRadeApiLibrary&) = delete;

    bool TryLoad(std::string& AMessage);
    void Unload() noexcept;
    bool IsLoaded() const { return FLib.IsOpen(); }
    const std::string& LoadedPath() const { return FLib.Path(); }
    const std::string& CustomSearchDir() const { return FCustomSearchDir; }
    void SetCustomSearchDir(const std::string& ADir) { FCustomSearchDir = ADir; }

    QH_RADE_ENTRY_POINTS(QH_FREEDV_ENTRY_FIELD)

private:
    void BindAll();
    void ClearAll() noexcept;
    bool HasRequired() const;

    Base::Library::TSharedLibrary FLib;
    std::string FCustomSearchDir;
    std::string FProgramDir;
};

#undef QH_FREEDV_ENTRY_FIELD

// Every call of the voice modem into the RADE library goes through here. The
// library stops the process on a broken precondition, and the process is the
// program, so each call is checked first: an unloaded library, a null session,
// null or short buffers, negative counts and capacities below what the call
// writes are refused with false and never reach the library. ASizes is the
// session's status read once after it was created (ReadStatus).
class TRadeCallGuard
{
public:
    explicit TRadeCallGuard(const TRadeApiLibrary& AApi) : FApi(AApi) {}

    // Null when unloaded or when the library could not create one.
    TQmRadeSession* Create(std::int32_t AFlags) const;
    // Destroys and clears ASession; false for a null one.
    bool Destroy(TQmRadeSession*& ASession) const;
    bool ReadStatus(TQmRadeSession* ASession, TQmRadeStatus& AOut) const;
    // True when the library kept the callsign for the end-of-over frame.
    bool SetTxCallsign(TQmRadeSession* ASession, const std::string& ACallsign) const;
    // False (nothing done) when the library has no reset: the caller goes on without it.
    bool TxReset(TQmRadeSession* ASession) const;
    bool RxReset(TQmRadeSession* ASession) const;
    // ACount samples of ASpeech in, at most ACapacity into AModemOut (at least one
    // modem frame). AWritten: the samples written.
    bool TxPushSpeech(TQmRadeSession* ASession, const TQmRadeStatus& ASizes, std::span<const std::int16_t> ASpeech,
                      int ACount, std::span<std::int16_t> AModemOut, int ACapacity, int& AWritten) const;
    // The rest of the over: ACapacity at least one modem frame and the end-of-over frame.
    bool TxFinishOver(TQmRadeSession* ASession, const TQmRadeStatus& ASizes, std::span<std::int16_t> AModemOut,
                      int ACapacity, int& AWritten) const;
    // ACapacity at least the speech of one modem frame. ACallOut may be empty with
    // ACallCapacity 0 (no callsign wanted).
    bool RxPushModem(TQmRadeSession* ASession, const TQmRadeStatus& ASizes, std::span<const std::int16_t> AModem,
                     int ACount, std::span<std::int16_t> ASpeechOut, int ACapacity, std::span<char> ACallOut,
                     int ACallCapacity, int& AWritten) const;

    // What each call needs of its output, from the session's sizes (0: sizes not usable).
    static int MinTxPushCapacity(const TQmRadeStatus& ASizes);
    static int MinTxFinishCapacity(const TQmRadeStatus& ASizes);
    static int MinRxPushCapacity(const TQmRadeStatus& ASizes);

private:
    const TRadeApiLibrary& FApi;
};

} // namespace Api::FreeDV
