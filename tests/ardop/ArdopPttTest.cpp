// PTT keying: the port texts, the serial set-up and its lines (observed through the
// line call, since ptys refuse modem-line requests), CAT bytes on a socat pty, CM108
// reports through a recording HID binding (and a virtual chip where /dev/uhid
// exists), rigctld, and the program's CAT relay.
#include "ArdopStationSupport.h"
#include "Base.Serial.h"
#include "ardop_ptt.h"
#include "ardop_text.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

using namespace ArdopTest;

TEST(ArdopPtt, PortTextsSplitABaudOnlyAfterTheLastColonWhenAllDigits)
{
    struct Row
    {
        std::string Text, Name;
        std::optional<std::int32_t> Baud;
    };
    // This path holds colons of its own. The text after its last one, "1.0-port0", is not all
    // digits, so the whole path stays the name; with ":38400" added, just that suffix is cut off.
    // A bare trailing colon, as in "/dev/ttyS0:", has no digits after it and also stays in the
    // name.
    const std::string byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0";
    for (const Row& r : std::vector<Row>{{"/dev/ttyUSB0", "/dev/ttyUSB0", std::nullopt},
                                         {"/dev/ttyUSB0:9600", "/dev/ttyUSB0", 9600},
                                         {byPath, byPath, std::nullopt},
                                         {byPath + ":38400", byPath, 38400},
                                         {"COM5", "COM5", std::nullopt},
                                         {"5", "5", std::nullopt},
                                         {"/dev/ttyS0:", "/dev/ttyS0:", std::nullopt}}) {
        std::string name;
        std::optional<std::int32_t> baud;
        Ardop::SplitPortBaud(r.Text, name, baud);
        EXPECT_EQ(name, r.Name) << r.Text;
        EXPECT_EQ(baud, r.Baud) << r.Text;
    }
}

TEST(ArdopPtt, VidPidPairsReadDecimalOctalAndHex)
{
    struct Row
    {
        std::string Text;
        bool Ok;
        std::uint16_t Vid, Pid;
    };
    // The number base follows the prefix as in C: octal 06614 is 6*512 + 6*64 + 1*8 + 4 = 3468 =
    // 0x0d8c, and 014 is 12 = 0x000c. A slash separates the pair as well as a colon does. 0x10000
    // is one more than 16 bits can hold, so it has to be refused and not cut down to 0.
    for (const Row& r : std::vector<Row>{{"0x0d8c:0x000c", true, 0x0d8c, 0x000c},
                                         {"3468:12", true, 3468, 12},
                                         {"06614/014", true, 06614, 014},
                                         {"0X0D8C:0X000C", true, 0x0d8c, 0x000c},
                                         {"0x0d8c", false, 0, 0},
                                         {"0x0d8c:zz", false, 0, 0},
                                         {"0x10000:1", false, 0, 0}}) {
        std::uint16_t vid = 0, pid = 0;
        EXPECT_EQ(Ardop::ParseVidPid(r.Text, vid, pid), r.Ok) << r.Text;
        // The outputs are compared on success alone; the test sets no rule for what a refused text
        // leaves in them.
        if (r.Ok) {
            EXPECT_EQ(vid, r.Vid) << r.Text;
            EXPECT_EQ(pid, r.Pid) << r.Text;
        }
    }
}

namespace {

// A pseudo-terminal the TNC opens as its serial port.
struct TPty
{
    // The master end stays open for the life of the object. The tests declare the TPty before the
    // context, so the context is destroyed first and the slave is not hung up while the TNC still
    // holds it.
    int Master = -1;
    std::string Slave;
    TPty()
    {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process. The
        // slave can be opened only after grantpt and unlockpt.
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(Master);
        ::unlockpt(Master);
        // ptsname returns a pointer to a static buffer, so the name is copied into a string at
        // once.
        Slave = ::ptsname(Master);
    }
    ~TPty() { ::close(Master); }
};

// One recorded call of the SetLine hook. The defaulted comparison lets a test compare a whole
// sequence of calls, order included, with an expected vector.
struct TLineEdge
{
    int Line;
    bool On;
    bool operator==(const TLineEdge&) const = default;
};

// Reads back the port's HUPCL flag, which makes the driver drop the modem lines when the last
// descriptor closes. If the ioctl fails, the zeroed structure gives false.
bool HangsUpOnClose(int AFd)
{
    struct termios2 t{};
    ::ioctl(AFd, TCGETS2, &t);
    return (t.c_cflag & HUPCL) != 0;
}

} // namespace

