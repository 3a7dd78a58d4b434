// A stand-in for the SDRplay API v3 library, over our own record declarations:
// the fifteen sdrplay_api_* entry points with behaviour a test scripts through the
// fakesdrplay_* functions below. It lists scripted devices, returns a scripted
// error code per call, has an error-string table and a version, and between Init
// and Uninit runs a stream thread that calls the registered stream callback with
// 16-bit I/Q arrays of a known tone (paced to the sample rate, or on demand) and
// an event thread that raises the gain-change and overload events a test asks
// for. Every call goes to a log, one line each; Update and Init also log the
// parameter fields at that moment.
//
// Variants leave out one entry point each: FAKE_SDRPLAY_NO_UPDATE,
// FAKE_SDRPLAY_NO_API_VERSION, FAKE_SDRPLAY_NO_ERROR_STRING, FAKE_SDRPLAY_NO_LOCK.
#include "Api.SDRPlay.Records.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#define FAKESDRPLAY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TFakeRsp
{
    sdrplay_api_DeviceT Record{};
    sdrplay_api_DevParamsT Dev{};
    sdrplay_api_RxChannelParamsT ChanA{};
    sdrplay_api_RxChannelParamsT ChanB{};
    sdrplay_api_DeviceParamsT Params{};
    bool Selected = false;
};

struct TEvent
{
    int Id = 0;
    int Tuner = 1;
    double Gain = 0;
    int ChangeType = 0;
};

struct TSpecialBlock
{
    int Kind = 0; // 0 tone, 1 null xi, 2 null xq, 3 zero samples
    int Samples = 0;
    bool Reset = false;
    double ToneHz = 0;
};

std::mutex GLock;
std::condition_variable GCond;
std::string GLog;
std::deque<TFakeRsp> GDevices; // deque: records keep their addresses
std::map<std::string, int> GErrors;
std::map<int, std::string> GErrorTexts;
float GVersion = 3.15f;
bool GParamsMissing = false;
double GToneOffsetHz = 100000;
double GToneAmplitude = 0.5;
int GBlockSamples = 1344;
bool GPaced = true;
bool GManual = false;
bool GBenchmark = false;
double GStreamRateHz = 2000000;
std::deque<TSpecialBlock> GBlocksWanted;
std::deque<TEvent> GEvents;
long GBlocksDelivered = 0;
long GEventsDelivered = 0;
bool GResetNext = false;
bool GRunning = false;
TFakeRsp* GStreaming = nullptr;
sdrplay_api_CallbackFnsT GCallbacks{};
void* GContext = nullptr;
std::thread GStreamThread;
std::thread GEventThread;
std::atomic<long long> GCallbackCpuNs{0};
std::atomic<long long> GCallbackSamples{0};

void LogLocked(const std::string& ALine)
{
    GLog += ALine;
    GLog += '\n';
}

void Log(const std::string& ALine)
{
    std::lock_guard lock(GLock);
    LogLocked(ALine);
}

// A scripted error for the call, else success.
int ErrorFor(const char* ACall)
{
    std::lock_guard lock(GLock);
    const auto it = GErrors.find(ACall);
    return it == GErrors.end() ? 0 : it->second;
}

TFakeRsp* ByHandle(sdrplay_api_DeviceHandleT AHandle)
{
    for (TFakeRsp& d : GDevices)
        if (static_cast<void*>(&d) == AHandle)
            return &d;
    return nullptr;
}

std::string Serial(const sdrplay_api_DeviceT* ADev)
{
    return ADev ? std::string(ADev->SerNo, strnlen(ADev->SerNo, sizeof ADev->SerNo)) : std::string("(null)");
}

std::string Fields(const TFakeRsp& AD)
{
    const sdrplay_api_DevParamsT& d = AD.Dev;
    const sdrplay_api_RxChannelParamsT& c = AD.ChanA;
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "fs=%.0f ppm=%g if=%d lo=%d bw=%d rf=%.0f dc=%d iq=%d dec=%d/%d lna=%d gr=%d agc=%d/%d "
                  "ant2=%d am2=%d duoam=%d dxant=%d bt1a=%d bt2=%d btduo=%d btdx=%d",
                  d.fsFreq.fsHz, d.ppm, c.tunerParams.ifType, c.tunerParams.loMode, c.tunerParams.bwType,
                  c.tunerParams.rfFreq.rfHz, c.ctrlParams.dcOffset.DCenable, c.ctrlParams.dcOffset.IQenable,
                  c.ctrlParams.decimation.enable, c.ctrlParams.decimation.decimationFactor,
                  c.tunerParams.gain.lnaState, c.tunerParams.gain.gainReductionDb, c.ctrlParams.agc.enable,
                  c.ctrlParams.agc.setPoint_dBfs, c.rsp2TunerParams.antennaSel, c.rsp2TunerParams.amPortSel,
                  c.rspDuoTunerParams.tuner1AmPortSel, d.rspDxParams.antennaSel, c.rsp1aTunerParams.biasTEnable,
                  c.rsp2TunerParams.biasTEnable, c.rspDuoTunerParams.biasTEnable, d.rspDxParams.biasTEnable);
    return buf;
}

