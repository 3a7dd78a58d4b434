#pragma once
// What the stand-in receiver libraries share: the call log (one line per library
// call, its name and arguments), the script a test sets through the fakesdr_*
// exports (devices, sample-rate lists, the tone, pacing, stalls, a start that
// fails) and the streaming thread that calls the library's callback with a tone,
// as the real libraries do from a thread of their own. Included by exactly one
// source file of each stand-in, so each library has its own state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKESDR_EXPORT extern "C" __attribute__((visibility("default")))

namespace FakeSdr {

struct TScript
{
    std::mutex Lock;
    std::string Log;
    std::vector<std::string> Serials;
    std::vector<std::uint32_t> Rates;
    bool RatesFail = false;
    bool StartFails = false;
    bool ListOpenFails = false;
    int ForcedSampleType = -1;
    int BlockPairs = 0; // 0: the library's own default
    double ToneOffsetHz = 10000;
    double SampleRate = 0;
    bool Paced = true;
    std::atomic<bool> Stall{false};
    std::atomic<long> Blocks{0};
    // The buffer of the block being delivered, for the tests of handing it on.
    std::atomic<const void*> LastBuffer{nullptr};
};

inline TScript GScript;

inline void Log(const std::string& ALine)
{
    std::lock_guard lock(GScript.Lock);
    GScript.Log += ALine;
    GScript.Log += '\n';
}

// The scripted serials read as hexadecimal (Airspy libraries).
inline std::vector<std::uint64_t> HexSerials()
{
    std::lock_guard lock(GScript.Lock);
    std::vector<std::uint64_t> out;
    for (const std::string& s : GScript.Serials)
        out.push_back(std::strtoull(s.c_str(), nullptr, 16));
    return out;
}

inline std::string Hex(std::uint64_t AValue)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, " %016llX", static_cast<unsigned long long>(AValue));
    return buf;
}

// The rate-list call of both Airspy libraries: length 0 asks for the count.
inline int CopyRates(std::uint32_t* ABuffer, std::uint32_t ALen)
{
    std::lock_guard lock(GScript.Lock);
    if (GScript.RatesFail || !ABuffer)
        return -1;
    if (ALen == 0)
        *ABuffer = std::uint32_t(GScript.Rates.size());
    else
        std::copy_n(GScript.Rates.begin(), std::min<std::size_t>(ALen, GScript.Rates.size()), ABuffer);
    return 0;
}

inline std::string Args(std::initializer_list<long long> AArgs)
{
    std::string s;
    for (long long a : AArgs)
        s += ' ' + std::to_string(a);
    return s;
}

// One streaming thread: ADeliver(pairs, phase, phase step) fills and hands over
// one block; the thread paces blocks at the sample rate unless told not to, and
// delivers nothing while the script stalls it.
class TStreamer
{
public:
    ~TStreamer() { Stop(); }

    void Start(std::function<void(int, double&, double)> ADeliver, int ADefaultPairs)
    {
        Stop();
        int pairs;
        double rate, offset;
        bool paced;
        {
            std::lock_guard lock(GScript.Lock);
            pairs = GScript.BlockPairs > 0 ? GScript.BlockPairs : ADefaultPairs;
            rate = GScript.SampleRate > 0 ? GScript.SampleRate : 1e6;
            offset = GScript.ToneOffsetHz;
            paced = GScript.Paced;
        }
        FStop = false;
        FRunning = true;
        FThread = std::thread([this, ADeliver, pairs, rate, offset, paced] {
            const double step = 2 * M_PI * offset / rate;
            double phase = 0;
            auto deadline = std::chrono::steady_clock::now();
            while (!FStop.load()) {
                if (GScript.Stall.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    deadline = std::chrono::steady_clock::now();
                    continue;
                }
                ADeliver(pairs, phase, step);
                ++GScript.Blocks;
                if (paced) {
                    deadline += std::chrono::nanoseconds(static_cast<long long>(1e9 * pairs / rate));
                    std::this_thread::sleep_until(deadline);
                }
            }
            FRunning = false;
        });
    }
    // Asks the thread to end without waiting for it.
    void RequestStop() { FStop = true; }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
            FThread.join();
    }
    bool Running() const { return FRunning.load(); }

