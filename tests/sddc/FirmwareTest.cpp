// The firmware path: the image walker's bounds, the upload through the boot
// loader in chunks, the jump, and the reopen of the receiver that comes back.

#include "SddcBus.h"
#include "SddcImage.h"
#include "sddc_firmware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace SddcTest;

namespace {

// Uses the library from with_image(), and each test starts on the bus that the base SetUp
// prepares.
class Firmware : public SddcBus
{
protected:
    void SetUp() override
    {
        SddcBus::SetUp();
        ASSERT_TRUE(with_image().loaded()) << dlerror();
    }
    Library& fw = with_image();
};

// Two upper-case digits per byte without separators, to match the payload text in the fake's log;
// b holds the two digits and the terminator.
std::string hex_of(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i)
    {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// Keeps only the low 16 bits. Callers print a 32-bit address as two fields, low half first, by
// passing v and then v >> 16.
std::string hex4(std::uint32_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// The writes the synthetic image must produce, as the fake logs them.
std::vector<std::string> expected_writes(const std::string& port)
{
    std::vector<std::string> out;
    const auto image = make_image();
    // Offset into the image: 4 bytes of header first, then for each section 8 bytes of length and
    // address ahead of its payload.
    std::size_t at = 4;
    for (const auto& section : kImageSections)
    {
        at += 8;
        // Chunks restart with each section, so the last one may be short: 10000 bytes would go as
        // 4096, 4096 and 1808.
        for (std::uint32_t done = 0; done < section.bytes; done += 4096)
        {
            const std::uint32_t n = std::min<std::uint32_t>(4096, section.bytes - done);
            const std::uint32_t target = section.address + done;
            out.push_back(port + " 40 A0 " + hex4(target) + " " + hex4(target >> 16) + " " +
                          hex_of(image.data() + at + done, n) + " t=2000");
        }
        at += section.bytes;
    }
    return out;
}

// The jump uses the same 40 A0 request but carries no data, which leaves two spaces before "t=" in
// its log line; that is how it is told apart from a write.
std::vector<std::string> writes_of(const std::vector<std::string>& sent)
{
    std::vector<std::string> out;
    for (const auto& r : sent)
        if (r.find(" 40 A0 ") != std::string::npos && r.find("  t=") == std::string::npos)
            out.push_back(r);
    return out;
}

// Counts from the first occurrence of the event; if the event was never logged, the range is empty
// and the result is 0.
long enumerations_after(const std::vector<std::string>& log, const std::string& event)
{
    const auto from = std::find(log.begin(), log.end(), event);
    return std::count(from, log.end(), std::string("enum"));
}

}  // namespace

TEST(FirmwareImage, TheWalkerKeepsInsideTheImage)
{
    struct WalkCase
    {
        const char* variant;
        bool valid;
    };
    for (const auto& c : {WalkCase{"good", true}, WalkCase{"badsig", false}, WalkCase{"truncated", false},
                          WalkCase{"lying", false}, WalkCase{"noend", false}})
    {
        const auto image = make_image(c.variant);
        EXPECT_EQ(sddc::image_is_valid(image.data(), image.size()), c.valid) << c.variant;
    }
    const auto good = make_image();
    std::uint32_t entry = 0;
    std::vector<sddc::fx3_section> sections;
    ASSERT_TRUE(sddc::walk_image(good.data(), good.size(), entry,
                                 [&](const sddc::fx3_section& s) { sections.push_back(s); }));
    EXPECT_EQ(entry, kImageEntry);
    ASSERT_EQ(sections.size(), 4u);
    std::size_t payload = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sections[i].address, kImageSections[i].address);
        EXPECT_EQ(sections[i].length, kImageSections[i].bytes);
        payload += sections[i].length;
    }
    // The 48 bytes between the two totals are the 4-byte header, four section heads of 8 bytes,
    // and 12 bytes for the end record and the word after it.
    EXPECT_EQ(payload, 146220u);
    EXPECT_EQ(good.size(), 146268u);

    // Every prefix of a small image, each in a buffer of exactly its size (the
    // address checker sees any read past it); only those that hold the end
    // record are valid. A length of 2^32 - 1 words does not wrap.
    const std::vector<std::uint8_t> small = {'C', 'Y', 0, 0xB0, 1, 0, 0, 0, 0, 1, 0, 0, 9, 9, 9, 9,
                                             0,   0,   0, 0,    4, 3, 2, 1, 7, 7, 7, 7};
    for (std::size_t n = 0; n <= small.size(); ++n)
    {
        std::vector<std::uint8_t> prefix(small.begin(), small.begin() + static_cast<long>(n));
        // The zero length at offset 16 and the entry address at 20 end at byte 24. The last four
        // bytes are not needed for a valid image, so prefixes of 24 to 28 bytes pass.
        EXPECT_EQ(sddc::image_is_valid(prefix.data(), prefix.size()), n >= 24) << n;
    }
    std::vector<std::uint8_t> huge = small;
    // Bytes 4 to 7 are the section's length in words. In 32-bit arithmetic, 0xFFFFFFFF words
    // become 0xFFFFFFFC bytes, and adding the payload offset 12 would give 8, which looks as if it
    // were inside the image.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    EXPECT_FALSE(sddc::image_is_valid(huge.data(), huge.size()));
    EXPECT_FALSE(sddc::image_is_valid(nullptr, 0));
}