// Values the engine must overwrite, so a field it forgets shows in the log.
void ScrambleParams(TFakeRsp& AD)
{
    AD.Dev = {};
    AD.ChanA = {};
    AD.ChanB = {};
    AD.Dev.fsFreq.fsHz = 6000000;
    AD.Dev.ppm = 7;
    AD.ChanA.tunerParams.ifType = 1620;
    AD.ChanA.tunerParams.loMode = 3;
    AD.ChanA.tunerParams.bwType = 1536;
    AD.ChanA.tunerParams.rfFreq.rfHz = 200000000;
    AD.ChanA.ctrlParams.decimation.enable = 1;
    AD.ChanA.ctrlParams.decimation.decimationFactor = 4;
    AD.ChanA.tunerParams.gain.lnaState = 77;
    AD.ChanA.tunerParams.gain.gainReductionDb = 77;
    AD.ChanA.ctrlParams.agc.enable = 9;
    AD.Params.devParams = &AD.Dev;
    AD.Params.rxChannelA = &AD.ChanA;
    AD.Params.rxChannelB = &AD.ChanB;
}

void StreamLoop()
{
    std::vector<short> xi, xq;
    double phase = 0;
    int filled = -1;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        TSpecialBlock b;
        sdrplay_api_StreamCallback_t cb;
        void* ctx;
        double rate;
        bool bench, paced;
        {
            std::unique_lock lock(GLock);
            if (GManual)
                GCond.wait(lock, [] { return !GRunning || !GBlocksWanted.empty(); });
            if (!GRunning)
                return;
            if (!GBlocksWanted.empty()) {
                b = GBlocksWanted.front();
                GBlocksWanted.pop_front();
            } else {
                b.Samples = GBlockSamples;
                b.ToneHz = GToneOffsetHz;
            }
            b.Reset = b.Reset || GResetNext;
            GResetNext = false;
            cb = GCallbacks.StreamACbFn;
            ctx = GContext;
            rate = GStreamRateHz > 0 ? GStreamRateHz : 2000000;
            bench = GBenchmark;
            paced = GPaced && !GManual;
        }
        const int n = b.Samples;
        xi.resize(std::size_t(std::max(n, 1)));
        xq.resize(std::size_t(std::max(n, 1)));
        const double step = 2 * M_PI * b.ToneHz / rate;
        // The benchmark's stream repeats its first block, so the thread's own work
        // stays out of the measured share.
        const bool again = bench && filled == n;
        filled = n;
        for (int k = 0; k < n && !again; ++k) {
            xi[std::size_t(k)] = short(std::lround(32767 * GToneAmplitude * std::cos(phase)));
            xq[std::size_t(k)] = short(std::lround(32767 * GToneAmplitude * std::sin(phase)));
            phase = std::fmod(phase + step, 2 * M_PI);
        }
        sdrplay_api_StreamCbParamsT params{};
        if (cb) {
            short* pi = b.Kind == 1 ? nullptr : xi.data();
            short* pq = b.Kind == 2 ? nullptr : xq.data();
            timespec t0{}, t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            cb(pi, pq, &params, b.Kind == 3 ? 0u : unsigned(n), b.Reset ? 1u : 0u, ctx);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            GCallbackCpuNs.fetch_add((t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec),
                                     std::memory_order_relaxed);
            GCallbackSamples.fetch_add(b.Kind == 3 ? 0 : n, std::memory_order_relaxed);
        }
        {
            std::lock_guard lock(GLock);
            ++GBlocksDelivered;
        }
        GCond.notify_all();
        if (paced) {
            next += std::chrono::nanoseconds(std::int64_t(1e9 * n / rate));
            std::this_thread::sleep_until(next);
        }
    }
}