TEST(ArdopPtt, SerialKeyingDrivesRtsOrDtrThroughTheLineCall)
{
    using Base::Serial::mlDtr;
    using Base::Serial::mlRts;
    struct Row
    {
        std::int32_t Mode;
        std::vector<TLineEdge> Key, Unkey;
    };
    // The mode is a set of bits: with both set, RTS changes before DTR on keying and on unkeying
    // alike, and the comparison of the edges holds the code to that order.
    for (const Row& r : std::vector<Row>{{Ardop::PTTRTS, {{mlRts, true}}, {{mlRts, false}}},
                                         {Ardop::PTTDTR, {{mlDtr, true}}, {{mlDtr, false}}},
                                         {Ardop::PTTRTS | Ardop::PTTDTR,
                                          {{mlRts, true}, {mlDtr, true}},
                                          {{mlRts, false}, {mlDtr, false}}}}) {
        SCOPED_TRACE(r.Mode);
        TPty pty;
        TConsoleContext c;
        std::vector<TLineEdge> edges;
        // The hook has to be in place before SetupPTT, because the set-up itself already drives
        // both lines. Returning true reports the change as done, which a real request on a pty
        // could not.
        c.Ctx.Ptt.SetLine = [&](int, int ALine, bool AOn) {
            edges.push_back({ALine, AOn});
            return true;
        };
        c.Ctx.Cmd.PTTPort = pty.Slave + ":9600";
        c.Ctx.Cmd.PTTMode = r.Mode;
        Ardop::SetupPTT(c.Ctx);
        ASSERT_GE(c.Ctx.Ptt.hPTTDevice, 0);
        EXPECT_EQ(c.Ctx.Cmd.PTTBAUD, 9600);
        EXPECT_TRUE(c.Ctx.Cmd.RadioControl);
        EXPECT_EQ(c.Count("Using RTS on port " + pty.Slave + " for PTT"), 1u);
        // Both lines low at set-up; a port that only keys keeps HUPCL.
        EXPECT_EQ(edges, (std::vector<TLineEdge>{{mlRts, false}, {mlDtr, false}}));
        EXPECT_TRUE(HangsUpOnClose(c.Ctx.Ptt.hPTTDevice));
        // Emptied before each keying call, so that the next comparison sees the edges of that one
        // call and not those of the set-up.
        edges.clear();
        Ardop::KeyPTT(c.Ctx, true);
        EXPECT_EQ(edges, r.Key);
        edges.clear();
        Ardop::KeyPTT(c.Ctx, false);
        EXPECT_EQ(edges, r.Unkey);
        // After a key and unkey pair the start time of the round-trip measurement has been set and
        // the first LED is off again.
        EXPECT_NE(c.Ctx.Ptt.dttStartRTMeasure, 0u);
        EXPECT_EQ(int(c.Ctx.Link.Leds[0]), 0);
    }
}

TEST(ArdopPtt, ACatAndPttPortOfOnePathSharesOneDescriptorAndClearsHupcl)
{
    TPty pty;
    TConsoleContext c;
    c.Ctx.Ptt.SetLine = [](int, int, bool) { return true; };
    c.Ctx.Cmd.PTTPort = pty.Slave;
    // The two port texts differ by the ":4800" suffix, so the paths can match only once the baud
    // rate has been split off. Opening the device twice would give two descriptors and fail the
    // comparison below.
    c.Ctx.Cmd.CATPort = pty.Slave + ":4800";
    // A length of 1 is enough to make the on and off commands count as defined; their contents do
    // not matter, since this test never keys.
    c.Ctx.Cmd.PTTOffCmdLen = 1;
    c.Ctx.Cmd.PTTOnCmdLen = 1;
    c.Ctx.Cmd.PTTMode = Ardop::PTTCAT;
    Ardop::SetupPTT(c.Ctx);
    ASSERT_GE(c.Ctx.Ptt.hPTTDevice, 0);
    EXPECT_EQ(c.Ctx.Ptt.hCATDevice, c.Ctx.Ptt.hPTTDevice);
    // The opposite of a port that only keys: on a port shared with CAT, closing the descriptor
    // must not drop the lines.
    EXPECT_FALSE(HangsUpOnClose(c.Ctx.Ptt.hCATDevice));
    EXPECT_TRUE(c.Ctx.Run.CatPortOpen);
    EXPECT_EQ(c.Count("CAT Control on port " + pty.Slave), 1u);
    EXPECT_EQ(c.Count("PTT using CAT Port"), 1u);
}

