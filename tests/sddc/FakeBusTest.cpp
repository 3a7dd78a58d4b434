// The stand-in bus's bulk transfers, which the streaming code will stand on:
// completion with the counter stream, short completions, cancellation, and
// contexts that see only their own transfers.

#include "SddcBus.h"

#include <libusb.h>

#include <vector>

using namespace SddcTest;

namespace {

// Each callback adds one entry to all three vectors, so the same index in each describes the same
// completion, in order of delivery.
struct Seen
{
    std::vector<int> status;
    std::vector<int> length;
    std::vector<unsigned> first_sample;
};

// Runs inside the event call that delivers the completion, so the Seen behind user_data has to
// outlive that call.
void LIBUSB_CALL on_done(libusb_transfer* t)
{
    auto* seen = static_cast<Seen*>(t->user_data);
    seen->status.push_back(t->status);
    seen->length.push_back(t->actual_length);
    // The sample is little-endian: bytes 03 00 give 3. With fewer than two bytes the marker
    // 0xFFFFFFFF is stored, which no 16-bit sample can equal, so an empty completion is not taken
    // for sample 0.
    seen->first_sample.push_back(t->actual_length >= 2 ? t->buffer[0] | t->buffer[1] << 8 : 0xFFFFFFFFu);
}

}  // namespace

TEST(FakeBus, BulkTransfersCompleteInTheirContextsEventCall)
{
    bus("reset");
    bus("add stream=6");
    libusb_context* ctx = nullptr;
    libusb_context* other = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    ASSERT_EQ(libusb_init(&other), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x04B4, 0x00F1);
    ASSERT_NE(h, nullptr);

    Seen seen;
    unsigned char buffers[2][16] = {};
    libusb_transfer* t[2];
    for (int i = 0; i < 2; ++i)
    {
        t[i] = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(t[i], h, 0x81, buffers[i], 16, on_done, &seen, 2000);
        ASSERT_EQ(libusb_submit_transfer(t[i]), 0);
    }
    // No events have been handled yet, so t[0] is still in flight and a second submit is refused.
    EXPECT_EQ(libusb_submit_transfer(t[0]), LIBUSB_ERROR_BUSY);
    timeval tv{0, 1000};
    EXPECT_EQ(libusb_handle_events_timeout_completed(other, &tv, nullptr), 0);
    EXPECT_TRUE(seen.status.empty());
    EXPECT_EQ(libusb_handle_events_timeout_completed(ctx, &tv, nullptr), 0);
    EXPECT_EQ(seen.status, (std::vector<int>{LIBUSB_TRANSFER_COMPLETED, LIBUSB_TRANSFER_COMPLETED}));
    EXPECT_EQ(seen.length, (std::vector<int>{6, 6}));
    // Six bytes are three 16-bit samples: the first transfer holds 0, 1, 2 and the second starts
    // at 3.
    EXPECT_EQ(seen.first_sample, (std::vector<unsigned>{0, 3}));

    ASSERT_EQ(libusb_submit_transfer(t[0]), 0);
    // Cancelling is only a request; the callback with the cancelled status comes from the next
    // event call. t[1] has already completed, so there is nothing left to cancel.
    EXPECT_EQ(libusb_cancel_transfer(t[0]), 0);
    EXPECT_EQ(libusb_cancel_transfer(t[1]), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_handle_events_timeout_completed(ctx, &tv, nullptr), 0);
    EXPECT_EQ(seen.status.back(), LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(seen.length.back(), 0);

    for (auto* x : t)
        libusb_free_transfer(x);
    libusb_close(h);
    libusb_exit(other);
    libusb_exit(ctx);
    EXPECT_EQ(bus("contexts"), "0");
}

// The test's signal, served cyclically, and randomised while the device's GPIO
// word has bit 0x80.
TEST(FakeBus, SignalIsServedCyclicallyAndRandomisedByTheGpioWord)
{
    bus("reset");
    bus("add stream=8");
    const std::int16_t signal[3] = {1, 2, -3};
    ASSERT_EQ(fakeusb_signal(1, signal, 3), 0);
    EXPECT_EQ(fakeusb_signal(2, signal, 3), -1);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x04B4, 0x00F1);
    ASSERT_NE(h, nullptr);
    // Reads four samples in one 8-byte transfer. The place in the signal carries over from one
    // call to the next, so the order of the calls decides the expected words.
    auto words = [&] {
        std::uint16_t buffer[4] = {};
        Seen seen;
        libusb_transfer* t = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(t, h, 0x81, reinterpret_cast<unsigned char*>(buffer), 8, on_done, &seen, 2000);
        EXPECT_EQ(libusb_submit_transfer(t), 0);
        timeval tv{0, 1000};
        libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
        libusb_free_transfer(t);
        return std::vector<std::uint16_t>(buffer, buffer + 4);
    };
    EXPECT_EQ(words(), (std::vector<std::uint16_t>{1, 2, 0xFFFD, 1}));
    // 0xC0 has bit 0x80 set. The first read wrapped round and ended on 1, so the next starts at 2:
    // the new word does not restart the signal.
    unsigned char gpio[4] = {0xC0, 0, 0, 0};
    ASSERT_EQ(libusb_control_transfer(h, 0x40, 0xAD, 0, 0, gpio, 4, 1000), 4);
    // 2, -3 (0xFFFD, bit 0 set: 0x0003), 1 (0xFFFF), 2
    EXPECT_EQ(words(), (std::vector<std::uint16_t>{2, 0x0003, 0xFFFF, 2}));
    libusb_close(h);
    libusb_exit(ctx);
}