void EventLoop()
{
    for (;;) {
        TEvent ev;
        sdrplay_api_EventCallback_t cb;
        void* ctx;
        {
            std::unique_lock lock(GLock);
            GCond.wait(lock, [] { return !GRunning || !GEvents.empty(); });
            if (!GRunning)
                return;
            ev = GEvents.front();
            GEvents.pop_front();
            cb = GCallbacks.EventCbFn;
            ctx = GContext;
        }
        sdrplay_api_EventParamsT params{};
        if (ev.Id == 0)
            params.gainParams.currGain = ev.Gain;
        else
            params.powerOverloadParams.powerOverloadChangeType = ev.ChangeType;
        if (cb)
            cb(ev.Id, ev.Tuner, &params, ctx);
        {
            std::lock_guard lock(GLock);
            ++GEventsDelivered;
        }
        GCond.notify_all();
    }
}

void StopThreads()
{
    {
        std::lock_guard lock(GLock);
        GRunning = false;
    }
    GCond.notify_all();
    if (GStreamThread.joinable())
        GStreamThread.join();
    if (GEventThread.joinable())
        GEventThread.join();
    std::lock_guard lock(GLock);
    GStreaming = nullptr;
}

} // namespace

// ---------------------------------------------------------------- script

FAKESDRPLAY_EXPORT void fakesdrplay_reset()
{
    StopThreads();
    std::lock_guard lock(GLock);
    GLog.clear();
    GDevices.clear();
    GErrors.clear();
    GErrorTexts.clear();
    GVersion = 3.15f;
    GParamsMissing = false;
    GToneOffsetHz = 100000;
    GToneAmplitude = 0.5;
    GBlockSamples = 1344;
    GPaced = true;
    GManual = false;
    GBenchmark = false;
    GBlocksWanted.clear();
    GEvents.clear();
    GBlocksDelivered = 0;
    GEventsDelivered = 0;
    GResetNext = false;
    GCallbackCpuNs = 0;
    GCallbackSamples = 0;
}

// ASerial is copied as 64 raw bytes (it may hold unprintable bytes); null: empty.
FAKESDRPLAY_EXPORT void fakesdrplay_add_device(const char* ASerial, int AHwVer)
{
    std::lock_guard lock(GLock);
    TFakeRsp& d = GDevices.emplace_back();
    // All 64 bytes may be used: the API does not promise a terminating zero.
    if (ASerial)
        std::memcpy(d.Record.SerNo, ASerial, std::min(std::strlen(ASerial), sizeof d.Record.SerNo));
    d.Record.hwVer = static_cast<unsigned char>(AHwVer);
    d.Record.tuner = 0;
    d.Record.rspDuoMode = 0;
    d.Record.dev = &d;
    ScrambleParams(d);
}

// The error code the named call returns from now on (the name without the prefix).
FAKESDRPLAY_EXPORT void fakesdrplay_set_error(const char* ACall, int ACode)
{
    std::lock_guard lock(GLock);
    GErrors[ACall] = ACode;
}

FAKESDRPLAY_EXPORT void fakesdrplay_set_error_text(int ACode, const char* AText)
{
    std::lock_guard lock(GLock);
    GErrorTexts[ACode] = AText ? AText : "";
}

FAKESDRPLAY_EXPORT void fakesdrplay_set_version(float AVersion)
{
    std::lock_guard lock(GLock);
    GVersion = AVersion;
}

// GetDeviceParams succeeds but hands out no channel A record.
FAKESDRPLAY_EXPORT void fakesdrplay_set_params_missing(int AOn)
{
    std::lock_guard lock(GLock);
    GParamsMissing = AOn != 0;
}

FAKESDRPLAY_EXPORT void fakesdrplay_set_tone(double AOffsetHz, double AAmplitude)
{
    std::lock_guard lock(GLock);
    GToneOffsetHz = AOffsetHz;
    GToneAmplitude = AAmplitude;
}

FAKESDRPLAY_EXPORT void fakesdrplay_set_block_samples(int ASamples)
{
    std::lock_guard lock(GLock);
    GBlockSamples = ASamples;
}

// Manual: the stream thread delivers only the blocks fakesdrplay_deliver asks for.
FAKESDRPLAY_EXPORT void fakesdrplay_set_manual(int AOn)
{
    {
        std::lock_guard lock(GLock);
        GManual = AOn != 0;
    }
    GCond.notify_all();
}

