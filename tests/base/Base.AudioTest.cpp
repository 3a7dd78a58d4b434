// The ground floor's sound layer without Qt, over a small backend of its own: names
// and ids, the error texts, and a capture stream that converts the rate of a device
// which refuses the caller's, then fails when its device goes. The program's tests
// run the same layer over PortAudio and a private PulseAudio daemon.
#include "Base.Audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace Base::Audio;

// A device's position in the backend's list is its id.
struct TFakeDevice
{
    // Without a value the device still counts and keeps its index, but the backend has nothing to
    // report about it.
    std::optional<TBackendDeviceInfo> Info;
    int OnlyRate = 0; // 0: any rate
};

// Feeds the sink from a thread of its own, as a sound library's callback would. It holds only a
// reference to the failure flag, which must outlive the stream.
class TFakeStream final : public IAudioBackendStream
{
public:
    TFakeStream(IAudioStreamSink* ASink, int ARate, std::atomic<bool>& AFail)
        : FSink(ASink), FRate(ARate), FFail(AFail)
    {
    }
    // A std::thread destroyed while still joinable ends the program, so the stream is stopped here
    // as well.
    ~TFakeStream() override { Stop(); }
    bool Start(std::string&) override
    {
        // Set before the thread starts, because the loop would otherwise see false and end at
        // once.
        FRun = true;
        FThread = std::thread([this] {
            // A 1 kHz tone in 10 ms callbacks, until stopped or told to fail.
            std::vector<std::int16_t> block(std::size_t(FRate / 100));
            // The count runs on across the blocks, so the tone continues without a jump where one
            // block meets the next.
            long n = 0;
            while (FRun) {
                if (FFail) {
                    // Cleared before the sink is told, so a sink that asks IsAlive during the call
                    // already gets false.
                    FAlive = false;
                    FSink->StreamFailed();
                    return;
                }
                for (auto& s : block)
                    s = std::int16_t(10000 * std::sin(2 * 3.141592653589793 * 1000 * double(n++) / FRate));
                FSink->CaptureFrames(block.data(), block.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // real time: no overruns
            }
        });
        return true;
    }
    void Stop() noexcept override
    {
        FRun = false;
        // After a failure the thread has returned but still has to be joined. The check also makes
        // a second Stop harmless. Stop must not be called from the stream's own thread, which
        // cannot join itself.
        if (FThread.joinable())
            FThread.join();
    }
    bool IsAlive() const noexcept override { return FAlive; }

private:
    IAudioStreamSink* FSink;
    int FRate;
    std::atomic<bool>& FFail;
    std::atomic<bool> FRun{false};
    std::atomic<bool> FAlive{true};
    std::thread FThread;
};

class TFakeBackend final : public IAudioBackend
{
public:
    TFakeBackend(std::vector<TFakeDevice> ADevices, std::atomic<bool>& AFail)
        : FDevices(std::move(ADevices)), FFail(AFail)
    {
    }
    bool Initialize(std::string&) override { return true; }
    void Terminate() noexcept override {}
    int DeviceCount() const override { return int(FDevices.size()); }
    // The index is not checked here, so the layer above has to turn away ids outside the list
    // before it asks.
    std::optional<TBackendDeviceInfo> DeviceInfo(int AIndex) const override { return FDevices[std::size_t(AIndex)].Info; }
    int DefaultDevice(TAudioDirection) const override { return 0; }
    bool IsFormatSupported(const TBackendStreamRequest& ARequest) const override
    {
        const int only = FDevices[std::size_t(ARequest.DeviceIndex)].OnlyRate;
        // Only mono is accepted, at whatever rate. With OnlyRate 44100, a mono request for 48000
        // is refused and one for 44100 passes.
        return ARequest.Channels == 1 && (only == 0 || only == ARequest.SampleRate);
    }
    std::unique_ptr<IAudioBackendStream> OpenStream(const TBackendStreamRequest& ARequest, IAudioStreamSink* ASink,
                                                    std::string&) override
    {
        return std::make_unique<TFakeStream>(ASink, ARequest.SampleRate, FFail);
    }

private:
    std::vector<TFakeDevice> FDevices;
    std::atomic<bool>& FFail;
};

class BaseAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Ids 0 to 4 are a padded name, a blank name, a device without information, a codec for
        // both directions that runs only at 44100, and an output without input channels.
        std::vector<TFakeDevice> devices{
            {TBackendDeviceInfo{"  Mic  ", 1, 0, 48000}, 0},
            {TBackendDeviceInfo{" \t ", 1, 1, 48000}, 0},
            {std::nullopt, 0},
            {TBackendDeviceInfo{"USB Codec (hw:2,0)\n", 1, 1, 44100}, 44100},
            {TBackendDeviceInfo{"Speaker", 0, 2, 48000}, 0},
        };
        FSystem = std::make_unique<TAudioSystem>(std::make_unique<TFakeBackend>(devices, FFail));
    }
    // Declared before the system, so it is destroyed after it and the streams' reference to it
    // stays valid.
    std::atomic<bool> FFail{false};
    std::unique_ptr<TAudioSystem> FSystem;
};

} // namespace