TEST(ArdopPtt, PortNumbersAreNotGuessedIntoPathsAndLeaveKeyingToTheHost)
{
    for (const std::string name : {"COM5", "5", "/dev/qh_no_such_tty"}) {
        TConsoleContext c;
        // The failure message goes to standard output and not to the context's log, so the capture
        // has to begin before SetupPTT runs.
        testing::internal::CaptureStdout();
        c.Ctx.Cmd.PTTPort = name;
        Ardop::SetupPTT(c.Ctx);
        const std::string out = testing::internal::GetCapturedStdout();
        // The message must carry the name exactly as it was given. A "COM5" or "5" turned into
        // some device path would not be found here.
        EXPECT_NE(out.find(" " + name + " could not be opened \r\n "), std::string::npos) << out;
        EXPECT_EQ(c.Ctx.Ptt.hPTTDevice, -1);
        EXPECT_FALSE(c.Ctx.Cmd.RadioControl);
    }
}

TEST(ArdopPtt, AnUnkeyStringWithoutACatPortIsWarnedAbout)
{
    TConsoleContext c;
    // An off command is defined while CATPort is left alone. That gives a warning and no radio
    // control, so keying is still left to the host.
    c.Ctx.Cmd.PTTOffCmdLen = 1;
    Ardop::SetupPTT(c.Ctx);
    EXPECT_EQ(c.Count("Warning PTT Off string defined but no CAT port"), 1u);
    EXPECT_FALSE(c.Ctx.Cmd.RadioControl);
}

TEST(ArdopPtt, CatBytesArriveInOrderAroundEachTransmission)
{
    TPtyPair pty;
    std::string why;
    if (!pty.Start(why))
        GTEST_SKIP() << why;
    TConsoleContext c;
    c.Ctx.Cmd.PTTPort.clear();
    c.Ctx.Cmd.CATPort = pty.Radio;
    // The return value is the number of bytes parsed and becomes the command length: 16 hex digits
    // give 8 bytes. The 64 is the room offered for the result.
    c.Ctx.Cmd.PTTOnCmdLen = std::uint8_t(Ardop::ParseHexBytes("FEFE94E01C0001FD", c.Ctx.Cmd.PTTOnCmd.data(), 64, true));
    c.Ctx.Cmd.PTTOffCmdLen = std::uint8_t(Ardop::ParseHexBytes("FEFE94E01C0000FD", c.Ctx.Cmd.PTTOffCmd.data(), 64, true));
    c.Ctx.Cmd.PTTMode = Ardop::PTTCAT;
    c.Ctx.Cmd.PlaybackDevice = "NOSOUND";
    Ardop::SetupPTT(c.Ctx);
    ASSERT_TRUE(Ardop::InitSound(c.Ctx, false));
    // The explicit length of 8 is needed because the commands contain zero bytes; built from the
    // bare literal, the string would end after the fifth byte. On and off differ in the seventh
    // byte alone, 01 against 00.
    const std::string on("\xFE\xFE\x94\xE0\x1C\x00\x01\xFD", 8), off("\xFE\xFE\x94\xE0\x1C\x00\x00\xFD", 8);
    // The second round shows that the flush leaves the state ready for another keying.
    for (int round = 0; round < 2; ++round) {
        Ardop::KeyPTT(c.Ctx, true);
        EXPECT_EQ(pty.ReadPeer(), on);
        Ardop::SoundInit(c.Ctx);
        Ardop::SendtoCard(c.Ctx, 1200);
        // Handing samples to the sound side must put nothing on the CAT port between the on and
        // the off command. The read waits 20 ms for stray bytes.
        EXPECT_EQ(pty.ReadPeer(20), "");
        c.Ctx.Sound.Number = 50;
        // No KeyPTT(false) is called here: the off command has to come out of SoundFlush itself,
        // at the end of the transmission.
        Ardop::SoundFlush(c.Ctx);
        EXPECT_EQ(pty.ReadPeer(), off);
    }
}