// Paced to the sample rate with no other work between blocks (the benchmark's stream).
FAKESDRPLAY_EXPORT void fakesdrplay_set_benchmark(int AOn)
{
    std::lock_guard lock(GLock);
    GBenchmark = AOn != 0;
}

// Queues one block (AKind: 0 tone, 1 null xi, 2 null xq, 3 zero samples) and
// waits until the stream thread has handed it over; false when nothing streams.
FAKESDRPLAY_EXPORT int fakesdrplay_deliver(int AKind, int ASamples, double AToneHz, int AReset)
{
    std::unique_lock lock(GLock);
    if (!GRunning)
        return 0;
    const long want = GBlocksDelivered + long(GBlocksWanted.size()) + 1;
    GBlocksWanted.push_back({AKind, ASamples, AReset != 0, AToneHz});
    GCond.notify_all();
    return GCond.wait_for(lock, std::chrono::seconds(10), [want] { return GBlocksDelivered >= want || !GRunning; })
               ? 1
               : 0;
}

// The next paced block carries the reset flag.
FAKESDRPLAY_EXPORT void fakesdrplay_request_reset()
{
    std::lock_guard lock(GLock);
    GResetNext = true;
}

// Raises an event on the event thread and waits until its callback has returned.
FAKESDRPLAY_EXPORT int fakesdrplay_raise_event(int AId, int ATuner, double AGain, int AChangeType)
{
    std::unique_lock lock(GLock);
    if (!GRunning)
        return 0;
    const long want = GEventsDelivered + long(GEvents.size()) + 1;
    GEvents.push_back({AId, ATuner, AGain, AChangeType});
    GCond.notify_all();
    return GCond.wait_for(lock, std::chrono::seconds(10), [want] { return GEventsDelivered >= want || !GRunning; })
               ? 1
               : 0;
}

// CPU time the stream callback took on the stream thread, and the samples it was
// handed, since the last reset.
FAKESDRPLAY_EXPORT long long fakesdrplay_callback_cpu_ns()
{
    return GCallbackCpuNs.load(std::memory_order_relaxed);
}

FAKESDRPLAY_EXPORT long long fakesdrplay_callback_samples()
{
    return GCallbackSamples.load(std::memory_order_relaxed);
}

FAKESDRPLAY_EXPORT long fakesdrplay_blocks_delivered()
{
    std::lock_guard lock(GLock);
    return GBlocksDelivered;
}

FAKESDRPLAY_EXPORT int fakesdrplay_streaming()
{
    std::lock_guard lock(GLock);
    return GRunning ? 1 : 0;
}

FAKESDRPLAY_EXPORT std::size_t fakesdrplay_log_copy(char* ABuf, std::size_t ASize)
{
    std::lock_guard lock(GLock);
    if (ABuf && ASize > 0) {
        const std::size_t n = std::min(ASize - 1, GLog.size());
        std::memcpy(ABuf, GLog.data(), n);
        ABuf[n] = 0;
    }
    return GLog.size();
}

FAKESDRPLAY_EXPORT void fakesdrplay_log_clear()
{
    std::lock_guard lock(GLock);
    GLog.clear();
}