TEST_F(BaseAudio, ListsAndNamesTrimmedWithIdsKept)
{
    ASSERT_TRUE(FSystem->IsAvailable());
    // Devices 1 and 2 are left out for want of a name, yet the codec keeps id 3: the ids are
    // backend indexes, not positions in this list.
    const std::vector<TAudioDeviceItem> in{{0, "Mic"}, {3, "USB Codec (hw:2,0)"}};
    EXPECT_EQ(FSystem->EnumerateDevices(TAudioDirection::adCapture), in);
    const std::vector<TAudioDeviceItem> out{{3, "USB Codec (hw:2,0)"}, {4, "Speaker"}};
    EXPECT_EQ(FSystem->EnumerateDevices(TAudioDirection::adPlayback), out);
    // A lookup ignores case and surrounding blanks but needs the whole name, so "USB Codec" alone
    // finds nothing.
    struct TCase
    {
        const char* Name;
        std::optional<std::int32_t> Id;
    } cases[] = {{" usb codec (HW:2,0) ", 3}, {"mic", 0}, {"USB Codec", std::nullopt}, {"", std::nullopt},
                 {"Speaker", std::nullopt}}; // an output only
    for (const TCase& c : cases)
        EXPECT_EQ(FSystem->FindDeviceIdByName(TAudioDirection::adCapture, c.Name), c.Id) << c.Name;
}

TEST_F(BaseAudio, OpenErrorsSayWhy)
{
    // Id 7 lies beyond the five devices, while id 4 exists but has no input, and both get the same
    // text. The codec with two channels fails at every rate, so converting the rate cannot help.
    struct TCase
    {
        TAudioStreamRequest Request;
        const char* Error;
    } cases[] = {
        {{-3, TAudioDirection::adCapture}, "Device id -3 is a built-in simulator, not a sound device."},
        {{0, TAudioDirection::adCapture, 48000, 3}, "Unsupported sound format: 48000 Hz, 3 channels."},
        {{7, TAudioDirection::adCapture}, "Sound input device 7 does not exist."},
        {{4, TAudioDirection::adCapture}, "Sound input device 4 does not exist."},
        {{3, TAudioDirection::adCapture, 48000, 2},
         "The sound device \"USB Codec (hw:2,0)\" cannot run 16-bit audio with 2 channel(s)."},
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_FALSE(FSystem->OpenStream(c.Request, error));
        EXPECT_EQ(error, c.Error);
    }
}

TEST_F(BaseAudio, ARefusedRateIsConvertedAndALostDeviceEndsTheRead)
{
    std::string error;
    // The device takes only 44100, so the stream is opened at that rate and converted to the 48000
    // asked for.
    auto s = FSystem->OpenStream({3, TAudioDirection::adCapture, 48000, 1, 480, 6}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->IsConverting());
    EXPECT_EQ(s->DeviceSampleRate(), 44100);
    EXPECT_EQ(FSystem->OpenStreamCount(), 1);
    // A rescan is refused as long as a stream is open.
    EXPECT_FALSE(FSystem->Rescan(error));

    // A second of the tone at the caller's rate: still 1 kHz (zero crossings), at level.
    std::vector<std::int16_t> got(48000);
    // 100 reads of 480 samples make 48000, one second at the caller's rate.
    for (std::size_t at = 0; at < got.size(); at += 480)
        ASSERT_EQ(s->Read(got.data() + at, 480, 5000), TAudioIoResult::airOk);
    int crossings = 0;
    // The first 4800 samples are skipped so that the start of the stream does not count. The other
    // 0.9 seconds hold 900 cycles with two crossings each, 1800 in all. Unconverted samples would
    // give about 1959, far outside the tolerance of 10.
    for (std::size_t i = 4800; i < got.size(); ++i)
        crossings += (got[i - 1] < 0) != (got[i] < 0);
    EXPECT_NEAR(crossings, 2 * 900, 10);
    EXPECT_GT(*std::max_element(got.begin() + 4800, got.end()), 9000);

    FFail = true;
    // Samples delivered before the failure may still be read successfully, so the error is awaited
    // over a limited number of reads.
    TAudioIoResult r = TAudioIoResult::airOk;
    for (int i = 0; i < 200 && r == TAudioIoResult::airOk; ++i)
        r = s->Read(got.data(), 480, 5000);
    EXPECT_EQ(r, TAudioIoResult::airError);
    EXPECT_EQ(s->ErrorText(), "The sound device \"USB Codec (hw:2,0)\" stopped or was removed.");
    // Releasing the stream brings the open count back to zero, and only then is the rescan
    // allowed.
    s.reset();
    EXPECT_EQ(FSystem->OpenStreamCount(), 0);
    EXPECT_TRUE(FSystem->Rescan(error));
}
