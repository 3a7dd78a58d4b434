// The voice modem's signal paths over their record: the Part's cases on stand-in
// libraries whose answers a test chooses (the binding's entry points pointed at
// functions here), the bad answers a library may give, and each mode end to end
// on the real codec2 1.2 and our own RADE library, counting allocations.
#include "Service.FreeDVSignalPath.h"
#include "Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace Service::FreeDVSignalPath;
using namespace Model::FreeDV;
using namespace Api::FreeDV;
using namespace Support::FreeDvSignal;

// ---------------------------------------------------------------- counting allocator

namespace {

// Counting is off by default and kept per thread, so allocations by the test framework or by a
// library's worker threads don't enter the figure.
thread_local bool GCountAllocations = false;
thread_local long GAllocations = 0;

// The shared allocator behind the replaced operators new. It returns null on failure and leaves it
// to the caller to throw or to pass the null on, as its form of new demands.
void* CountedAlloc(std::size_t ASize, std::size_t AAlign = 0)
{
    if (GCountAllocations)
        ++GAllocations;
    void* p = nullptr;
    // malloc already aligns to max_align_t, so just stricter requests need posix_memalign. Its
    // result may also be given to free, which lets one kind of delete serve both branches.
    if (AAlign > alignof(std::max_align_t)) {
        // A request for 0 bytes becomes 1, because malloc and posix_memalign may answer 0 with
        // null, and the throwing forms would take that for lack of memory. After a failure the
        // pointer's value can't be relied on, so it is set to null.
        if (posix_memalign(&p, AAlign, ASize ? ASize : 1) != 0)
            p = nullptr;
    } else {
        p = std::malloc(ASize ? ASize : 1);
    }
    return p;
}

// Allocations made by the calling thread while it lives.
class TAllocationCount
{
public:
    // Starts from zero and then switches counting on. Two of these must not overlap on one thread:
    // the inner one would reset the outer's count and, on leaving, end its counting.
    TAllocationCount()
    {
        GAllocations = 0;
        GCountAllocations = true;
    }
    ~TAllocationCount() { GCountAllocations = false; }
    // Reads the running count, so a caller can take it before doing further work of its own in the
    // same scope.
    long Count() const { return GAllocations; }
};

} // namespace