namespace {

// Stands in for hidapi: devices as a table, every call recorded.
class TRecordingHid final : public Ardop::IHidBinding
{
public:
    std::vector<Ardop::THidDeviceInfo> Devices;
    std::vector<std::string> Opened;
    std::vector<std::vector<std::uint8_t>> Reports;
    // Counts the Close calls, so that a test can match them against the entries in Opened.
    int Closed = 0;
    // Cleared, it makes OpenPath fail with ENOENT, as if the device node had gone.
    bool Present = true;
    bool WriteFails = false;

    std::vector<Ardop::THidDeviceInfo> Enumerate() override { return Devices; }
    void* OpenPath(const std::string& APath) override
    {
        // Recorded before the presence check, so attempts that fail are in the list too.
        Opened.push_back(APath);
        if (!Present) {
            // ENOENT is 2 on Linux, which is the "Error 2" that the set-up failure messages are
            // expected to show.
            errno = ENOENT;
            return nullptr;
        }
        // Any non-null pointer serves as the handle. Write and Close ignore it and it owns
        // nothing, so there is nothing to free.
        return this;
    }
    int Write(void*, const std::uint8_t* AData, std::size_t ALen) override
    {
        // A failed write is not added to Reports; the list holds just the reports that were
        // accepted.
        if (WriteFails)
            return -1;
        Reports.emplace_back(AData, AData + ALen);
        return int(ALen);
    }
    void Close(void*) override { ++Closed; }
    std::string ErrorText(void*) override { return "Broken pipe"; }
};

} // namespace

