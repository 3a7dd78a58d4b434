// A stand-in for librtlsdr: the entry points of rtl-sdr.h with behaviour a test
// scripts through the fakertl_* functions below. It lists scripted sticks, opens
// any listed index, and its rtlsdr_read_async delivers unsigned 8-bit IQ blocks of
// a known tone on the calling thread until rtlsdr_cancel_async (which, like the
// real library, is lost when no read is running). Every library call goes to a
// log, one line each: the function's name and its arguments.
#include <rtl-sdr.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Simulates an RTL2832 stick with its own script and log, and without a thread: rtlsdr_read_async
// generates the tone and calls back on the thread that called it. The plain script values are
// guarded by GLock and copied when a read begins, so changes to tone, pacing or rate wait for the
// next read. Stall, cancel and the block count are atomics, which lets other threads steer or
// watch a running read without the lock. Sticks have to be added before an open can succeed, and a
// read has to be running before a cancel counts.
struct rtlsdr_dev
{
    std::uint32_t Index = 0;
};

namespace {

struct TFakeStick
{
    std::string Manufacturer, Product, Serial, Name;
};

// Not recursive, and Log takes it, so the entry points below log first and lock afterwards.
std::mutex GLock;
std::vector<TFakeStick> GSticks;
std::string GLog;
int GTunerType = RTLSDR_TUNER_R820T;
int GGainCount = 29;
double GToneOffsetHz = 100000;
std::uint32_t GSampleRate = 2048000;
bool GPaced = true;
bool GReadEndsAtOnce = false;
std::atomic<bool> GStall{false};
// True from just before the first block until the loop ends; rtlsdr_cancel_async relies on it to
// tell whether there is a read to cancel.
std::atomic<bool> GInRead{false};
std::atomic<bool> GCancel{false};
std::atomic<long> GBlocks{0};
rtlsdr_dev GDevice;

void Log(const std::string& ALine)
{
    std::lock_guard lock(GLock);
    GLog += ALine;
    GLog += '\n';
}

std::string Args(std::initializer_list<long long> AArgs)
{
    std::string s;
    for (long long a : AArgs)
        s += ' ' + std::to_string(a);
    return s;
}

// Gains in tenths of a dB, evenly spaced: step 0 is 9, step 1 is 19, and step 28, the last of the
// default 29, is 289.
int GainOf(int AStep)
{
    return 9 + 10 * AStep;
}

void CopyText(char* ADst, const std::string& ASrc)
{
    if (ADst) {
        // strncpy adds no terminator when the source has 255 characters or more, so the last byte
        // is set by hand. It also pads short texts with zeros, so the destination needs a full 256
        // bytes.
        std::strncpy(ADst, ASrc.c_str(), 255);
        ADst[255] = 0;
    }
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- script

__attribute__((visibility("default"))) void fakertl_reset()
{
    // Restores the script but does not end a running read; GInRead and GCancel belong to that read
    // and are left as they are.
    std::lock_guard lock(GLock);
    GSticks.clear();
    GLog.clear();
    GTunerType = RTLSDR_TUNER_R820T;
    GGainCount = 29;
    GToneOffsetHz = 100000;
    GSampleRate = 2048000;
    GPaced = true;
    GReadEndsAtOnce = false;
    GStall = false;
    GBlocks = 0;
}

__attribute__((visibility("default"))) void fakertl_add_device(const char* AManufacturer, const char* AProduct,
                                                               const char* ASerial, const char* AName)
{
    std::lock_guard lock(GLock);
    // The texts are copied, so the caller keeps its own; none of the pointers may be null, because
    // each one initialises a std::string.
    GSticks.push_back({AManufacturer, AProduct, ASerial, AName});
}

__attribute__((visibility("default"))) void fakertl_set_tuner_type(int AType)
{
    std::lock_guard lock(GLock);
    GTunerType = AType;
}

__attribute__((visibility("default"))) void fakertl_set_gain_count(int ACount)
{
    std::lock_guard lock(GLock);
    GGainCount = ACount;
}

__attribute__((visibility("default"))) int fakertl_gain(int AStep)
{
    // Lets a test compute the expected gain from the formula the list itself uses.
    return GainOf(AStep);
}

__attribute__((visibility("default"))) void fakertl_set_tone_offset_hz(double AHz)
{
    std::lock_guard lock(GLock);
    GToneOffsetHz = AHz;
}

// Unpaced, blocks follow each other as fast as the callback returns.
__attribute__((visibility("default"))) void fakertl_set_paced(int AOn)
{
    std::lock_guard lock(GLock);
    GPaced = AOn != 0;
}

// While set, a running read delivers nothing (the stick stalls).
__attribute__((visibility("default"))) void fakertl_set_stall(int AOn)
{
    // Seen by a running read on its next pass, unlike the tone and pacing settings.
    GStall = AOn != 0;
}

__attribute__((visibility("default"))) void fakertl_set_read_ends_at_once(int AOn)
{
    std::lock_guard lock(GLock);
    GReadEndsAtOnce = AOn != 0;
}

__attribute__((visibility("default"))) long fakertl_blocks_delivered()
{
    // A block counts once its callback has returned, and the sum runs on over several reads until
    // the reset.
    return GBlocks.load();
}

__attribute__((visibility("default"))) int fakertl_in_read()
{
    // Lets a test wait until a read is running before it cancels, since an earlier cancel would be
    // lost.
    return GInRead.load() ? 1 : 0;
}

// Copies the log (NUL-terminated, cut to ASize − 1) and returns its full length.
__attribute__((visibility("default"))) std::size_t fakertl_log_copy(char* ABuf, std::size_t ASize)
{
    std::lock_guard lock(GLock);
    // A null buffer or a size of 0 only asks for the length. With a log of 10 characters and ASize
    // 4, three are copied and 10 is returned, so the caller can tell that it was cut.
    if (ABuf && ASize > 0) {
        const std::size_t n = std::min(ASize - 1, GLog.size());
        std::memcpy(ABuf, GLog.data(), n);
        ABuf[n] = 0;
    }
    return GLog.size();
}

__attribute__((visibility("default"))) void fakertl_log_clear()
{
    std::lock_guard lock(GLock);
    GLog.clear();
}

// ---------------------------------------------------------------- rtl-sdr.h

uint32_t rtlsdr_get_device_count(void)
{
    Log("rtlsdr_get_device_count");
    std::lock_guard lock(GLock);
    return uint32_t(GSticks.size());
}

const char* rtlsdr_get_device_name(uint32_t index)
{
    Log("rtlsdr_get_device_name" + Args({index}));
    std::lock_guard lock(GLock);
    // Points into the scripted stick, so the text is valid only until the stick list changes. An
    // index out of range gives an empty string, not null.
    return index < GSticks.size() ? GSticks[index].Name.c_str() : "";
}

int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product, char* serial)
{
    Log("rtlsdr_get_device_usb_strings" + Args({index}));
    std::lock_guard lock(GLock);
    if (index >= GSticks.size())
        return -1;
    CopyText(manufact, GSticks[index].Manufacturer);
    CopyText(product, GSticks[index].Product);
    CopyText(serial, GSticks[index].Serial);
    return 0;
}

int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index)
{
    Log("rtlsdr_open" + Args({index}));
    std::lock_guard lock(GLock);
    if (!dev || index >= GSticks.size())
        return -1;
    GDevice.Index = index;
    *dev = &GDevice;
    return 0;
}