// The plain, array, aligned and nothrow forms of new are all replaced, so an allocation is counted
// whichever form the code under test or a container picks. Each must hand out memory that free can
// release, since the deletes below call nothing else.
void* operator new(std::size_t ASize)
{
    if (void* p = CountedAlloc(ASize))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t ASize)
{
    if (void* p = CountedAlloc(ASize))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t ASize, std::align_val_t AAlign)
{
    if (void* p = CountedAlloc(ASize, std::size_t(AAlign)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t ASize, std::align_val_t AAlign)
{
    if (void* p = CountedAlloc(ASize, std::size_t(AAlign)))
        return p;
    throw std::bad_alloc();
}
// The nothrow forms report failure by returning null, so the result of CountedAlloc goes back
// unchecked.
void* operator new(std::size_t ASize, const std::nothrow_t&) noexcept
{
    return CountedAlloc(ASize);
}
void* operator new[](std::size_t ASize, const std::nothrow_t&) noexcept
{
    return CountedAlloc(ASize);
}
// free accepts null and memory from both malloc and posix_memalign, so neither the sized nor the
// aligned deletes need their extra arguments.
void operator delete(void* APtr) noexcept
{
    std::free(APtr);
}
void operator delete[](void* APtr) noexcept
{
    std::free(APtr);
}
void operator delete(void* APtr, std::size_t) noexcept
{
    std::free(APtr);
}
void operator delete[](void* APtr, std::size_t) noexcept
{
    std::free(APtr);
}
void operator delete(void* APtr, std::align_val_t) noexcept
{
    std::free(APtr);
}
void operator delete[](void* APtr, std::align_val_t) noexcept
{
    std::free(APtr);
}
void operator delete(void* APtr, std::size_t, std::align_val_t) noexcept
{
    std::free(APtr);
}
void operator delete[](void* APtr, std::size_t, std::align_val_t) noexcept
{
    std::free(APtr);
}

// ---------------------------------------------------------------- scripted libraries

namespace {

// What the stand-in entry points answer.
struct TScript
{
    // The defaults describe a receiver in good order. 320 modem samples at 8 kHz are 640 of the
    // path's 16 kHz samples, so one block of 512 is too short for a frame and two hold one frame
    // with 192 modem samples over.
    int Nin = 320;
    int RxCount = 320;
    int Sync = 1;
    // 2.5 dB lies between the thresholds -2 and 3 that the squelch tests use, and is met exactly
    // by their borderline case.
    float Snr = 2.5f;
    // Counts the requests for an input size, which shows whether a block got as far as the
    // demodulator at all.
    int NinCalls = 0;
    int RadeRx = 1920;
    int RadeTxPush = 960;
    int RadeFinish = 2752;
    int RadeSync = 1;
    float RadeSnr = 2.5f;
    const char* RadeCall = nullptr;
};
// The entry points are plain function pointers with no room for a test's own data, so the script
// has to be global. SetUp resets it so that one test's answers don't reach the next.
TScript GScript;

constexpr int KFakeMaxSpeech = 360; // the stand-in codec2's 1600 mode: 320 + 40

int FakeNin(TFreeDvHandle)
{
    ++GScript.NinCalls;
    return GScript.Nin;
}
int FakeRx(TFreeDvHandle, std::int16_t* ASpeech, std::int16_t*)
{
    std::fill_n(ASpeech, std::clamp(GScript.RxCount, 0, KFakeMaxSpeech), std::int16_t(1000));
    return GScript.RxCount;
}
void FakeStats(TFreeDvHandle, int* ASync, float* ASnr)
{
    *ASync = GScript.Sync;
    *ASnr = GScript.Snr;
}
// Like FakeRx, fills no more than the capacity and still returns the raw count. The input is
// ignored, so even one short block yields a full 1920 samples of speech.
std::int32_t FakeRadeRx(TQmRadeSession*, const std::int16_t*, std::int32_t, std::int16_t* AOut, std::int32_t ACap,
                        char* ACall, std::int32_t ACallCap)
{
    std::fill_n(AOut, std::clamp(GScript.RadeRx, 0, ACap), std::int16_t(1000));
    if (GScript.RadeCall && ACall && ACallCap > 1) {
        // strncpy leaves no terminator when the callsign fills the space, so the last byte is set
        // by hand.
        std::strncpy(ACall, GScript.RadeCall, std::size_t(ACallCap - 1));
        ACall[ACallCap - 1] = 0;
    }
    return GScript.RadeRx;
}
void FakeRadeStatus(TQmRadeSession*, TQmRadeStatus* AStatus)
{
    *AStatus = {GScript.RadeSync, GScript.RadeSnr, 12.5f, 16000, 8000, 160, 960, 1152};
}
std::int32_t FakeRadeTxPush(TQmRadeSession*, const std::int16_t*, std::int32_t, std::int16_t* AOut, std::int32_t ACap)
{
    std::fill_n(AOut, std::clamp(GScript.RadeTxPush, 0, ACap), std::int16_t(500));
    return GScript.RadeTxPush;
}
std::int32_t FakeRadeFinish(TQmRadeSession*, std::int16_t* AOut, std::int32_t ACap)
{
    std::fill_n(AOut, std::clamp(GScript.RadeFinish, 0, ACap), std::int16_t(500));
    return GScript.RadeFinish;
}

std::vector<std::int16_t> Tone16k(std::size_t ALength, double AAmplitude = 8000)
{
    std::vector<std::int16_t> out(ALength);
    for (std::size_t i = 0; i < ALength; ++i)
        out[i] = std::int16_t(std::lround(AAmplitude * std::sin(2 * std::numbers::pi * 800 * double(i) / 16000)));
    return out;
}

class SignalPathScripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string msg;
        ASSERT_TRUE(FCodec2.TryLoad(msg)) << msg;
        ASSERT_TRUE(FRade.TryLoad(msg)) << msg;
        FCodec2.Nin = &FakeNin;
        FCodec2.Rx = &FakeRx;
        FCodec2.GetModemStats = &FakeStats;
        FRade.RxPushModem = &FakeRadeRx;
        FRade.GetStatus = &FakeRadeStatus;
        FRade.TxPushSpeech = &FakeRadeTxPush;
        FRade.TxFinishOver = &FakeRadeFinish;
        GScript = TScript();
        FPath = std::make_unique<TFreeDvSignalPath>(FCodec2, FRade);
        FPath->FTelemetry.ModemRunning = true;
        FPath->FTextChannel = &FText;
    }

    void Open(TFreeDvMode AMode)
    {
        // The setting and the opened engine must name the same mode, as the path reads the mode
        // from its settings when it handles a block. A failing ASSERT here leaves this helper
        // alone and not the test that called it.
        FPath->FSettings.Mode = AMode;
        QString error;
        ASSERT_TRUE(OpenModeEngine(*FPath, AMode, error)) << error.toStdString();
    }

    // Blocks of 512 samples of a tone; all the speaker output.
    std::vector<std::int16_t> Receive(int ABlocks)
    {
        // With the default script, 2, 4 and 5 blocks are 512, 1024 and 1280 modem samples, which
        // give 1, 3 and 4 frames of 320 from an empty ring. What is left over waits in the ring
        // for the next call.
        const auto tone = Tone16k(512);
        std::vector<std::int16_t> all, out;
        for (int b = 0; b < ABlocks; ++b) {
            IngestRxPcm16kSamples(*FPath, tone, 512, out);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    // The path refers to both libraries and to the text channel, so they are declared before it
    // and outlive it on destruction.
    TCodec2ApiLibrary FCodec2{QH_FAKE_CODEC2_FULL_DIR, "/nonexistent"};
    TRadeApiLibrary FRade{QH_FAKE_RADE_FULL_DIR, "/nonexistent"};
    TTextChannel FText;
    std::unique_ptr<TFreeDvSignalPath> FPath;
};

} // namespace

TEST_F(SignalPathScripted, OpeningSetsTheStatusTextAndSizesTheRingsToThirtyTwoFrames)
{
    Open(fdvMode1600);
    EXPECT_EQ(FPath->FTelemetry.NativeEngineStatus, QStringLiteral("Codec2 FreeDV 1600 Active"));
    EXPECT_EQ(FPath->FC2SpeechFrameSamples, 320);
    EXPECT_EQ(FPath->FC2MaxSpeechSamples, KFakeMaxSpeech);
    // The receive ring counts in the library's maximum of 360 and the transmit ring in the plain
    // speech frame of 320, giving 11520 and 10240 samples.
    EXPECT_EQ(FPath->FC2RxModemRing.size(), 32u * 360u);
    EXPECT_EQ(FPath->FC2TxSpeechRing.size(), 32u * 320u);
    EXPECT_EQ(FText.Restarts, 1);
    Open(fdvModeRadeV1);
    // Opening another mode closes the one before it, so no codec2 handle is left beside the RADE
    // session.
    EXPECT_EQ(FPath->FCodec2Handle, nullptr);
    EXPECT_EQ(FText.Clears, 2); // each opening closes first
    EXPECT_EQ(FPath->FTelemetry.NativeEngineStatus, QStringLiteral("RADE V1 Neural OFDM + FARGAN Active"));
    EXPECT_EQ(FPath->FRadeSizes.n_modem_tx, 960);
    CloseModeEngine(*FPath);
    EXPECT_FALSE(IsEngineOpen(*FPath));
}

TEST_F(SignalPathScripted, AReceiveBlockWhileKeyedTouchesNeitherSpectrumNorSpeaker)
{
    Open(fdvMode1600);
    for (int keyed = 0; keyed < 2; ++keyed) {
        // The two ways of being keyed are tried one at a time: first the hardware line, then the
        // transmitting flag. The second pass leaves the line released, so clearing the flag
        // afterwards is enough to unkey.
        FPath->FPttHardwareAsserted = keyed == 0;
        FPath->FTelemetry.Transmitting = keyed == 1;
        FPath->FTelemetry.RxLevelDbFs = -12;
        // The output starts with five samples in it, so finding it empty proves that the call
        // clears it and doesn't merely add nothing.
        std::vector<std::int16_t> out(5, 1);
        TFreeDvRxEvents ev;
        for (int b = 0; b < 4; ++b)
            ev = IngestRxPcm16kSamples(*FPath, Tone16k(512), 512, out);
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(ev.SpectrumRowReady);
        EXPECT_FLOAT_EQ(ev.Telemetry.RxLevelDbFs, -90.0f);
        EXPECT_FLOAT_EQ(FPath->FTelemetry.RxLevelDbFs, -90.0f);
        EXPECT_EQ(FPath->FSpeakerFifo.Count(), 0);
        // Four blocks would be enough for three frames, so zero requests mean that the demodulator
        // was never asked.
        EXPECT_EQ(GScript.NinCalls, 0);
        for (float b : FPath->FSpectrum.Bins())
            ASSERT_FLOAT_EQ(b, -92.0f);
    }
    // Unkeyed, the same block is measured, fed to the spectrum and demodulated.
    FPath->FTelemetry.Transmitting = false;
    std::vector<std::int16_t> out;
    const TFreeDvRxEvents ev = IngestRxPcm16kSamples(*FPath, Tone16k(512), 512, out);
    // The RMS of a sine is its amplitude over the square root of 2: 8000 / 32768 / 1.414 is
    // 0.1726, or about -15.3 dBFS. The tolerance covers the last cycle, which the block cuts
    // short.
    EXPECT_NEAR(ev.Telemetry.RxLevelDbFs, 20 * std::log10(8000 / 32768.0 / std::sqrt(2.0)), 0.05);
    EXPECT_TRUE(ev.SpectrumRowReady);
    EXPECT_GT(ev.SpectrumDb[44], ev.SpectrumDb[150] + 20); // 800 Hz against 2485 Hz
    EXPECT_STREQ(ev.ModeCode, "1600");
    // One block is 256 modem samples, short of the 320 wanted, so this shows the request for a
    // size and not yet a decoded frame.
    EXPECT_GT(GScript.NinCalls, 0);
}

TEST_F(SignalPathScripted, SquelchOpensOnlyInSyncAndAtOrAboveTheThreshold)
{
    struct Case
    {
        TFreeDvMode Mode;
        bool Enabled;
        float Threshold;
        int Sync;
        bool Open;
    };
    // The rows cover an SNR below, above and exactly at the threshold, and the squelch switched
    // off. Without sync it stays closed even when switched off, because there is no speech to let
    // through.
    const Case cases[] = {
        {fdvMode1600, true, 3.0f, 1, false},  {fdvMode1600, true, -2.0f, 1, true},
        {fdvMode1600, true, 2.5f, 1, true},   {fdvMode1600, false, 3.0f, 1, true},
        {fdvMode1600, false, -2.0f, 0, false}, {fdvModeRadeV1, true, 3.0f, 1, false},
        {fdvModeRadeV1, true, -2.0f, 1, true}, {fdvModeRadeV1, false, -2.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FreeDvModeInfo(c.Mode).DisplayName << " threshold " << c.Threshold
                                        << (c.Enabled ? " on" : " off") << " sync " << c.Sync);
        GScript.Sync = GScript.RadeSync = c.Sync;
        FPath->FSettings.SquelchEnabled = c.Enabled;
        FPath->FSettings.SquelchThresholdDb = c.Threshold;
        Open(c.Mode);
        // The speaker queue would otherwise still hold speech from the case before, and its count
        // could not be compared with this case's output.
        FPath->FSpeakerFifo.Clear();
        // Set to a value the script doesn't give, so that an SNR left from an earlier case can't
        // pass for one taken now.
        FPath->FTelemetry.SnrDb = 0;
        const auto out = Receive(4);
        EXPECT_EQ(FPath->FTelemetry.SyncLocked, c.Sync != 0);
        EXPECT_EQ(FPath->FTelemetry.SquelchOpen, c.Open);
        EXPECT_EQ(!out.empty(), c.Open);
        EXPECT_EQ(FPath->FSpeakerFifo.Count(), std::int32_t(out.size()));
        // The SNR is taken only in sync.
        EXPECT_FLOAT_EQ(FPath->FTelemetry.SnrDb, c.Sync ? 2.5f : 0.0f);
    }
}

TEST_F(SignalPathScripted, ChangedGainsAndSquelchTakeEffectWithTheNextBlock)
{
    Open(fdvMode1600);
    FPath->FSettings.SquelchThresholdDb = 3.0f;
    ApplyEngineSquelch(*FPath);
    EXPECT_TRUE(Receive(4).empty());
    FPath->FSettings.SquelchThresholdDb = -2.0f;
    // The first four blocks used 960 of their 1024 modem samples. The 64 left over and 512 new
    // ones make 576, enough for one more frame.
    auto out = Receive(2);
    ASSERT_FALSE(out.empty());
    // The last sample is compared because the doubling to 16 kHz may begin between silence and the
    // first speech sample.
    EXPECT_EQ(out.back(), 1000);
    FPath->FSettings.RxMonitorGainDb = 6.0f;
    out = Receive(2);
    ASSERT_FALSE(out.empty());
    // 6 dB is a factor of 1.9953, so 1000 becomes 1995. In the same way -6 dB gives 501 and -3 dB
    // gives 708 further down.
    EXPECT_EQ(out.back(), 1995);

    // Analog: monitor gain on receive, mic gain and drive on transmit.
    FPath->FSettings.AudioPath = fdvPathAnalogSsb;
    FPath->FSettings.RxMonitorGainDb = 0.0f;
    const std::vector<std::int16_t> block(512, 1000);
    IngestRxPcm16kSamples(*FPath, block, 512, out);
    // The analog path passes the samples through unchanged at 0 dB. It has no modem to lock, so it
    // reports no sync and yet an open squelch.
    EXPECT_EQ(out, block);
    EXPECT_FALSE(FPath->FTelemetry.SyncLocked);
    EXPECT_TRUE(FPath->FTelemetry.SquelchOpen);
    FPath->FSettings.RxMonitorGainDb = -6.0f;
    IngestRxPcm16kSamples(*FPath, block, 512, out);
    EXPECT_EQ(out.front(), 501);
    ModulateSpeech16kChunk(*FPath, block, false, out);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out.front(), 708); // the default drive, -3 dB
    FPath->FSettings.TxDriveDb = 0.0f;
    FPath->FSettings.MicGainDb = 6.0f;
    ModulateSpeech16kChunk(*FPath, block, false, out);
    EXPECT_EQ(out.front(), 1995);
    // The microphone level is measured after the microphone gain: 1995 / 32768 is about -24.3
    // dBFS, where the raw 1000 would give -30.3.
    EXPECT_NEAR(FPath->FTelemetry.MicLevelDbFs, 20 * std::log10(1995 / 32768.0), 0.01);
    EXPECT_FALSE(FPath->FTelemetry.MicClipping);
    // With 6 dB of gain 16000 becomes about 31924, still under 32767. The clipping flag therefore
    // comes on shortly before full scale is reached.
    ModulateSpeech16kChunk(*FPath, std::vector<std::int16_t>(512, 16000), false, out);
    EXPECT_TRUE(FPath->FTelemetry.MicClipping);
    // The analog path holds no samples back between calls, so finishing with an empty block has
    // nothing left to send.
    ModulateSpeech16kChunk(*FPath, {}, true, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(SignalPathScripted, AFinishingRadeCallWithAnEmptyBlockReturnsTheEndOfOverAtSixteenKilohertz)
{
    Open(fdvModeRadeV1);
    std::vector<std::int16_t> out;
    // An empty block without the finishing flag is no end of over, so it must not bring out the
    // closing samples.
    ModulateSpeech16kChunk(*FPath, {}, false, out);
    EXPECT_TRUE(out.empty());
    ModulateSpeech16kChunk(*FPath, {}, true, out);
    ASSERT_EQ(out.size(), 2u * 2752u);
    // Doubling the rate starts halfway between silence and the first sample, so 500 gives 250. The
    // default drive of -3 dB then makes it 177.
    EXPECT_EQ(out[0], std::int16_t(std::nearbyint(250 * Model::FreeDVSignal::DbToGain(-3.0))));
    EXPECT_FLOAT_EQ(FPath->FTelemetry.TxLevelDbFs, Model::FreeDVSignal::BlockLevelDbFs(out));
    // A speech block and the end of the over in one call: both, in that order.
    GScript.RadeFinish = 100;
    // The push gives 960 samples and the finish 100, together 2120 after doubling. Losing either
    // part, or sending one of them twice, would change the size.
    ModulateSpeech16kChunk(*FPath, Tone16k(1920), true, out);
    EXPECT_EQ(out.size(), 2u * (960u + 100u));
}

// ---------------------------------------------------------------- bad input

TEST_F(SignalPathScripted, CountsBeyondTheArrayOrBelowOneAndEmptyBlocksAreSafe)
{
    Open(fdvMode1600);
    const auto tone = Tone16k(512);
    std::vector<std::int16_t> out;
    struct Case
    {
        const char* Name;
        // A view and not a copy, so the tone it points into has to outlive the table.
        std::span<const std::int16_t> Samples;
        int Count;
        bool Measured;
    };
    // A count is limited to the samples that are there, and a block that is then empty is ignored
    // whole: no level, no spectrum row.
    const Case cases[] = {
        {"count above the array", tone, 1 << 30, true},
        {"count at the array", tone, 512, true},
        {"negative count", tone, -1, false},
        {"count 0", tone, 0, false},
        {"empty array", {}, 512, false},
        {"empty array, negative count", {}, -512, false},
    };
    for (const Case& c : cases) {
        // A marker that the tone's level of about -15 dBFS can't produce, so any change proves
        // that the block was measured.
        FPath->FTelemetry.RxLevelDbFs = -50.0f;
        const TFreeDvRxEvents ev = IngestRxPcm16kSamples(*FPath, c.Samples, c.Count, out);
        EXPECT_EQ(FPath->FTelemetry.RxLevelDbFs != -50.0f, c.Measured) << c.Name;
        EXPECT_EQ(ev.SpectrumRowReady, c.Measured) << c.Name;
    }
    ModulateSpeech16kChunk(*FPath, {}, false, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(SignalPathScripted, Codec2CountsAreNeverTrustedAsLengths)
{
    struct Case
    {
        const char* Name;
        int Nin;
        int Rx;
        std::size_t Frames;      // demodulated in five blocks
        std::size_t OutPerFrame; // 16 kHz samples per demodulated frame
    };
    // An input size below zero or larger than the ring stops demodulation for that block. An
    // excessive speech count is cut to the buffer's 360 samples, or 720 at 16 kHz, and a negative
    // one gives no speech though the frame's input is used up.
    const Case cases[] = {
        // A request for no input is answered by one call without input, once a block.
        {"Nin 0", 0, 320, 5, 640},
        {"Nin negative", -5, 320, 0, 0},
        {"Nin beyond the ring", 1 << 30, 320, 0, 0},
        {"Rx beyond the speech buffer", 320, 1 << 30, 4, 2 * KFakeMaxSpeech},
        {"Rx negative", 320, -3, 4, 0},
        {"a normal frame", 320, 320, 4, 640},
    };
    for (const Case& c : cases) {
        // Reopening for each case starts it with an empty ring. Samples kept by a case that
        // demodulated nothing would otherwise add frames to the next.
        Open(fdvMode1600);
        GScript.Nin = c.Nin;
        GScript.RxCount = c.Rx;
        FPath->FSettings.SquelchEnabled = false;
        const auto out = Receive(5); // 1280 modem samples: four frames of 320
        EXPECT_EQ(out.size(), c.Frames * c.OutPerFrame) << c.Name;
        EXPECT_LE(FPath->FC2RxModemLen, std::int32_t(FPath->FC2RxModemRing.size())) << c.Name;
    }
}

TEST_F(SignalPathScripted, ARequestForNoNewSamplesIsAnsweredAndTheReceiverGoesOn)
{
    // codec2 asks for 0 samples once when its timing slips by a frame.
    static int calls = 0;
    // Statics are needed because a lambda that captures can't become a function pointer. They
    // outlast the test, so the count is set again for a repeated run.
    calls = 0;
    FCodec2.Nin = [](TFreeDvHandle) { return ++calls == 3 ? 0 : 320; };
    int rxCalls = 0;
    static int* rxCount = nullptr;
    rxCount = &rxCalls;
    FCodec2.Rx = [](TFreeDvHandle, std::int16_t* ASpeech, std::int16_t*) {
        ++*rxCount;
        std::fill_n(ASpeech, 320, std::int16_t(1000));
        return 320;
    };
    Open(fdvMode1600);
    FPath->FSettings.SquelchEnabled = false;
    const auto out = Receive(5);
    // Four frames of input, and the one the library held back.
    EXPECT_EQ(rxCalls, 5);
    // 1280 modem samples make four frames, and the call that wanted no input makes the fifth: 5
    // times 640 is 3200 samples. Taking the 0 as a reason to stop would leave input waiting in the
    // ring.
    EXPECT_EQ(out.size(), 5u * 640u);
    EXPECT_EQ(FPath->FC2RxModemLen, 0);
}

TEST_F(SignalPathScripted, RadeCountsBelowZeroOrBeyondTheBufferCountAsNothing)
{
    struct Case
    {
        const char* Name;
        int Rx;
        int TxPush;
        int Finish;
    };
    // In contrast to codec2's speech count, an excessive count here drops the whole answer and
    // isn't cut to fit. The last row puts the limits at 4096 samples for receive and push and
    // 16384 for the finish.
    const Case cases[] = {
        {"negative", -7, -1, -1},
        {"beyond the buffer", 1 << 30, 1 << 30, 1 << 30},
        {"one beyond the buffer", 4097, 4097, 16385},
    };
    for (const Case& c : cases) {
        Open(fdvModeRadeV1);
        GScript.RadeRx = c.Rx;
        GScript.RadeTxPush = c.TxPush;
        GScript.RadeFinish = c.Finish;
        FPath->FSettings.SquelchEnabled = false;
        EXPECT_TRUE(Receive(3).empty()) << c.Name;
        // The squelch is open, so the silence above comes from the refused count and not from
        // muting.
        EXPECT_TRUE(FPath->FTelemetry.SquelchOpen) << c.Name;
        std::vector<std::int16_t> out;
        ModulateSpeech16kChunk(*FPath, Tone16k(2048), false, out);
        EXPECT_TRUE(out.empty()) << c.Name;
        ModulateSpeech16kChunk(*FPath, {}, true, out);
        EXPECT_TRUE(out.empty()) << c.Name;
    }
}

TEST_F(SignalPathScripted, TheEndOfOverCallsignComesBackFromTheBlockThatHoldsIt)
{
    Open(fdvModeRadeV1);
    EXPECT_FALSE(Receive(2).empty());
    GScript.RadeCall = "Q9ZZZ";
    std::vector<std::int16_t> out;
    TFreeDvRxEvents ev = IngestRxPcm16kSamples(*FPath, Tone16k(512), 512, out);
    EXPECT_TRUE(ev.HasEooCallsign);
    EXPECT_EQ(ev.EooCallsign, QStringLiteral("Q9ZZZ"));
    EXPECT_STREQ(ev.ModeCode, "RADEV1");
    EXPECT_FLOAT_EQ(ev.Telemetry.SnrDb, 2.5f);
    EXPECT_FLOAT_EQ(ev.Telemetry.FreqOffsetHz, 12.5f);
    EXPECT_EQ(ev.Telemetry.LastDecodedText, QStringLiteral("EOO DE Q9ZZZ"));
    GScript.RadeCall = nullptr;
    // The event belongs to the one block that carried the callsign, while the telemetry goes on
    // showing the last one decoded.
    ev = IngestRxPcm16kSamples(*FPath, Tone16k(512), 512, out);
    EXPECT_FALSE(ev.HasEooCallsign);
    EXPECT_EQ(ev.Telemetry.LastDecodedCallsign, QStringLiteral("Q9ZZZ"));
}

TEST_F(SignalPathScripted, SyncDuringTheVoiceKeyersPauseEndsTheKeyer)
{
    Open(fdvMode1600);
    FPath->FTelemetry.VoiceKeyerActive = true;
    FPath->FVoiceKeyerInPause = false;
    // Two blocks hold at least one whole frame, so each of these steps really gives the path a
    // fresh sync answer to act on.
    Receive(2);
    EXPECT_TRUE(FPath->FTelemetry.VoiceKeyerActive); // sending: the answer is our own echo
    FPath->FVoiceKeyerInPause = true;
    GScript.Sync = 0;
    Receive(2);
    EXPECT_TRUE(FPath->FTelemetry.VoiceKeyerActive);
    GScript.Sync = 1;
    Receive(2);
    // Sync ends the keyer during its pause because somebody may be answering. The pause flag goes
    // with it, so a later start doesn't begin in a pause.
    EXPECT_FALSE(FPath->FTelemetry.VoiceKeyerActive);
    EXPECT_FALSE(FPath->FVoiceKeyerInPause);
}

TEST(SignalPathEngines, AnEngineThatFailsToOpenGivesNoOutputAndLeavesTheBindingsText)
{
    struct Case
    {
        const char* Name;
        std::string Codec2Dir;
        std::string RadeDir;
        TFreeDvMode Mode;
        TFreeDvAudioPath Path;
        QString Status;
    };
    const Case cases[] = {
        {"RADE library missing", "", "/nonexistent", fdvModeRadeV1, fdvPathDigital,
         QStringLiteral("libquillhaven_rade.so not found.")},
        {"RADE library missing, analog", "", "/nonexistent", fdvModeRadeV1, fdvPathAnalogSsb,
         QStringLiteral("libquillhaven_rade.so not found.")},
        {"codec2 without its maximum sizes", QH_FAKE_CODEC2_NOMAX_DIR, "", fdvMode700D, fdvPathDigital,
         QStringLiteral("This codec2 build does not report its maximum frame sizes.")},
    };
    for (const Case& c : cases) {
        // The RADE library is searched for in the custom folder and the program's
        // folders only, so an empty custom folder and a program folder without it
        // find none.
        TCodec2ApiLibrary codec2(c.Codec2Dir, "/nonexistent");
        TRadeApiLibrary rade(c.RadeDir, "/nonexistent");
        TFreeDvSignalPath path(codec2, rade);
        path.FSettings.Mode = c.Mode;
        path.FSettings.AudioPath = c.Path;
        path.FTelemetry.ModemRunning = true;
        std::vector<std::int16_t> out;
        // Nothing is opened beforehand: the path itself tries to open the engine when a block
        // arrives. Four blocks, the last one finishing, show that repeated failures neither let
        // audio out nor change the status text.
        for (int b = 0; b < 4; ++b) {
            ModulateSpeech16kChunk(path, Tone16k(512), b == 3, out);
            EXPECT_TRUE(out.empty()) << c.Name;
        }
        // Analog receive passes audio through without decoding it, so silence is demanded of the
        // digital path alone.
        if (c.Path == fdvPathDigital) {
            IngestRxPcm16kSamples(path, Tone16k(512), 512, out);
            EXPECT_TRUE(out.empty()) << c.Name;
            EXPECT_EQ(path.FSpeakerFifo.Count(), 0) << c.Name;
        }
        EXPECT_EQ(path.FTelemetry.NativeEngineStatus, c.Status) << c.Name;
        EXPECT_FALSE(IsEngineOpen(path)) << c.Name;
        QString error;
        // Opening directly must fail with the same text that the blocks left in the status.
        EXPECT_FALSE(OpenModeEngine(path, c.Mode, error)) << c.Name;
        EXPECT_EQ(error, c.Status) << c.Name;
    }
}

// ---------------------------------------------------------------- the real libraries

namespace {

struct TLoopback
{
    bool Synced = false;
    bool SquelchOpened = false;
    std::vector<std::int16_t> Speaker; // all decoded speech
    std::int32_t SpeakerFifo = 0;
    std::vector<QString> Calls;
    long AllocationsInQuietBlocks = 0; // blocks that raised no callsign
    std::string Text;
    std::size_t SentSamples = 0;
};

class SignalPathReal : public ::testing::TestWithParam<TFreeDvMode>
{
protected:
    void SetUp() override
    {
        // A path takes references to both libraries, so both objects are made in every mode, but
        // just the one the mode needs has to load.
        const bool rade = GetParam() == fdvModeRadeV1;
#ifdef QH_RADE_LIBRARY_DIR
        FRade = std::make_unique<TRadeApiLibrary>(QH_RADE_LIBRARY_DIR, "/nonexistent");
#else
        if (rade)
            GTEST_SKIP() << "the build has no RADE library";
        FRade = std::make_unique<TRadeApiLibrary>("", "/nonexistent");
#endif
        if (!rade && Codec2Dir().empty())
            GTEST_SKIP() << "no codec2 1.2 in the build tree (scripts/setup fetches it)";
        FCodec2 = std::make_unique<TCodec2ApiLibrary>(Codec2Dir(), "/nonexistent");
        std::string msg;
        if (rade)
            ASSERT_TRUE(FRade->TryLoad(msg)) << msg;
        else
            ASSERT_TRUE(FCodec2->TryLoad(msg)) << msg;
    }

    std::unique_ptr<TFreeDvSignalPath> MakePath(TTextChannel* AText)
    {
        auto p = std::make_unique<TFreeDvSignalPath>(*FCodec2, *FRade);
        p->FSettings.Mode = GetParam();
        // Set before the engine opens. In RADE it is the callsign that the receiving side must
        // find at the end of the over.
        p->FStationCallsign = QStringLiteral("Q9ZZZ");
        p->FTextChannel = AText;
        p->FTelemetry.ModemRunning = true;
        QString error;
        EXPECT_TRUE(OpenModeEngine(*p, GetParam(), error)) << error.toStdString();
        return p;
    }

    // Our transmit path into our receive path at 16 kHz, 512 samples a block.
    TLoopback Loop(const std::vector<std::int16_t>& ASpeech)
    {
        // The text channels are declared ahead of the paths that point at them, so they are
        // destroyed after them.
        TTextChannel txText("DE Q9ZZZ FN31\r "), rxText;
        auto tx = MakePath(&txText);
        auto rx = MakePath(&rxText);
        TLoopback r;
        std::vector<std::int16_t> modem, block, out;
        // Room is reserved in advance so that growth of the test's own vectors isn't counted
        // against the signal path.
        block.reserve(65536);
        out.reserve(65536);
        modem.reserve(ASpeech.size() * 3);
        for (std::size_t i = 0; i < ASpeech.size(); i += 512) {
            const std::size_t n = std::min<std::size_t>(512, ASpeech.size() - i);
            const bool last = i + n >= ASpeech.size();
            // The counter lives to the end of the loop body, but the figure is read before the
            // block is appended to the modem signal.
            TAllocationCount count;
            ModulateSpeech16kChunk(*tx, std::span(ASpeech).subspan(i, n), false, block);
            if (!last)
                r.AllocationsInQuietBlocks += count.Count();
            modem.insert(modem.end(), block.begin(), block.end());
        }
        ModulateSpeech16kChunk(*tx, {}, true, block);
        modem.insert(modem.end(), block.begin(), block.end());
        r.SentSamples = modem.size();
        // One second of silence after the over pushes the last frames through the receiver's
        // delay. It also means that the part block the next loop leaves out holds nothing but
        // silence.
        modem.resize(modem.size() + 16000, 0);
        for (std::size_t i = 0; i + 512 <= modem.size(); i += 512) {
            long allocations = 0;
            TFreeDvRxEvents ev;
            {
                // The inner scope ends the counting before the callsign is stored, which may
                // allocate.
                TAllocationCount count;
                ev = IngestRxPcm16kSamples(*rx, std::span(modem).subspan(i, 512), 512, out);
                allocations = count.Count();
            }
            if (ev.HasEooCallsign)
                r.Calls.push_back(ev.EooCallsign);
            else
                r.AllocationsInQuietBlocks += allocations;
            r.Synced |= ev.Telemetry.SyncLocked;
            r.SquelchOpened |= ev.Telemetry.SquelchOpen;
            r.Speaker.insert(r.Speaker.end(), out.begin(), out.end());
        }
        r.SpeakerFifo = rx->FSpeakerFifo.Count();
        r.Text = rxText.Received;
        return r;
    }

    // Owned through pointers because the folders to search are not settled until SetUp runs.
    std::unique_ptr<TCodec2ApiLibrary> FCodec2;
    std::unique_ptr<TRadeApiLibrary> FRade;
};

std::vector<std::int16_t> Repeat(const std::vector<std::int16_t>& AClip, int ATimes)
{
    std::vector<std::int16_t> out;
    for (int i = 0; i < ATimes; ++i)
        out.insert(out.end(), AClip.begin(), AClip.end());
    return out;
}

} // namespace

TEST_P(SignalPathReal, OurTransmitPathIntoOurReceivePathSyncsOpensTheSquelchAndGivesSpeech)
{
    // 35200 samples are 2.2 s, and five of them give the receiver time to lock with plenty of
    // speech still to come.
    const auto speech = Repeat(TestSignal16k(35200), 5); // 11 s
    const TLoopback r = Loop(speech);
    EXPECT_TRUE(r.Synced);
    EXPECT_TRUE(r.SquelchOpened);
    // Half the length allows for the speech lost while the receiver is finding sync. The level
    // check after it rules out that the samples are mere silence.
    ASSERT_GT(r.Speaker.size(), speech.size() / 2);
    EXPECT_GT(Model::FreeDVSignal::BlockLevelDbFs(r.Speaker), -40.0f);
    // Nothing drains the speaker queue here, so it holds all the speech up to its capacity and no
    // more.
    EXPECT_EQ(r.SpeakerFifo, std::min<std::int32_t>(std::int32_t(r.Speaker.size()), KSpeakerFifoSamples));
    EXPECT_EQ(r.AllocationsInQuietBlocks, 0);
    if (GetParam() == fdvModeRadeV1) {
        ASSERT_EQ(r.Calls.size(), 1u);
        EXPECT_EQ(r.Calls[0], QStringLiteral("Q9ZZZ"));
    } else {
        EXPECT_TRUE(r.Calls.empty());
        EXPECT_NE(r.Text.find("DE Q9ZZZ FN31\r"), std::string::npos) << r.Text;
    }
}

TEST_P(SignalPathReal, AFinishingCallEndsTheOverAndANewOverStartsClean)
{
    TTextChannel text;
    auto p = MakePath(&text);
    std::vector<std::int16_t> out;
    ModulateSpeech16kChunk(*p, {}, true, out);
    if (GetParam() == fdvModeRadeV1) {
        // Nothing pending: the end-of-over frame and 200 ms of silence, doubled.
        EXPECT_EQ(out.size(), 2u * (1152u + 1600u));
        // 1000 samples are less than a frame, and the finishing call fills them up to one full
        // frame of 960 modem samples. That this works straight after another finish shows the
        // session is ready for a new over.
        ModulateSpeech16kChunk(*p, TestSignal16k(1000), true, out);
        EXPECT_EQ(out.size(), 2u * (960u + 1152u + 1600u));
    } else {
        EXPECT_TRUE(out.empty()); // an empty ring sends nothing
        // Less than a frame left: padded with silence to one frame.
        ModulateSpeech16kChunk(*p, TestSignal16k(100), true, out);
        // The 100 samples are 50 at 8 kHz, and the padded frame still comes out at full length,
        // doubled to 16 kHz.
        EXPECT_EQ(out.size(), 2u * std::size_t(p->FC2NomModemSamples));
        EXPECT_EQ(p->FC2TxSpeechLen, 0);
    }
}

// The rings are codec2's alone.
class SignalPathRealCodec2 : public SignalPathReal
{
};

TEST_P(SignalPathRealCodec2, ABlockThatWouldOverfillItsRingIsDroppedWhole)
{
    TTextChannel text;
    auto p = MakePath(&text);
    // The ring counts 8 kHz samples, so a block of twice its size at 16 kHz fills it exactly.
    const std::size_t ring = p->FC2TxSpeechRing.size();
    std::vector<std::int16_t> out;
    // Exactly 32 frames at 8 kHz fit and are all sent.
    ModulateSpeech16kChunk(*p, TestSignal16k(2 * ring), false, out);
    EXPECT_EQ(out.size(), 2 * 32 * std::size_t(p->FC2NomModemSamples));
    // One 8 kHz sample more, and 100,000 samples: nothing is taken.
    for (std::size_t n : {2 * ring + 1, std::size_t(100000)}) {
        // Halving an odd count rounds up, so the one extra sample is enough to make the block one
        // too long for the ring.
        ModulateSpeech16kChunk(*p, TestSignal16k(n), false, out);
        EXPECT_TRUE(out.empty()) << n;
        EXPECT_EQ(p->FC2TxSpeechLen, 0) << n;
    }
    // The receive ring the same way: 100,000 samples are dropped, not cut.
    const auto big = TestSignal16k(100000);
    const TFreeDvRxEvents ev = IngestRxPcm16kSamples(*p, big, int(big.size()), out);
    EXPECT_TRUE(out.empty());
    // 100,000 samples are 50,000 at 8 kHz, more than the ring holds. The spectrum row still comes,
    // because it is made from the block itself and doesn't depend on the ring.
    EXPECT_EQ(p->FC2RxModemLen, 0);
    EXPECT_TRUE(ev.SpectrumRowReady);
}

INSTANTIATE_TEST_SUITE_P(Modes, SignalPathReal, ::testing::Values(fdvModeRadeV1, fdvMode700D, fdvMode700E, fdvMode1600),
                         [](const ::testing::TestParamInfo<TFreeDvMode>& AInfo) {
                             // The mode code serves as the test's name since the framework accepts
                             // just letters, digits and underscores there, and the names must
                             // differ within a suite.
                             return std::string(FreeDvModeInfo(AInfo.param).ModeCode);
                         });
// An instantiation belongs to one fixture class, so the derived class needs its own list, here
// without RADE.
INSTANTIATE_TEST_SUITE_P(Modes, SignalPathRealCodec2, ::testing::Values(fdvMode700D, fdvMode700E, fdvMode1600),
                         [](const ::testing::TestParamInfo<TFreeDvMode>& AInfo) {
                             return std::string(FreeDvModeInfo(AInfo.param).ModeCode);
                         });