// ---------------------------------------------------------------- the API

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_Open(void)
{
    Log("Open");
    return ErrorFor("Open");
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_Close(void)
{
    Log("Close");
    return ErrorFor("Close");
}

#ifndef FAKE_SDRPLAY_NO_API_VERSION
FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_ApiVersion(float* apiVer)
{
    Log("ApiVersion");
    const int e = ErrorFor("ApiVersion");
    if (e == 0 && apiVer) {
        std::lock_guard lock(GLock);
        *apiVer = GVersion;
    }
    return e;
}
#endif

#ifndef FAKE_SDRPLAY_NO_LOCK
FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_LockDeviceApi(void)
{
    Log("LockDeviceApi");
    return ErrorFor("LockDeviceApi");
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_UnlockDeviceApi(void)
{
    Log("UnlockDeviceApi");
    return ErrorFor("UnlockDeviceApi");
}
#endif

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_GetDevices(sdrplay_api_DeviceT* devices, unsigned int* numDevs,
                                                         unsigned int maxDevs)
{
    const int e = ErrorFor("GetDevices");
    std::lock_guard lock(GLock);
    LogLocked("GetDevices max=" + std::to_string(maxDevs));
    if (e != 0)
        return e;
    unsigned int n = 0;
    for (const TFakeRsp& d : GDevices) {
        if (n >= maxDevs)
            break;
        if (devices)
            devices[n] = d.Record;
        ++n;
    }
    if (numDevs)
        *numDevs = n;
    return 0;
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_SelectDevice(sdrplay_api_DeviceT* device)
{
    const int e = ErrorFor("SelectDevice");
    std::lock_guard lock(GLock);
    LogLocked("SelectDevice " + Serial(device) + " tuner=" + std::to_string(device ? device->tuner : -1) +
              " duo=" + std::to_string(device ? device->rspDuoMode : -1));
    if (e != 0)
        return e;
    TFakeRsp* d = device ? ByHandle(device->dev) : nullptr;
    if (!d)
        return 2;
    d->Selected = true;
    ScrambleParams(*d);
    return 0;
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_ReleaseDevice(sdrplay_api_DeviceT* device)
{
    const int e = ErrorFor("ReleaseDevice");
    std::lock_guard lock(GLock);
    LogLocked("ReleaseDevice " + Serial(device));
    if (TFakeRsp* d = device ? ByHandle(device->dev) : nullptr)
        d->Selected = false;
    return e;
}

#ifndef FAKE_SDRPLAY_NO_ERROR_STRING
FAKESDRPLAY_EXPORT const char* sdrplay_api_GetErrorString(sdrplay_api_ErrT err)
{
    std::lock_guard lock(GLock);
    const auto it = GErrorTexts.find(err);
    // The table's strings live until the next reset, as the library's do.
    return it == GErrorTexts.end() ? nullptr : it->second.c_str();
}
#endif

FAKESDRPLAY_EXPORT sdrplay_api_ErrorInfoT* sdrplay_api_GetLastError(sdrplay_api_DeviceT*)
{
    Log("GetLastError");
    return nullptr;
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_DebugEnable(sdrplay_api_DeviceHandleT, int)
{
    Log("DebugEnable");
    return 0;
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_GetDeviceParams(sdrplay_api_DeviceHandleT dev,
                                                              sdrplay_api_DeviceParamsT** deviceParams)
{
    const int e = ErrorFor("GetDeviceParams");
    std::lock_guard lock(GLock);
    LogLocked("GetDeviceParams");
    if (e != 0)
        return e;
    TFakeRsp* d = ByHandle(dev);
    if (!d || !deviceParams)
        return 2;
    d->Params.rxChannelA = GParamsMissing ? nullptr : &d->ChanA;
    *deviceParams = &d->Params;
    return 0;
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_Init(sdrplay_api_DeviceHandleT dev, sdrplay_api_CallbackFnsT* callbackFns,
                                                   void* cbContext)
{
    const int e = ErrorFor("Init");
    std::lock_guard lock(GLock);
    TFakeRsp* d = ByHandle(dev);
    LogLocked("Init " + (d ? Fields(*d) : std::string("(no device)")));
    if (e != 0)
        return e;
    if (!d || !callbackFns || GRunning)
        return 2;
    GCallbacks = *callbackFns;
    GContext = cbContext;
    GStreaming = d;
    GStreamRateHz = d->Dev.fsFreq.fsHz;
    GRunning = true;
    GStreamThread = std::thread(StreamLoop);
    GEventThread = std::thread(EventLoop);
    return 0;
}

FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_Uninit(sdrplay_api_DeviceHandleT dev)
{
    const int e = ErrorFor("Uninit");
    {
        std::lock_guard lock(GLock);
        LogLocked(std::string("Uninit") + (ByHandle(dev) ? "" : " (no device)"));
    }
    // The callbacks have all returned when Uninit does, as the engine relies on.
    StopThreads();
    return e;
}

#ifndef FAKE_SDRPLAY_NO_UPDATE
FAKESDRPLAY_EXPORT sdrplay_api_ErrT sdrplay_api_Update(sdrplay_api_DeviceHandleT dev, int tuner, int reasonForUpdate,
                                                     int reasonForUpdateExt1)
{
    const int e = ErrorFor("Update");
    std::lock_guard lock(GLock);
    TFakeRsp* d = ByHandle(dev);
    char head[96];
    std::snprintf(head, sizeof head, "Update tuner=%d reason=0x%x ext=0x%x ", tuner, unsigned(reasonForUpdate),
                  unsigned(reasonForUpdateExt1));
    LogLocked(head + (d ? Fields(*d) : std::string("(no device)")));
    if (d && (reasonForUpdate & 0x1))
        GStreamRateHz = d->Dev.fsFreq.fsHz;
    return e;
}
#endif