TEST(ArdopPtt, Cm108KeysTheLastMatchingDeviceWithItsReports)
{
    TConsoleContext c;
    auto hid = std::make_shared<TRecordingHid>();
    // Two entries share the wanted IDs, so the test can tell the first match from the last:
    // /dev/hidraw2 has to win. The keyboard is there to show that other devices are logged but not
    // chosen.
    hid->Devices = {{"/dev/hidraw0", "USB Keyboard", 0x046d, 0xc31c},
                    {"/dev/hidraw1", "C-Media USB Headphone Set", 0x0d8c, 0x000c},
                    {"/dev/hidraw2", "C-Media USB Headphone Set", 0x0d8c, 0x000c}};
    c.Ctx.Ptt.Hid = hid;
    c.Ctx.Cmd.PTTPort = "0x0d8c:0x000c";
    Ardop::SetupPTT(c.Ctx);
    EXPECT_EQ(c.Count("HID Device C-Media USB Headphone Set VID 0d8c PID 000c /dev/hidraw1"), 1u);
    EXPECT_EQ(c.Count("HID Device USB Keyboard VID 046d PID c31c /dev/hidraw0"), 1u);
    EXPECT_EQ(c.Count("Using CM108 device 0d8c:000c for PTT"), 1u);
    EXPECT_EQ(c.Ctx.Ptt.CM108Device, "/dev/hidraw2");
    EXPECT_EQ(c.Ctx.Cmd.PTTMode, Ardop::PTTCM108);
    EXPECT_TRUE(c.Ctx.Cmd.RadioControl);
    Ardop::KeyPTT(c.Ctx, true);
    Ardop::KeyPTT(c.Ctx, false);
    // The leading 0 is the report number that hidapi expects in front of the data. Between keying
    // and unkeying just the fourth byte changes, from 4 to 0, while the third stays 4.
    EXPECT_EQ(hid->Reports, (std::vector<std::vector<std::uint8_t>>{{0, 0, 4, 4, 0}, {0, 0, 4, 0, 0}}));
    // Opened to check at start, then once for each keying, and closed every time.
    EXPECT_EQ(hid->Opened, (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw2", "/dev/hidraw2"}));
    EXPECT_EQ(hid->Closed, 3);

    // The chip unplugged: every keying says so; a failing write is logged.
    hid->Present = false;
    testing::internal::CaptureStdout();
    Ardop::KeyPTT(c.Ctx, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unable to open device\n");
    // The device is back, so the open succeeds and the failure now comes from the write, which
    // takes the other error path.
    hid->Present = true;
    hid->WriteFails = true;
    Ardop::KeyPTT(c.Ctx, false);
    EXPECT_EQ(c.Count("Unable to write(): Broken pipe"), 1u);
}

TEST(ArdopPtt, Cm108SetUpFailuresKeepThePreviousMethod)
{
    struct Row
    {
        std::string Text;
        bool Present;
        std::string Line;
    };
    // The one listed device has product 0x0013. The first row therefore matches nothing, opens
    // nothing and logs no failure. The second matches but cannot be opened, and its message prints
    // the IDs without leading zeros. The last two give a path, which is used directly although the
    // device table does not list it.
    for (const Row& r : std::vector<Row>{{"0x0d8c:0x000c", true, ""},
                                         {"0x0d8c:0x0013", false, "Unable to open CM108 device d8c 13 Error 2"},
                                         {"/dev/hidraw7", false, "Unable to open CM108 device /dev/hidraw7 Error 2"},
                                         {"/dev/hidraw7", true, "Using CM108 device /dev/hidraw7 for PTT"}}) {
        SCOPED_TRACE(r.Text);
        TConsoleContext c;
        auto hid = std::make_shared<TRecordingHid>();
        hid->Devices = {{"/dev/hidraw1", "C-Media", 0x0d8c, 0x0013}};
        hid->Present = r.Present;
        c.Ctx.Ptt.Hid = hid;
        c.Ctx.Cmd.PTTPort = r.Text;
        Ardop::SetupPTT(c.Ctx);
        // rfind with position 0 tests for a prefix: a row expects success exactly when its line
        // begins with "Using".
        const bool used = r.Line.rfind("Using", 0) == 0;
        // On failure the mode must still be PTTRTS, the value it has without any CM108 set-up.
        EXPECT_EQ(c.Ctx.Cmd.PTTMode, used ? Ardop::PTTCM108 : Ardop::PTTRTS);
        EXPECT_EQ(bool(c.Ctx.Cmd.RadioControl), used);
        if (!r.Line.empty())
            EXPECT_EQ(c.Count(r.Line), 1u) << c.Text();
        else
            EXPECT_TRUE(hid->Opened.empty());
    }
}

namespace {

// A virtual CM108 (VID 0d8c, PID 000c) made through /dev/uhid: one 4-byte output
// report, which the kernel hands back to us as UHID_OUTPUT events.
class TVirtualCm108
{
public:
    bool Create()
    {
        // The virtual device lives as long as this descriptor, so it is kept open until the
        // destructor.
        FFd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (FFd < 0)
            return false;
        static const std::uint8_t descriptor[] = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                                  0x75, 0x08, 0x95, 0x04, 0x09, 0x00, 0x91, 0x02, 0xC0};
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "QH virtual CM108");
        // The kernel reads this many bytes of rd_data as the report descriptor, so it must match
        // the length copied below.
        ev.u.create2.rd_size = sizeof descriptor;
        ev.u.create2.bus = BUS_USB;
        ev.u.create2.vendor = 0x0d8c;
        ev.u.create2.product = 0x000c;
        std::memcpy(ev.u.create2.rd_data, descriptor, sizeof descriptor);
        return ::write(FFd, &ev, sizeof ev) == ssize_t(sizeof ev);
    }
    ~TVirtualCm108()
    {
        // Create may have failed or never been called, in which case there is no device to remove.
        // The result of the write is dropped on purpose, since a destructor has no way to report
        // it.
        if (FFd >= 0) {
            uhid_event ev{};
            ev.type = UHID_DESTROY;
            [[maybe_unused]] const ssize_t n = ::write(FFd, &ev, sizeof ev);
            ::close(FFd);
        }
    }
    // The next output report's bytes; empty when none came within AMs.
    std::vector<std::uint8_t> NextOutput(int AMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (std::chrono::steady_clock::now() < end) {
            // Polling in slices of 50 ms lets the loop look at its deadline again, so the wait can
            // overrun AMs by about one slice.
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            uhid_event ev{};
            if (::read(FFd, &ev, sizeof ev) <= 0)
                break;
            // The kernel also sends events about the device's start and opening. Those are read
            // and passed over until an output report arrives.
            if (ev.type == UHID_OUTPUT)
                return {ev.u.output.data, ev.u.output.data + ev.u.output.size};
        }
        return {};
    }

private:
    int FFd = -1;
};

} // namespace

TEST(ArdopPtt, Cm108ThroughAVirtualChipOnUhid)
{
    if (::access("/dev/uhid", R_OK | W_OK) != 0)
        GTEST_SKIP() << "/dev/uhid is not there (or not writable): no virtual CM108 can be made";
    TVirtualCm108 chip;
    ASSERT_TRUE(chip.Create()) << std::strerror(errno);
    // Wait until its hidraw node is there.
    auto hid = Ardop::CreateHidapiBinding();
    bool seen = false;
    // Device nodes appear some time after the create request. 100 tries with 20 ms between them
    // allow about two seconds, plus the time the enumerations take.
    for (int i = 0; i < 100 && !seen; ++i) {
        for (const auto& d : hid->Enumerate())
            seen = seen || (d.VendorId == 0x0d8c && d.ProductId == 0x000c);
        if (!seen)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(seen) << "the virtual chip did not appear as a hidraw device";
    TConsoleContext c;
    c.Ctx.Cmd.PTTPort = "0x0d8c:0x000c";
    Ardop::SetupPTT(c.Ctx);
    ASSERT_EQ(c.Ctx.Cmd.PTTMode, Ardop::PTTCM108) << c.Text();
    // hidraw passes the report without its number byte (the device has no report ids).
    auto tail = [](std::vector<std::uint8_t> AReport) {
        // The last four bytes are compared, so the result is the same whether or not a number byte
        // comes first: 0 0 4 4 0 becomes 0 4 4 0. A shorter report is returned as it is and fails
        // the comparison.
        return AReport.size() >= 4 ? std::vector<std::uint8_t>(AReport.end() - 4, AReport.end()) : AReport;
    };
    Ardop::KeyPTT(c.Ctx, true);
    EXPECT_EQ(tail(chip.NextOutput(1000)), (std::vector<std::uint8_t>{0, 4, 4, 0}));
    Ardop::KeyPTT(c.Ctx, false);
    EXPECT_EQ(tail(chip.NextOutput(1000)), (std::vector<std::uint8_t>{0, 4, 0, 0}));
}

namespace {

// Whether the TCP listener on 127.0.0.1:APort is a socket of process APid. A port
// named free a moment ago may have been taken by another test's server; then
// rigctld cannot bind it, and whoever answers there is not the rig under test.
bool ListenerBelongsTo(pid_t APid, int APort)
{
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char want[16];
    std::snprintf(want, sizeof want, "0100007F:%04X", unsigned(APort));
    std::string inode;
    while (std::getline(tcp, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, state, queues, timer, retr, uid, timeout, ino;
        // State 0A is LISTEN and the tenth field is the socket's inode. The two queue sizes are
        // joined by a colon and read as one field, as are the timer's two values. The heading line
        // never equals the wanted address and drops out.
        if (f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> ino && local == want &&
            state == "0A")
            inode = ino;
    }
    if (inode.empty())
        return false;
    // A socket's entry under /proc/<pid>/fd is a link with this text, which ties the inode found
    // above to the process.
    const std::string socket = "socket:[" + inode + "]";
    std::error_code ec;
    // With an error code passed in, a process that has already exited gives an empty range and the
    // answer false, not an exception. A descriptor closed in the meantime likewise yields an empty
    // link that matches nothing.
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(APid) + "/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(e.path(), ec2).string() == socket)
            return true;
    }
    return false;
}

// Runs a rigctld child process on a local port and asks it for its PTT state. Start counts as done
// only when the child itself owns the listening socket. Pid is positive just while there is a
// child to be reaped, and Stop and the destructor rely on that.
struct TRigctld
{
    pid_t Pid = -1;
    int Port = 0;
    // On APort, or on a free one (tried again on another while a foreign
    // listener holds the one picked).
    bool Start(int APort = 0)
    {
        // A port given by the caller gets one try, since the test needs that very port; a port
        // picked here may be replaced up to four times.
        for (int attempt = 0; attempt < (APort == 0 ? 5 : 1); ++attempt) {
            Port = APort != 0 ? APort : int(FreePortPair());
            if (Port == 0)
                return false;
            if (Spawn())
                return true;
            // Ends a child that is still running without owning the port. If Spawn has already
            // reaped it, Pid is -1 and this does nothing.
            Stop();
        }
        return false;
    }
    bool Spawn()
    {
        // The dummy rig keys only with its PTT type set to the rig's own command.
        std::vector<std::string> args{"rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", std::to_string(Port)};
        // The pointers refer to the strings in args, so args must not change before the spawn. The
        // list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const bool ok = posix_spawnp(&Pid, "rigctld", &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (!ok) {
            // After a failed spawn the value of Pid is not defined, so it is reset to keep Stop
            // from signalling an unrelated process.
            Pid = -1;
            return false;
        }
        // Up to 200 checks 20 ms apart, about four seconds, for the child to begin listening.
        for (int i = 0; i < 200; ++i) {
            if (ListenerBelongsTo(Pid, Port))
                return true;
            int st = 0;
            // A child that has exited is reaped by this call, and its number may then be used
            // again by the system. Pid is cleared so that Stop neither signals nor waits for it.
            if (::waitpid(Pid, &st, WNOHANG) == Pid) { // could not bind
                Pid = -1;
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void Stop()
    {
        // The check matters: kill with -1 would signal every process the user may signal. Waiting
        // after the signal leaves no zombie and ensures the process has let go of its port, which
        // the restart on the same port needs. Clearing Pid makes a second call harmless.
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            int st = 0;
            ::waitpid(Pid, &st, 0);
            Pid = -1;
        }
    }
    ~TRigctld() { Stop(); }
    // What rigctl reads of the rig's PTT.
    std::string Ptt() const
    {
        // rigctl connects as a client of its own, so the answer shows the state held by rigctld
        // and not what the TNC believes it has sent.
        const TRun r = RunProgramNamed("rigctl", {"-m", "2", "-r", "127.0.0.1:" + std::to_string(Port), "t"});
        std::string out = r.Out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    static TRun RunProgramNamed(const std::string& AProgram, const std::vector<std::string>& AArgs)
    {
        // The directory has to outlive the child and the ReadFile below, because the child's
        // standard output goes to a file inside it.
        TTempDir d;
        const std::string out = (d.Path / "out").string();
        std::vector<std::string> args{AProgram};
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        TRun r;
        if (posix_spawnp(&pid, AProgram.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
            int st = 0;
            ::waitpid(pid, &st, 0);
            // A child ended by a signal has no exit status and is reported as -1.
            r.ExitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        r.Out = ReadFile(out);
        return r;
    }
};

} // namespace

TEST(ArdopPtt, RigctldKeysWithTAndReconnectsAfterALostConnection)
{
    TRigctld rig;
    if (!rig.Start())
        GTEST_SKIP() << "rigctld -m 1 cannot start";
    TConsoleContext c;
    c.Ctx.Cmd.PTTPort = "127.0.0.1:" + std::to_string(rig.Port);
    Ardop::SetupPTT(c.Ctx);
    EXPECT_EQ(c.Count("Using Hamlib at 127.0.0.1:" + std::to_string(rig.Port) + " for PTT"), 1u);
    EXPECT_EQ(c.Ctx.Cmd.PTTMode, Ardop::PTTHAMLIB);
    EXPECT_TRUE(c.Ctx.Cmd.RadioControl);
    EXPECT_TRUE(c.Ctx.Ptt.Hamlib.IsOpen());
    // Polls as the TNC's loop does until ADone holds (checked every 100 ms: asking
    // rigctld starts a program), 10 s at the most on a loaded machine.
    auto settleUntil = [&](const auto& ADone) {
        for (int i = 0; i < 1000; ++i) {
            Ardop::PollHamlib(c.Ctx);
            std::this_thread::sleep_for(10ms);
            if (i % 10 == 9 && ADone())
                return;
        }
    };
    Ardop::KeyPTT(c.Ctx, true);
    settleUntil([&] { return rig.Ptt() == "1"; });
    // settleUntil returns without a word when its time runs out, so the state is asked for once
    // more and checked here.
    EXPECT_EQ(rig.Ptt(), "1");
    Ardop::KeyPTT(c.Ctx, false);
    settleUntil([&] { return rig.Ptt() == "0"; });
    EXPECT_EQ(rig.Ptt(), "0");
    EXPECT_EQ(c.Count("Hamlib PTT answer"), 0u) << c.Text();

    // rigctld restarts on the same port: the loss is seen, the next keying reconnects.
    const int port = rig.Port;
    rig.Stop();
    // Nothing is keyed at this point: polling alone has to notice that the connection is gone.
    settleUntil([&] { return !c.Ctx.Ptt.Hamlib.IsOpen(); });
    EXPECT_FALSE(c.Ctx.Ptt.Hamlib.IsOpen());
    TRigctld again;
    ASSERT_TRUE(again.Start(port));
    // The connection is known to be closed here, so this call can reach the rig only by opening a
    // new one. The key request must survive until that is up.
    Ardop::KeyPTT(c.Ctx, true);
    settleUntil([&] { return again.Ptt() == "1"; });
    EXPECT_EQ(again.Ptt(), "1");
    Ardop::ReleasePTT(c.Ctx);
    settleUntil([&] { return again.Ptt() == "0"; });
    EXPECT_EQ(again.Ptt(), "0");
}

TEST(ArdopPtt, TheProgramRelaysRadioHexBetweenHostAndCatPort)
{
    TPtyPair pty;
    std::string why;
    if (!pty.Start(why))
        GTEST_SKIP() << why;
    TTnc tnc({"-c", pty.Radio + ":9600", "-k", "FEFE", "-u", "FDFD"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    // Before any RADIOHEX the radio's bytes are not passed on.
    ASSERT_TRUE(pty.WritePeer("early"));
    // Gives the TNC time to read and drop the early bytes. Without the pause they could still be
    // waiting when RADIOHEX turns the relay on, and would then reach the host.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(host.SendLine("RADIOHEX 414243"));
    EXPECT_EQ(pty.ReadPeer(1000), "ABC");
    ASSERT_TRUE(pty.WritePeer("xyz"));
    // 78 79 7A are the codes of x, y and z. Reading up to this line also collects anything sent
    // before it, which the count below searches.
    const auto lines = host.ReadUntil("RADIOHEX 78797A");
    EXPECT_EQ(lines.back(), "RADIOHEX 78797A");
    // 65 61 72 6C 79 is "early" in hex.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RADIOHEX 6561726C79"), 0);
    EXPECT_EQ(tnc.Stop(), 0);
    const std::string out = tnc.Child->Out();
    EXPECT_NE(out.find("CAT Control on port " + pty.Radio), std::string::npos) << out;
    EXPECT_NE(out.find("PTT using CAT Port"), std::string::npos);
    EXPECT_EQ(out.find("could not be opened"), std::string::npos);
}

// The program keying a radio by CAT bytes around its own transmissions (two-tone
// tests, played without sound): on before, off after, once each, every time; the
// host hears no PTT notices since the TNC keys the radio itself.
TEST(ArdopPtt, TheProgramsTransmissionsAreKeyedOnAndOffByCatBytes)
{
    TPtyPair pty;
    std::string why;
    if (!pty.Start(why))
        GTEST_SKIP() << why;
    TTnc tnc({"-c", pty.Radio + ":9600", "-k", "FEFE94E01C0001FD", "-u", "FEFE94E01C0000FD"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    ASSERT_TRUE(host.SendLine("MYCALL K1AB"));
    EXPECT_EQ(host.ReadLine(), "MYCALL now K1AB");
    const std::string on("\xFE\xFE\x94\xE0\x1C\x00\x01\xFD", 8), off("\xFE\xFE\x94\xE0\x1C\x00\x00\xFD", 8);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host.SendLine("TWOTONETEST"));
        EXPECT_EQ(host.ReadLine(), "TWOTONETEST");
        // Both, however the relay splits them or the machine delays the second.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (got.size() < on.size() + off.size() && std::chrono::steady_clock::now() < end)
            got += pty.ReadPeer(100);
        // One comparison checks both the bytes and their order. Bytes beyond these sixteen would
        // turn up in front of the next round's.
        EXPECT_EQ(got, on + off) << "round " << round;
    }
    ASSERT_TRUE(host.SendLine("STATE"));
    // A PTT notice sent to the host during the tests would be read here in place of the state.
    EXPECT_EQ(host.ReadLine(), "STATE DISC");
    EXPECT_EQ(tnc.Stop(), 0);
}