int rtlsdr_close(rtlsdr_dev_t*)
{
    // Does not end a read in progress; that takes rtlsdr_cancel_async.
    Log("rtlsdr_close");
    return 0;
}

int rtlsdr_set_center_freq(rtlsdr_dev_t*, uint32_t freq)
{
    Log("rtlsdr_set_center_freq" + Args({freq}));
    return 0;
}

uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t*)
{
    Log("rtlsdr_get_center_freq");
    // The frequency set is not kept, so the answer is 0 whatever was asked for.
    return 0;
}

int rtlsdr_set_freq_correction(rtlsdr_dev_t*, int ppm)
{
    Log("rtlsdr_set_freq_correction" + Args({ppm}));
    return 0;
}

enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t*)
{
    Log("rtlsdr_get_tuner_type");
    std::lock_guard lock(GLock);
    return rtlsdr_tuner(GTunerType);
}

int rtlsdr_get_tuner_gains(rtlsdr_dev_t*, int* gains)
{
    // The log tells the two uses apart: a null call asks for the number of gains, and a call with
    // a buffer fills it. That buffer must hold GGainCount entries, as no size is passed in.
    Log(std::string("rtlsdr_get_tuner_gains ") + (gains ? "buffer" : "null"));
    std::lock_guard lock(GLock);
    if (gains)
        for (int i = 0; i < GGainCount; ++i)
            gains[i] = GainOf(i);
    return GGainCount;
}

int rtlsdr_set_tuner_gain(rtlsdr_dev_t*, int gain)
{
    Log("rtlsdr_set_tuner_gain" + Args({gain}));
    return 0;
}

int rtlsdr_set_tuner_bandwidth(rtlsdr_dev_t*, uint32_t bw)
{
    Log("rtlsdr_set_tuner_bandwidth" + Args({bw}));
    return 0;
}