private:
    std::thread FThread;
    std::atomic<bool> FStop{true};
    std::atomic<bool> FRunning{false};
};

inline TStreamer GStreamer;

} // namespace FakeSdr

// ---------------------------------------------------------------- the script

FAKESDR_EXPORT void fakesdr_reset()
{
    FakeSdr::GStreamer.Stop();
    auto& s = FakeSdr::GScript;
    std::lock_guard lock(s.Lock);
    s.Log.clear();
    s.Serials.clear();
    s.Rates.clear();
    s.RatesFail = s.StartFails = s.ListOpenFails = false;
    s.ForcedSampleType = -1;
    s.BlockPairs = 0;
    s.ToneOffsetHz = 10000;
    s.SampleRate = 0;
    s.Paced = true;
    s.Stall = false;
    s.Blocks = 0;
}

// A device by its serial text (hexadecimal for the Airspy libraries).
FAKESDR_EXPORT void fakesdr_add_device(const char* ASerial)
{
    std::lock_guard lock(FakeSdr::GScript.Lock);
    FakeSdr::GScript.Serials.emplace_back(ASerial ? ASerial : "");
}

FAKESDR_EXPORT void fakesdr_set_rates(const std::uint32_t* ARates, int ACount)
{
    std::lock_guard lock(FakeSdr::GScript.Lock);
    FakeSdr::GScript.Rates.assign(ARates, ARates + std::max(0, ACount));
}

FAKESDR_EXPORT void fakesdr_set_flags(int ARatesFail, int AStartFails, int AListOpenFails)
{
    std::lock_guard lock(FakeSdr::GScript.Lock);
    FakeSdr::GScript.RatesFail = ARatesFail != 0;
    FakeSdr::GScript.StartFails = AStartFails != 0;
    FakeSdr::GScript.ListOpenFails = AListOpenFails != 0;
}

// The sample type the Airspy stand-in delivers whatever was asked; −1: as asked.
FAKESDR_EXPORT void fakesdr_force_sample_type(int AType)
{
    std::lock_guard lock(FakeSdr::GScript.Lock);
    FakeSdr::GScript.ForcedSampleType = AType;
}

FAKESDR_EXPORT void fakesdr_set_stream(double AToneOffsetHz, int ABlockPairs, int APaced)
{
    std::lock_guard lock(FakeSdr::GScript.Lock);
    FakeSdr::GScript.ToneOffsetHz = AToneOffsetHz;
    FakeSdr::GScript.BlockPairs = ABlockPairs;
    FakeSdr::GScript.Paced = APaced != 0;
}

FAKESDR_EXPORT void fakesdr_set_stall(int AOn)
{
    FakeSdr::GScript.Stall = AOn != 0;
}

FAKESDR_EXPORT long fakesdr_blocks_delivered()
{
    return FakeSdr::GScript.Blocks.load();
}

FAKESDR_EXPORT const void* fakesdr_last_buffer()
{
    return FakeSdr::GScript.LastBuffer.load();
}

FAKESDR_EXPORT int fakesdr_streaming()
{
    return FakeSdr::GStreamer.Running() ? 1 : 0;
}

// Copies the log (NUL-terminated, cut to ASize − 1) and returns its full length.
FAKESDR_EXPORT std::size_t fakesdr_log_copy(char* ABuf, std::size_t ASize)
{
    auto& s = FakeSdr::GScript;
    std::lock_guard lock(s.Lock);
    if (ABuf && ASize > 0) {
        const std::size_t n = std::min(ASize - 1, s.Log.size());
        std::memcpy(ABuf, s.Log.data(), n);
        ABuf[n] = 0;
    }
    return s.Log.size();
}

FAKESDR_EXPORT void fakesdr_log_clear()
{
    std::lock_guard lock(FakeSdr::GScript.Lock);
    FakeSdr::GScript.Log.clear();
}