TEST_F(Firmware, TheImageGoesUpInChunksAndTheReceiverIsReopenedOnItsPort)
{
    // A running receiver first on the bus: the reopen must not take it.
    bus("add model=3;port=1.1");
    // The different model makes the result visible: this device comes back as the RX-999, while
    // model 3 on port 1.1 would read RX-888.
    bus("add pid=00F3;port=2.4;comeback=300;after_model=5;after_serial=N5");
    EXPECT_EQ(fw.get_device_count(), 2);
    // Drops what the bus logged so far, so that the requests checked below come from the open
    // alone.
    bus("clear");
    sddc_device* dev = fw.open(1);
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(fw.get_model_name(dev), "RX-999");
    EXPECT_EQ(fw.is_superspeed(dev), 1);

    const auto sent = requests();
    const auto writes = writes_of(sent);
    // 146220 bytes in one run would need 36 chunks of 4096; it takes 38 because no chunk spans two
    // sections.
    EXPECT_EQ(writes.size(), 38u);
    EXPECT_EQ(writes, expected_writes("2.4"));
    const std::string jump = "2.4 40 A0 " + hex4(kImageEntry) + " " + hex4(kImageEntry >> 16) + "  t=1000";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), jump), 1);
    // The last four requests are the set-up of the reopened receiver, so they must follow the jump
    // and go to the same port.
    const std::vector<std::string> after(sent.end() - 4, sent.end());
    EXPECT_EQ(after, (std::vector<std::string>{"2.4 40 AB 0000 0000 00 t=1000", "2.4 C0 AC 0000 0000 in4 t=1000",
                                               "2.4 40 B2 0000 0000 0090D003 t=1000",
                                               "2.4 40 AD 0000 0000 40000000 t=1000"}));
    const auto log = log_lines();
    const auto leave = std::find(log.begin(), log.end(), "leave 2.4");
    ASSERT_NE(leave, log.end());
    // The old handle is closed straight after the device leaves the bus, before the search for the
    // receiver begins.
    EXPECT_EQ(*(leave + 1), "close 2.4");
    EXPECT_EQ(std::count(log.begin(), log.end(), "open 1.1"), 0);
    const long tries = enumerations_after(log, "leave 2.4");
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, 3);
    // The open device still holds one context; only after the close may nothing remain.
    EXPECT_EQ(bus("contexts"), "1");
    fw.close(dev);
    expect_nothing_open();

    // Running now: a second open loads nothing.
    bus("clear");
    dev = fw.open(1);
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(writes_of(requests()).empty());
    fw.close(dev);
}

// With no port to match, the search settles for a receiver that is already running: RX-888 is
// model 3 on port 1, not the model 5 that came back.
TEST_F(Firmware, WithoutAPortPathTheFirstRunningReceiverIsTaken)
{
    bus("add model=3;port=1");
    bus("add pid=00F3;port=none;comeback=0;after_model=5");
    sddc_device* dev = fw.open(1);
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(fw.get_model_name(dev), "RX-888");
    fw.close(dev);
    expect_nothing_open();
}

// Fifteen enumerations in at least 3000 ms mean about 200 ms per try, so this test really waits
// three seconds or more.
TEST_F(Firmware, AReceiverThatNeverComesBackFailsAfterFifteenTries)
{
    bus("add pid=00F3;port=3;comeback=-1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fw.open(0), nullptr);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(3000));
    const auto log = log_lines();
    EXPECT_EQ(enumerations_after(log, "leave 3"), 15);
    EXPECT_EQ(log.back(), "exit");
    expect_nothing_open();
}

// The fifth write fails and is the last request sent: no retry, no further chunk and no jump. The
// device therefore never leaves the bus, and the handle is closed before its context exits.
TEST_F(Firmware, AFailedWriteEndsTheUpload)
{
    bus("add pid=00F3;port=3;fwfail=5");
    EXPECT_EQ(fw.open(0), nullptr);
    const auto sent = requests();
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_NE(sent.back().find(" -> "), std::string::npos);
    const auto log = log_lines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "leave 3"), 0);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"close 3", "exit"}));
    expect_nothing_open();
}