int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t*, int manual)
{
    Log("rtlsdr_set_tuner_gain_mode" + Args({manual}));
    return 0;
}

int rtlsdr_set_sample_rate(rtlsdr_dev_t*, uint32_t rate)
{
    Log("rtlsdr_set_sample_rate" + Args({rate}));
    std::lock_guard lock(GLock);
    GSampleRate = rate;
    return 0;
}

uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t*)
{
    Log("rtlsdr_get_sample_rate");
    std::lock_guard lock(GLock);
    return GSampleRate;
}

int rtlsdr_set_agc_mode(rtlsdr_dev_t*, int on)
{
    Log("rtlsdr_set_agc_mode" + Args({on}));
    return 0;
}

int rtlsdr_set_direct_sampling(rtlsdr_dev_t*, int on)
{
    Log("rtlsdr_set_direct_sampling" + Args({on}));
    return 0;
}

int rtlsdr_set_offset_tuning(rtlsdr_dev_t*, int on)
{
    Log("rtlsdr_set_offset_tuning" + Args({on}));
    return 0;
}

int rtlsdr_reset_buffer(rtlsdr_dev_t*)
{
    Log("rtlsdr_reset_buffer");
    return 0;
}

#ifndef FAKE_RTL_NO_READ_ASYNC
int rtlsdr_read_async(rtlsdr_dev_t*, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num, uint32_t buf_len)
{
    Log("rtlsdr_read_async" + Args({buf_num, buf_len}));
    double offset, rate;
    bool paced;
    {
        // Copies the script and releases the lock before the loop; holding it would block each
        // logged call made while the read runs, including the cancel.
        std::lock_guard lock(GLock);
        // Leaves before GInRead is set, so a cancel after this still finds no read.
        if (GReadEndsAtOnce)
            return -1;
        offset = GToneOffsetHz;
        rate = GSampleRate;
        paced = GPaced;
    }
    // The old cancel is cleared before GInRead is raised. In the other order, a cancel arriving
    // between the two would be accepted and then wiped out, and the read would go on.
    GCancel = false;
    GInRead = true;
    // A length of 0 selects 262144 bytes, which is 131072 pairs. buf_num is only logged, as a
    // single buffer is reused for each block.
    std::vector<unsigned char> buf(buf_len ? buf_len : 262144);
    // Phase advance per pair: with 100000 Hz at 2048000 it is about 0.307 radians, so one turn
    // takes 20.48 pairs.
    const double step = 2 * M_PI * offset / rate;
    double phase = 0;
    auto deadline = std::chrono::steady_clock::now();
    while (!GCancel.load()) {
        if (GStall.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Moves the schedule along with the stall; otherwise the missed blocks would come in a
            // burst once it ends.
            deadline = std::chrono::steady_clock::now();
            continue;
        }
        // The bound i + 1 keeps the pair inside the buffer; with an odd length the last byte stays
        // 0.
        for (std::size_t i = 0; i + 1 < buf.size(); i += 2) {
            // Centred near the middle of the unsigned range, the values run from 27 to 227 and
            // cannot wrap.
            buf[i] = static_cast<unsigned char>(std::lround(127.4 + 100 * std::cos(phase)));
            buf[i + 1] = static_cast<unsigned char>(std::lround(127.4 + 100 * std::sin(phase)));
            phase = std::fmod(phase + step, 2 * M_PI);
        }
        // Runs on the caller's thread, so a slow callback delays the next block. A cancel made
        // from inside it takes effect when the loop condition is tested again.
        cb(buf.data(), uint32_t(buf.size()), ctx);
        ++GBlocks;
        if (paced) {
            // Adds to the previous deadline rather than to the current time, so the time spent in
            // the callback does not build up as drift. The default block at 2048000 lasts 64 ms.
            deadline += std::chrono::nanoseconds(static_cast<long long>(1e9 * double(buf.size() / 2) / rate));
            std::this_thread::sleep_until(deadline);
        }
    }
    GInRead = false;
    return 0;
}
#endif

int rtlsdr_cancel_async(rtlsdr_dev_t*)
{
    Log("rtlsdr_cancel_async");
    // Returns without setting GCancel, so a cancel that comes too early has no effect on a later
    // read.
    if (!GInRead.load())
        return -2;
    GCancel = true;
    return 0;
}

#ifndef FAKE_RTL_NO_BIAS_TEE
int rtlsdr_set_bias_tee(rtlsdr_dev_t*, int on)
{
    Log("rtlsdr_set_bias_tee" + Args({on}));
    return 0;
}
#endif

} // extern "C"
