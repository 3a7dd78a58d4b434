/*
 * Loads one build of the fake library and hands tests typed pointers to its script functions,
 * along with helpers that split its call log into lines, call names and field values. A test
 * scripts devices and errors through the pointers, runs the code under test, then reads the log
 * back. The constructor and the destructor both reset the library, because its script state is
 * global and would otherwise carry over into the next test.
 */
#pragma once
// The stand-in libsdrplay_api.so's script, bound from the same file the binding
// loads (so both see one library state), and a look into its call log.
#include "Base.Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace SdrTest {

// Each directory holds a library of the same file name, so the directory alone selects the
// variant.
inline const std::string kSdrPlayFullDir = QH_FAKE_SDRPLAY_FULL_DIR;
inline const std::string kSdrPlayNoUpdateDir = QH_FAKE_SDRPLAY_NOUPDATE_DIR;
inline const std::string kSdrPlayNoVersionDir = QH_FAKE_SDRPLAY_NOVERSION_DIR;
inline const std::string kSdrPlayNoErrorTextDir = QH_FAKE_SDRPLAY_NOERRORTEXT_DIR;
inline const std::string kSdrPlayNoLockDir = QH_FAKE_SDRPLAY_NOLOCK_DIR;

// RSP hardware versions.
enum : int { kRsp1 = 1, kRsp2 = 2, kRspDuo = 3, kRspDx = 4, kRsp1B = 6, kRspDxR2 = 7, kRsp1A = 255 };

class TFakeSdrPlay
{
public:
    explicit TFakeSdrPlay(const std::string& ADir = kSdrPlayFullDir)
    {
        // EXPECT records a failure and carries on, which is why Reset is tested for null before it
        // is called.
        EXPECT_TRUE(FLib.Open({ADir + "/libsdrplay_api.so"})) << FLib.LastError();
        FLib.Bind("fakesdrplay_reset", Reset);
        FLib.Bind("fakesdrplay_add_device", AddDevice);
        FLib.Bind("fakesdrplay_set_error", SetError);
        FLib.Bind("fakesdrplay_set_error_text", SetErrorText);
        FLib.Bind("fakesdrplay_set_version", SetVersion);
        FLib.Bind("fakesdrplay_set_params_missing", SetParamsMissing);
        FLib.Bind("fakesdrplay_set_tone", SetTone);
        FLib.Bind("fakesdrplay_set_block_samples", SetBlockSamples);
        FLib.Bind("fakesdrplay_set_manual", SetManual);
        FLib.Bind("fakesdrplay_set_benchmark", SetBenchmark);
        FLib.Bind("fakesdrplay_deliver", Deliver);
        FLib.Bind("fakesdrplay_request_reset", RequestReset);
        FLib.Bind("fakesdrplay_raise_event", RaiseEvent);
        FLib.Bind("fakesdrplay_callback_cpu_ns", CallbackCpuNs);
        FLib.Bind("fakesdrplay_callback_samples", CallbackSamples);
        FLib.Bind("fakesdrplay_blocks_delivered", BlocksDelivered);
        FLib.Bind("fakesdrplay_streaming", Streaming);
        FLib.Bind("fakesdrplay_log_copy", LogCopy);
        FLib.Bind("fakesdrplay_log_clear", LogClear);
        EXPECT_TRUE(FLib.MissingSymbols().empty());
        if (Reset)
            Reset();
    }
    ~TFakeSdrPlay()
    {
        // Reset joins the stream and event threads, so a test that never reached Uninit leaves no
        // callback running past this point.
        if (Reset)
            Reset();
    }

    std::vector<std::string> Log() const
    {
        // The null call copies nothing and returns the log's length; the extra byte takes the
        // terminating zero. A log of "Open" and "Close" is 11 characters, so the buffer gets 12.
        std::string text(LogCopy(nullptr, 0) + 1, '\0');
        LogCopy(text.data(), text.size());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
    // The log's lines that begin with APrefix.
    std::vector<std::string> Lines(const std::string& APrefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : Log())
            if (l.rfind(APrefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    // The calls' names (each line's first word), in order.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> out;
        // Without a space find gives npos and substr keeps the whole line: "Open" stays "Open",
        // "Init fs=2000000" gives "Init".
        for (const std::string& l : Log())
            out.push_back(l.substr(0, l.find(' ')));
        return out;
    }

    // The library's extern "C" symbols carry no types, so each signature here must be kept equal
    // to its definition by hand.
    void (*Reset)() = nullptr;
    void (*AddDevice)(const char*, int) = nullptr;
    void (*SetError)(const char*, int) = nullptr;
    void (*SetErrorText)(int, const char*) = nullptr;
    void (*SetVersion)(float) = nullptr;
    void (*SetParamsMissing)(int) = nullptr;
    void (*SetTone)(double, double) = nullptr;
    void (*SetBlockSamples)(int) = nullptr;
    void (*SetManual)(int) = nullptr;
    void (*SetBenchmark)(int) = nullptr;
    int (*Deliver)(int, int, double, int) = nullptr;
    void (*RequestReset)() = nullptr;
    int (*RaiseEvent)(int, int, double, int) = nullptr;
    long long (*CallbackCpuNs)() = nullptr;
    long long (*CallbackSamples)() = nullptr;
    long (*BlocksDelivered)() = nullptr;
    int (*Streaming)() = nullptr;
    std::size_t (*LogCopy)(char*, std::size_t) = nullptr;
    void (*LogClear)() = nullptr;

private:
    Base::Library::TSharedLibrary FLib;
};

// The value of "key=value" in a log line ("" when absent).
inline std::string Field(const std::string& ALine, const std::string& AKey)
{
    // The leading space makes the key match from its first letter, so "am" is not found inside
    // "duoam=1".
    const std::string k = " " + AKey + "=";
    const std::size_t at = ALine.find(k);
    if (at == std::string::npos)
        return std::string();
    const std::size_t b = at + k.size();
    // For the last field find returns npos, and substr cuts the oversized count at the line's end.
    return ALine.substr(b, ALine.find(' ', b) - b);
}

} // namespace SdrTest
