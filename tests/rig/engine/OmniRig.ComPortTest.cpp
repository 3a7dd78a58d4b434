// The port transport: endpoint grammar, line settings, the port list, receive framing,
// and the real links (pseudo-terminal, loopback TCP) against the fake transceiver.
#include "OmniRig.ComPort.h"
#include "OmniRig.ComPortTestSupport.h"
#include "Platform.Socket.h"
#include "Support.FakeTrx.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace OmniRig;
using namespace PortTest;
using Support::TFakeCatStyle;
using Support::TFakeFault;
using Support::TFakeTrx;

namespace {

// ---------------------------------------------------------------- endpoint grammar

struct TEndpointCase
{
    // Input as a user would type it, with blanks, mixed case and Windows device names included.
    const char* Text;
    // Expected answer of both ParseNetworkEndpoint and IsNetworkEndpoint, so the two cannot drift
    // apart.
    bool IsEndpoint;
    // Compared for refused texts too: what the parser leaves in its outputs on failure is part of
    // the tested contract.
    const char* Host;
    int Port;
};

const TEndpointCase KEndpointCases[] = {
    {"tcp://192.0.2.20:4532", true, "192.0.2.20", 4532},
    {"NET://radiohost:50001/x", true, "radiohost", 50001},
    {"tcp:host:1", true, "host", 1},
    {"host:65535", true, "host", 65535},
    {"  Tcp://rig.local : 7355  ", true, "rig.local", 7355},
    {"tcp://a:b:4532/path/more", true, "a:b", 4532},
    {"host:0", false, "host", 0},
    {"host:65536", false, "host", 65536},
    {"host:", false, "", 0},
    {":4532", false, "", 0},
    {"tcp://:4532", false, "", 0},
    {"host:abc", false, "host", 0},
    {"COM7", false, "", 0},
    {"com7:1", false, "", 0},
    {"\\\\.\\COM12", false, "", 0},
    {"/dev/x", false, "", 0},
    {"/dev/ttyUSB0", false, "", 0},
    {"a\\b:1", false, "", 0},
    {"USB:1234:5678", false, "", 0},
    {"bt:00:11:22:33:44:55", false, "", 0},
    {"", false, "", 0},
    {"   ", false, "", 0},
    {"ttyUSB0", false, "", 0},
};

TEST(ComPortEndpoint, GrammarTable)
{
    for (const auto& c : KEndpointCases) {
        SCOPED_TRACE(c.Text);
        QString host;
        // Starts at a value no row expects, so a parser that returned without writing the port
        // would fail the rows that expect 0.
        int port = -1;
        EXPECT_EQ(TAlCommPort::ParseNetworkEndpoint(QString::fromLatin1(c.Text), host, port), c.IsEndpoint);
        EXPECT_EQ(TAlCommPort::IsNetworkEndpoint(QString::fromLatin1(c.Text)), c.IsEndpoint);
        EXPECT_EQ(host, QString::fromLatin1(c.Host));
        EXPECT_EQ(port, c.Port);
    }
}

TEST(ComPortEndpoint, UsbAndBluetoothPrefixes)
{
    EXPECT_TRUE(TAlCommPort::IsUsbEndpoint(QStringLiteral("  usb:0403:6001")));
    EXPECT_FALSE(TAlCommPort::IsUsbEndpoint(QStringLiteral("/dev/usb:1")));
    EXPECT_TRUE(TAlCommPort::IsBluetoothEndpoint(QStringLiteral("BT:rig")));
    EXPECT_FALSE(TAlCommPort::IsBluetoothEndpoint(QStringLiteral("tcp://bt:1")));
}

// Exactly four decimal parts, none above 255 and none empty: "1.2..4" has four parts but is
// refused for the blank one. A host name must answer false as well.
TEST(ComPortEndpoint, IPv4LiteralsAreStrict)
{
    EXPECT_TRUE(Platform::Socket::IsIPv4Literal(QStringLiteral("192.0.2.20")));
    EXPECT_TRUE(Platform::Socket::IsIPv4Literal(QStringLiteral("0.0.0.0")));
    EXPECT_FALSE(Platform::Socket::IsIPv4Literal(QStringLiteral("256.1.1.1")));
    EXPECT_FALSE(Platform::Socket::IsIPv4Literal(QStringLiteral("1.2.3")));
    EXPECT_FALSE(Platform::Socket::IsIPv4Literal(QStringLiteral("1.2.3.4.5")));
    EXPECT_FALSE(Platform::Socket::IsIPv4Literal(QStringLiteral("1.2..4")));
    EXPECT_FALSE(Platform::Socket::IsIPv4Literal(QStringLiteral("radiohost")));
}

// ---------------------------------------------------------------- settings

TEST(ComPortSettings, DefaultsAndClamps)
{
    TAlCommPort p;
    EXPECT_EQ(p.BaudRate(), 19200);
    EXPECT_EQ(p.DataBits(), 8);
    EXPECT_EQ(p.StopBits(), sbOne);
    EXPECT_EQ(p.Parity(), ptNone);
    EXPECT_EQ(p.DtrMode(), fcLow);
    EXPECT_EQ(p.RtsMode(), fcLow);
    EXPECT_EQ(p.Port(), 1);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.ActiveTransport(), ctkNone);

    // Out-of-range values are moved to the nearest bound instead of being refused: 50 baud becomes
    // 110, 9 data bits become 8 and 4 become 5.
    p.SetBaudRate(50);
    EXPECT_EQ(p.BaudRate(), 110);
    p.SetDataBits(9);
    EXPECT_EQ(p.DataBits(), 8);
    p.SetDataBits(4);
    EXPECT_EQ(p.DataBits(), 5);
    // The line configuration is built from the clamped values, not from what the caller passed in.
    EXPECT_EQ(p.LineConfig().BaudRate, 110);
    EXPECT_EQ(p.LineConfig().ByteSize, 5);

    // Output flow control follows the line modes: off while both lines are plain levels, on as
    // soon as either DTR or RTS is in handshake mode.
    EXPECT_FALSE(p.LineConfig().CtsOutFlow);
    p.SetDtrMode(fcHandShake);
    EXPECT_TRUE(p.LineConfig().CtsOutFlow);
    // DTR leaves handshake mode first, so the check below rests on RTS alone.
    p.SetDtrMode(fcHigh);
    p.SetRtsMode(fcHandShake);
    EXPECT_TRUE(p.LineConfig().CtsOutFlow);
}

TEST(ComPortSettings, NoDeviceWithoutCustomName)
{
    // A bare port number is never guessed into a device path.
    TAlCommPort p;
    // With a number but no custom name the open fails quietly: the port stays closed and no error
    // text is set, unlike the failed opens of named devices further down.
    p.SetPort(3);
    p.SetOpen(true);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_TRUE(p.LastErrorText().isEmpty());
    // A custom name wins over the port number and is trimmed; without one the path is empty.
    EXPECT_EQ(TAlCommPort::SerialDevicePath(3, QStringLiteral(" /dev/ttyUSB1 ")), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_TRUE(TAlCommPort::SerialDevicePath(3, QString()).isEmpty());
}

// ---------------------------------------------------------------- port list

void MakeFile(const QString& APath, const QByteArray& AContent = {})
{
    // QFile does not create missing directories, so the parents are made first. The tests also use
    // this to get a "device" directory, by creating a file inside it.
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    // A fatal assertion needs a void function and returns from this helper only; the calling test
    // carries on after it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AContent);
}

TEST(ComPortList, FromSerialByIdAndSysClassTty)
{
    // A temporary directory stands in for the file system root. EnumComPorts looks below it but
    // reports names without it, so the expected paths begin with /dev.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    MakeFile(r + "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    MakeFile(r + "/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0");
    // The "device" directory is what marks a tty as having hardware behind it. The USB and ACM
    // entries get no "type" file below and must be listed all the same.
    for (const char* n : {"ttyS1", "ttyS10", "ttyS3", "ttyUSB0", "ttyACM0"})
        MakeFile(r + "/sys/class/tty/" + n + "/device/driver");
    // A non-zero type keeps the slot in the list; ttyS2 below differs from these three only in its
    // 0 and is left out.
    MakeFile(r + "/sys/class/tty/ttyS1/type", "4\n");
    MakeFile(r + "/sys/class/tty/ttyS3/type", "4\n");
    MakeFile(r + "/sys/class/tty/ttyS10/type", "4\n");
    // A serial-core slot without a UART behind it, and ttys without any device.
    MakeFile(r + "/sys/class/tty/ttyS2/device/driver");
    MakeFile(r + "/sys/class/tty/ttyS2/type", "0\n");
    // As on a real system: by-id entries link to device nodes, sysfs ttys link to
    // directories elsewhere.
    QDir().mkpath(r + "/devices/pnp0/ttyS4/device");
    // A link to a directory, with neither a driver entry nor a type file: ttyS4 must still be
    // found through it.
    ASSERT_TRUE(QFile::link(r + "/devices/pnp0/ttyS4", r + "/sys/class/tty/ttyS4"));
    // The target is a device node, so a scan that accepted regular files only would miss this
    // entry.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), r + "/dev/serial/by-id/usb-Linked-if00"));
    QDir().mkpath(r + "/sys/class/tty/tty0");
    QDir().mkpath(r + "/sys/class/tty/ptmx");

    // The old entry must be gone afterwards: the list is replaced, not appended to.
    QStringList ports{QStringLiteral("stale")};
    TAlCommPort::EnumComPorts(&ports, r);
    // The by-id names come first, then the plain ttys, each group in text order, which puts ttyS10
    // before ttyS3. Missing are ttyS2 for its type 0, and tty0 and ptmx, which have no "device"
    // below them.
    EXPECT_EQ(ports, (QStringList{"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-Linked-if00",
                                  "/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0", "/dev/ttyACM0", "/dev/ttyS1",
                                  "/dev/ttyS10", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyUSB0"}));

    TAlCommPort::EnumComPorts(nullptr, r); // no list: nothing happens

    // Without the scanned directories the result is an empty list, and the nine entries from the
    // call before are cleared.
    QTemporaryDir empty;
    TAlCommPort::EnumComPorts(&ports, empty.path());
    EXPECT_TRUE(ports.isEmpty());
}

// ---------------------------------------------------------------- framing (simulated link)

struct TFramingCase
{
    // Shown by SCOPED_TRACE, so a failure names its row.
    const char* Name;
    TRxBlockMode Mode;
    // Matters for rbBlockSize only; the other modes pass 0.
    int Size;
    // Matters for rbTerminator only. It goes through B() as a C string, so it cannot hold a zero
    // byte.
    const char* Terminator;
    // Each element is one separate arrival. Where the cuts fall is the point of most rows.
    std::vector<const char*> Chunks;
    // Expected replies in order; an empty list means that no reply may be reported.
    std::vector<const char*> Replies;
};

TEST(ComPortFraming, ByEndBytesLengthAndChunk)
{
    // Framing decides when the buffer is complete, not where to cut it. With length 11, "ABCDEF"
    // leaves 6 bytes waiting; "GHIJKL" makes 12, and all 12 are delivered. With ";;" the bytes
    // "a;", "b", ";" and ";" complete only at the last one, because the first semicolon is
    // followed by "b". A terminator split over chunks must still be found, so the search has to
    // reach back into bytes that arrived earlier.
    const TFramingCase cases[] = {
        {"end byte over two chunks", rbTerminator, 0, ";", {"FA", "014074000;"}, {"FA014074000;"}},
        {"end bytes inside a chunk deliver the whole chunk", rbTerminator, 0, ";", {"FA1;FB"}, {"FA1;FB"}},
        {"two-byte terminator split across chunks", rbTerminator, 0, "\r\n", {"OK\r", "\n"}, {"OK\r\n"}},
        {"three-byte terminator over three chunks", rbTerminator, 0, "END", {"xxE", "N", "D"}, {"xxEND"}},
        {"terminator never found in old bytes again", rbTerminator, 0, ";;", {"a;", "b", ";", ";"}, {"a;b;;"}},
        {"empty terminator never completes", rbTerminator, 0, "", {"FA;", "FB;"}, {}},
        {"length over two chunks", rbBlockSize, 11, "", {"ABCDEF", "GHIJKL"}, {"ABCDEFGHIJKL"}},
        {"length exactly", rbBlockSize, 4, "", {"AB", "C", "D"}, {"ABCD"}},
        {"every chunk by char", rbChar, 0, "", {"A", "BC", "D"}, {"A", "BC", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAlCommPort p;
        TEventProbe probe(p);
        p.SetSimulated(true);
        p.SetOpen(true);
        ASSERT_EQ(p.ActiveTransport(), ctkSimulated);
        // Framing is set on the open port and applies to the chunks that follow.
        p.SetRxBlockMode(c.Mode);
        p.SetRxBlockSize(c.Size);
        p.SetRxBlockTerminator(B(c.Terminator));
        for (const char* chunk : c.Chunks)
            p.SimulateReceive(B(chunk));
        const auto got = probe.Replies();
        // Fatal on purpose: the loop below indexes both lists by the same counter.
        ASSERT_EQ(got.size(), c.Replies.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], B(c.Replies[i]));
    }
}

// A link that never sends the end bytes fills the buffer up to its limit and no
// further; what comes beyond is counted, and the count goes with the buffer.
TEST(ComPortFraming, BufferStopsAtItsLimitAndCountsWhatItDrops)
{
    TAlCommPort p;
    TEventProbe probe(p);
    p.SetSimulated(true);
    p.SetOpen(true);
    EXPECT_EQ(p.RxBufferLimit(), TAlCommPort::KDefaultRxBufferLimit);
    // The limit cannot be zero; 0 is raised to 1.
    p.SetRxBufferLimit(0);
    EXPECT_EQ(p.RxBufferLimit(), 1);
    p.SetRxBufferLimit(16);
    p.SetRxBlockMode(rbTerminator);
    p.SetRxBlockTerminator(B(";"));
    // 100 chunks of 10 bytes make 1000. The first 16 are kept, so the second chunk is cut after
    // "012345", and the other 984 are counted as dropped.
    for (int i = 0; i < 100; ++i)
        p.SimulateReceive(B("0123456789"));
    EXPECT_EQ(p.RxBuffer(), B("0123456789012345"));
    EXPECT_EQ(p.RxDroppedBytes(), 984u);
    p.SimulateReceive(B(";")); // no room: the end bytes are lost with the rest
    EXPECT_TRUE(probe.Replies().empty());
    std::uint64_t dropped = 0;
    // Taking the buffer hands over the bytes and the count together and resets both. The count is
    // 985: the 984 from the loop plus the semicolon that found no room.
    EXPECT_EQ(p.TakeRxBuffer(&dropped).size(), 16);
    EXPECT_EQ(dropped, 985u);
    EXPECT_EQ(p.RxDroppedBytes(), 0u);

    // A reply inside the limit is framed as before, the excess of its chunk dropped.
    p.SimulateReceive(B("FA14;tail-beyond-the-limit"));
    // The first 16 bytes of the chunk end at "beyond". The semicolon is the fifth of them, so the
    // reply completes although the chunk's last 10 bytes are lost.
    ASSERT_EQ(probe.Replies().size(), 1u);
    EXPECT_EQ(probe.Replies()[0], B("FA14;tail-beyond"));
    p.PurgeRx();
    EXPECT_EQ(p.RxDroppedBytes(), 0u);
}

// The handler only looks at the buffer and does not take it. The port must empty it after the
// event, or the next reply would start with the old bytes.
TEST(ComPortFraming, UntakenReplyIsDiscardedAfterTheEvent)
{
    TAlCommPort p;
    p.SetSimulated(true);
    p.SetOpen(true);
    int events = 0;
    p.SetOnReceived([&](TAlCommPort* S) {
        ++events;
        EXPECT_EQ(S->RxBuffer(), B("X;"));
    });
    p.SetRxBlockMode(rbTerminator);
    p.SetRxBlockTerminator(B(";"));
    p.SimulateReceive(B("X;"));
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(p.RxBuffer().isEmpty());
    // Nothing is fed while closed.
    p.SetOpen(false);
    // The handler is still set and the text would complete a frame, so an unchanged event count
    // shows that the closed port ignored it.
    p.SimulateReceive(B("Y;"));
    EXPECT_EQ(events, 1);
}

TEST(ComPortSimulated, SendRaisesSimulateSendThenSent)
{
    TAlCommPort p;
    TEventProbe probe(p);
    p.SetSimulated(true);
    // Set before the open, which applies it: DTR comes up high while RTS keeps its low default.
    p.SetDtrMode(fcHigh);
    p.SetOpen(true);
    EXPECT_TRUE(p.DtrBit());
    EXPECT_FALSE(p.RtsBit());
    p.Send(QStringLiteral("FA;"));
    // An empty send is no send: neither event is raised, so both counts below stay at 1.
    p.SendBytes({});
    ASSERT_EQ(probe.SimulatedSends().size(), 1u);
    EXPECT_EQ(probe.SimulatedSends()[0], B("FA;"));
    EXPECT_EQ(probe.Sent(), 1);
    EXPECT_EQ(p.TxQueue(), 0);
}

TEST(ComPortLines, HandshakeTcpAndClosed)
{
    // On a closed port the setters have no effect and the levels read false, instead of being
    // stored for the next open.
    TAlCommPort closed;
    closed.SetDtrBit(true);
    closed.SetRtsBit(true);
    EXPECT_FALSE(closed.DtrBit());
    EXPECT_FALSE(closed.RtsBit());
    EXPECT_FALSE(closed.CtsBit());
    EXPECT_FALSE(closed.DsrBit());
    EXPECT_FALSE(closed.RlsdBit());
    EXPECT_EQ(closed.TxQueue(), 0);

    TAlCommPort sim;
    sim.SetSimulated(true);
    sim.SetDtrMode(fcHandShake);
    sim.SetOpen(true);
    sim.SetDtrBit(true);
    EXPECT_FALSE(sim.DtrBit()); // the driver owns a handshake line
    // RTS is not in handshake mode, so unlike DTR it follows the caller.
    sim.SetRtsBit(true);
    EXPECT_TRUE(sim.RtsBit());

    // Without a port behind it the object ignores writes and reads as low, so it can be used
    // before one is assigned.
    TPortBits none;
    none.SetRts(true);
    EXPECT_FALSE(none.Rts());
    EXPECT_FALSE(none.Cts());
    // With a port it is a view and holds no level of its own: it reads the RTS set on the port
    // above, and clearing it here shows in the port.
    TPortBits bits(&sim);
    EXPECT_TRUE(bits.Rts());
    bits.SetRts(false);
    EXPECT_FALSE(sim.RtsBit());
}

// ---------------------------------------------------------------- pseudo-terminal

class ComPortPty : public ::testing::Test
{
protected:
    // Creates the fake first, since the pty path exists only once it runs, then points the port at
    // that path. The port is not opened, so a test can still change line settings. A second call
    // replaces both the fake and the port's custom name.
    void StartFake(TFakeCatStyle AStyle)
    {
        FFake = std::make_unique<TFakeTrx>(AStyle);
        FPath = QString::fromStdString(FFake->StartPty());
        ASSERT_FALSE(FPath.isEmpty());
        FPort.SetCustomPortName(FPath);
    }

    // Declared before the port on purpose: members are destroyed in reverse order, so the port
    // closes while the far end still exists.
    std::unique_ptr<TFakeTrx> FFake;
    QString FPath;
    TAlCommPort FPort;
};

TEST_F(ComPortPty, TextRoundTripByEndByte)
{
    StartFake(TFakeCatStyle::fcsKenwood);
    TEventProbe probe(FPort);
    FPort.SetBaudRate(38400);
    FPort.SetOpen(true);
    // The native serial transport is reported as ctkWinSerial on this platform too.
    ASSERT_EQ(FPort.ActiveTransport(), ctkWinSerial) << FPort.LastErrorText().toStdString();
    EXPECT_TRUE(FPort.LastErrorText().isEmpty());

    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));
    FPort.Send(QStringLiteral("FA;"));
    EXPECT_TRUE(probe.WaitSent(1));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], B("FA00014074000;"));
    EXPECT_EQ(FFake->Received(), (Support::TByteVec{'F', 'A', ';'}));

    // A write, then a read of what it changed.
    FPort.Send(QStringLiteral("FA00007074000;MD;"));
    // The frequency write is not answered, so the second reply belongs to "MD;". The fake's state
    // then proves that the write arrived.
    ASSERT_TRUE(probe.WaitReplies(2));
    EXPECT_EQ(probe.Replies()[1], B("MD2;"));
    EXPECT_EQ(FFake->State().FreqA, 7074000);
}

TEST_F(ComPortPty, ByteByByteRepliesFrameByEndByteAndByLength)
{
    StartFake(TFakeCatStyle::fcsYaesu);
    // One byte at a time, 1 ms apart, so the port has to assemble each reply from many reads.
    FFake->SetReplyChunking(1, 1ms);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());

    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));
    FPort.Send(QStringLiteral("FA;"));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], B("FA014074000;"));

    // Switched only after the previous reply was complete. "MD02;" is exactly 5 bytes, so the
    // length alone ends this frame.
    FPort.SetRxBlockMode(rbBlockSize);
    FPort.SetRxBlockSize(5);
    FPort.Send(QStringLiteral("MD0;"));
    ASSERT_TRUE(probe.WaitReplies(2));
    EXPECT_EQ(probe.Replies()[1], B("MD02;"));

    // By char every arriving piece is its own reply (pieces may merge on the way).
    FPort.SetRxBlockMode(rbChar);
    FPort.Send(QStringLiteral("TX;"));
    // Replies 0 and 1 belong to the two exchanges above, so joining starts at index 2. The number
    // of pieces is not fixed, but together they must make the 4 bytes of "TX0;".
    TBytes joined;
    ASSERT_TRUE(WaitUntil([&] {
        joined.clear();
        const auto r = probe.Replies();
        for (std::size_t i = 2; i < r.size(); ++i)
            joined += r[i];
        return joined.size() >= 4;
    }));
    EXPECT_EQ(joined, B("TX0;"));
}

TEST_F(ComPortPty, CivFrameWithEchoFramedByLength)
{
    StartFake(TFakeCatStyle::fcsIcom);
    // With echo on, the port receives its own command back ahead of the answer.
    FFake->SetCivEcho(true);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());
    const TBytes cmd = B({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    FPort.SetRxBlockMode(rbBlockSize);
    // 6 bytes of echoed command plus 11 of answer make one frame of 17. The end byte 0xFD would
    // not do as a terminator here, as it already occurs at the end of the echo.
    FPort.SetRxBlockSize(int(cmd.size()) + 11);
    FPort.SendBytes(cmd);
    ASSERT_TRUE(probe.WaitReplies(1));
    // The answer swaps the two address bytes and carries the frequency as two digits per byte,
    // lowest pair first: 00 40 07 14 00 reads as 14074000.
    EXPECT_EQ(probe.Replies()[0], cmd + B({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
}

TEST_F(ComPortPty, WriteTheDriverCannotTakeAtOnceIsFinishedByTheIoThread)
{
    StartFake(TFakeCatStyle::fcsKenwood);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());
    const TBytes big(256 * 1024, 'x'); // far beyond what a pty buffers
    FPort.SendBytes(big);
    // SendBytes returns with bytes still queued: it writes what fits and leaves the rest to the
    // I/O thread.
    EXPECT_GT(FPort.TxQueue(), 0);
    // One event for the whole block, raised when the last byte has been written and not once per
    // partial write.
    ASSERT_TRUE(probe.WaitSent(1));
    EXPECT_EQ(FPort.TxQueue(), 0);
    EXPECT_TRUE(WaitUntil([&] { return FFake->Received().size() == std::size_t(big.size()); }));
    // The leading semicolon separates "ID;" from the run of x before it.
    FPort.Send(QStringLiteral(";ID;"));
    ASSERT_TRUE(probe.WaitSent(2));
    EXPECT_EQ(probe.Sent(), 2);
}

TEST_F(ComPortPty, PurgeRxDropsBytesNobodyAskedFor)
{
    StartFake(TFakeCatStyle::fcsKenwood);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B("#")); // never arrives
    FFake->SendRaw({'I', 'F', ';'});
    // Wait for all three bytes before purging. A purge that ran earlier would leave the late ones
    // in the buffer and fail the check below.
    ASSERT_TRUE(WaitUntil([&] { return FPort.RxBuffer().size() == 3; }));
    FPort.PurgeRx();
    EXPECT_TRUE(FPort.RxBuffer().isEmpty());
    FPort.PurgeTx();
    EXPECT_EQ(FPort.TxQueue(), 0);
    EXPECT_TRUE(probe.Replies().empty());
}

TEST_F(ComPortPty, ModemLinesOnAPtyAreToleratedAndRemembered)
{
    StartFake(TFakeCatStyle::fcsKenwood);
    // RTS is raised by its mode at open and DTR stays at its low default. Later changes must read
    // back although a pty has no such lines, so the port answers from its own memory.
    FPort.SetRtsMode(fcHigh);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());
    EXPECT_TRUE(FPort.RtsBit());
    EXPECT_FALSE(FPort.DtrBit());
    FPort.SetDtrBit(true);
    EXPECT_TRUE(FPort.DtrBit());
    FPort.SetRtsBit(false);
    EXPECT_FALSE(FPort.RtsBit());
    EXPECT_FALSE(FPort.CtsBit()); // a pty has no modem status
    EXPECT_FALSE(FPort.RlsdBit());
}

TEST_F(ComPortPty, CloseAndReopen)
{
    StartFake(TFakeCatStyle::fcsKenwood);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());
    FPort.SetOpen(false);
    EXPECT_FALSE(FPort.IsOpen());
    // The fake keeps running and the path is unchanged, so this tests that closing released the
    // device and that a fresh I/O thread can serve it.
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());
    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));
    FPort.Send(QStringLiteral("ID;"));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], B("ID020;"));
}

// An adaptor unplugged and plugged in again: the far end of the pty goes, a new pty
// appears behind the same link.
TEST_F(ComPortPty, AVanishedDeviceDropsTheLinkAndItsPathOpensAgainWhenADeviceIsBack)
{
    QTemporaryDir dir;
    // The port is given this link and not the pty's own path, because a new pty may get another
    // name while the link can be pointed at it.
    const QString link = dir.filePath(QStringLiteral("rig"));
    StartFake(TFakeCatStyle::fcsKenwood);
    ASSERT_TRUE(QFile::link(FPath, link));
    // Replaces the direct path that StartFake has just set.
    FPort.SetCustomPortName(link);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());

    FFake->DropConnection();
    // The port notices the loss by itself; nothing is sent in between.
    ASSERT_TRUE(probe.WaitErrors(1));
    EXPECT_FALSE(FPort.IsOpen());
    EXPECT_EQ(FPort.LastErrorText(), Platform::Socket::ErrorMessage(EIO));
    FFake.reset();

    // While nothing is behind the path, every open fails with the system's text. The
    // dropped link's thread may still be returning from its error event, and an open
    // waits for it: opens are tried as the engine's tick does, until one has run.
    ASSERT_TRUE(QFile::remove(link));
    const QString noDevice = Platform::Socket::ErrorMessage(ENOENT);
    ASSERT_TRUE(WaitUntil([&] {
        FPort.SetOpen(true);
        return FPort.LastErrorText() == noDevice;
    })) << FPort.LastErrorText().toStdString();
    EXPECT_FALSE(FPort.IsOpen());

    // This also sets the port's name to the new pty's path, so the link has to be set again below.
    StartFake(TFakeCatStyle::fcsKenwood);
    ASSERT_TRUE(QFile::link(FPath, link));
    FPort.SetCustomPortName(link);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen()) << FPort.LastErrorText().toStdString();
    // A successful open clears the text left by the failed ones.
    EXPECT_TRUE(FPort.LastErrorText().isEmpty());
    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));
    FPort.Send(QStringLiteral("FA;"));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], B("FA00014074000;"));
    // Only the lost link raised an error event. The failed opens are visible through LastErrorText
    // alone.
    EXPECT_EQ(probe.Errors(), 1);
}

// Closing right after a send: the bytes reach the far end before the device closes.
TEST_F(ComPortPty, ClosingDrainsWhatWasJustSent)
{
    StartFake(TFakeCatStyle::fcsKenwood);
    FPort.SetOpen(true);
    ASSERT_TRUE(FPort.IsOpen());
    // Sends and drains in turn; DrainTx returns true once the output is gone within the given 500
    // ms.
    for (int i = 0; i < 20; ++i) {
        FPort.Send(QStringLiteral("RX;"));
        EXPECT_TRUE(FPort.DrainTx(500));
    }
    FPort.Send(QStringLiteral("TX;RX;"));
    FPort.SetOpen(false);
    // 20 single commands from the loop plus the two in the last send make 22. Fewer would mean
    // that closing threw away bytes still on their way.
    ASSERT_TRUE(FFake->WaitForCommands(22, 20000ms));
    EXPECT_EQ(FFake->TextCommands().back(), "RX;");
    EXPECT_FALSE(FPort.DrainTx(10)); // closed
}

TEST_F(ComPortPty, SlowAndMissingRepliesLeaveTheBufferPartial)
{
    // The port has no reply time-out of its own: a reply that is late or missing
    // leaves what arrived in the buffer for the engine's time-out to report.
    StartFake(TFakeCatStyle::fcsKenwood);
    TEventProbe probe(FPort);
    FPort.SetOpen(true);
    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));

    FFake->SetFault(TFakeFault::ffNoReply, 1);
    FPort.Send(QStringLiteral("FA;"));
    // Waits until the fake has seen the command, so the 50 ms below test a withheld answer and not
    // a slow delivery.
    ASSERT_TRUE(FFake->WaitForCommands(1, 20000ms));
    EXPECT_FALSE(probe.WaitReplies(1, 50ms));

    FFake->SetFault(TFakeFault::ffGarbage, 1);
    FPort.Send(QStringLiteral("FA;"));
    // The garbage contains no semicolon, so it stays in the buffer and is not reported as a reply.
    ASSERT_TRUE(WaitUntil([&] { return FPort.RxBuffer() == B("#$%&"); }));
    EXPECT_TRUE(probe.Replies().empty());
    // Otherwise the garbage would sit in front of the next reply and be delivered with it.
    FPort.PurgeRx();

    FFake->SetReplyDelay(150ms);
    FFake->SetFault(TFakeFault::ffSlowReply, 1);
    // Taken before the send, so the measured time covers the whole 150 ms delay. The check at 140
    // ms leaves a little room for timer differences.
    const auto t0 = std::chrono::steady_clock::now();
    FPort.Send(QStringLiteral("FA;"));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 140ms);
    EXPECT_EQ(probe.Replies()[0], B("FA00014074000;"));
}

// A handler may close the port from the port's own thread; the thread is joined at
// the next open instead of joining itself.
TEST(ComPortSelfClose, FromTheReceivedEventOnPtyAndTcp)
{
    TFakeTrx ptyFake;
    TFakeTrx tcpFake;
    const QString endpoints[] = {QString::fromStdString(ptyFake.StartPty()),
                                 QStringLiteral("tcp://127.0.0.1:%1").arg(tcpFake.StartTcp())};
    for (const QString& ep : endpoints) {
        SCOPED_TRACE(ep.toStdString());
        TAlCommPort port;
        port.SetCustomPortName(ep);
        // Written on the port's I/O thread and polled from the test's thread.
        std::atomic<int> replies{0};
        // The counter goes up last: once the test sees it, the handler's close has already run,
        // and IsOpen can be checked without a race.
        port.SetOnReceived([&](TAlCommPort* P) {
            P->TakeRxBuffer();
            P->SetOpen(false);
            ++replies;
        });
        ASSERT_TRUE(OpenLikeEngine(port));
        port.SetRxBlockMode(rbTerminator);
        port.SetRxBlockTerminator(B(";"));
        port.Send(QStringLiteral("FA;"));
        ASSERT_TRUE(WaitUntil([&] { return replies.load() == 1; }));
        EXPECT_FALSE(port.IsOpen());
        // The framing set before the first open is not repeated: it survives closing, and the
        // second reply depends on that.
        ASSERT_TRUE(OpenLikeEngine(port));
        port.Send(QStringLiteral("FA;"));
        ASSERT_TRUE(WaitUntil([&] { return replies.load() == 2; }));
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST(ComPortSerialErrors, SystemMessagesAndConfigureFailure)
{
    TAlCommPort p;
    p.SetCustomPortName(QStringLiteral("/nonexistent/ttyQH0"));
    p.SetOpen(true);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.LastErrorText(), QStringLiteral("No such file or directory"));
    // A serial open failure sets no wait: the next tick tries again.
    p.SetCustomPortName(QStringLiteral("/dev/null"));
    // /dev/null can be opened but is not a terminal, so this fails at the configuring step, which
    // has its own text.
    p.SetOpen(true);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.LastErrorText(), QStringLiteral("Failed to configure serial port"));
    p.SetCustomPortName(QStringLiteral("COM15")); // no such device here
    p.SetOpen(true);
    EXPECT_EQ(p.LastErrorText(), QStringLiteral("No such file or directory"));
}

TEST(ComPortSerialErrors, SecondOpenOfTheSameDeviceIsRefused)
{
    TFakeTrx fake;
    const QString path = QString::fromStdString(fake.StartPty());
    TAlCommPort a;
    a.SetCustomPortName(path);
    a.SetOpen(true);
    ASSERT_TRUE(a.IsOpen());
    if (::geteuid() == 0) {
        // The exclusive claim does not bind root: try the second open as "nobody".
        ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0666), 0);
        // The child reports through its exit code: 0 if the open failed with EBUSY, 1 if it
        // succeeded or failed otherwise, 2 if the user could not be changed. The wider file mode
        // set above matters here, since a permission error would hide the busy one. _exit keeps
        // the child from running the test program's exit handlers.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group goes first: after giving up root the process could no longer change it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ::_exit(fd < 0 && errno == EBUSY ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second open was not refused";
        // The rest opens a second port in this same process, which as root would not be refused.
        return;
    }
    TAlCommPort b;
    b.SetCustomPortName(path);
    b.SetOpen(true);
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(b.LastErrorText(), QStringLiteral("Device or resource busy"));
    // The claim ends with the close, so the same second port now gets the device.
    a.SetOpen(false);
    b.SetOpen(true);
    EXPECT_TRUE(b.IsOpen());
}

TEST(ComPortSerialErrors, OpenAppliesRawSettingsWithoutHangup)
{
    TFakeTrx fake;
    const QString path = QString::fromStdString(fake.StartPty());
    TAlCommPort p;
    p.SetCustomPortName(path);
    p.SetBaudRate(4800);
    p.SetDataBits(7);
    p.SetParity(ptEven);
    p.SetStopBits(sbTwo);
    p.SetOpen(true);
    ASSERT_TRUE(p.IsOpen());
    termios t{};
    // Asked through the fake's end, so it shows what the terminal really holds and not what the
    // port believes it set.
    ASSERT_EQ(::tcgetattr(fake.PtyMasterFd(), &t), 0); // the port end's settings
    // (A pty forces 8 data bits without parity whatever it is given.)
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    // From sbTwo above. CLOCAL below makes the device ignore the modem control lines.
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    // Line editing, echo and signal keys would spoil binary traffic: with ISIG on, a 0x03 byte in
    // a frame could act as the interrupt key.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Output processing could turn a line feed into CR LF.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // ICRNL would turn a received CR into LF, and IXON would take the XON and XOFF byte values out
    // of the data.
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
}

// ---------------------------------------------------------------- TCP

class ComPortTcp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFake = std::make_unique<TFakeTrx>(TFakeCatStyle::fcsKenwood);
        FTcpPort = FFake->StartTcp();
        ASSERT_NE(FTcpPort, 0);
        // Retry waits are measured on this clock, so the tests step through them exactly, without
        // sleeping.
        FPort.SetClock(FClock.Fn());
    }
    QString Endpoint(const char* AFormat = "tcp://127.0.0.1:%1") const
    {
        return QString::fromLatin1(AFormat).arg(FTcpPort);
    }

    // Must outlive the port, whose close still reads the clock, so it is declared before it.
    TManualClock FClock;
    std::unique_ptr<TFakeTrx> FFake;
    std::uint16_t FTcpPort = 0;
    TAlCommPort FPort;
};

TEST_F(ComPortTcp, RoundTripByAddressAndByName)
{
    for (const char* form : {"tcp://127.0.0.1:%1", "localhost:%1", "net://localhost:%1/ignored", "tcp:127.0.0.1:%1"}) {
        SCOPED_TRACE(form);
        // A port of its own for each form, so no retry wait or framing carries over from the one
        // before.
        TAlCommPort port;
        TEventProbe probe(port);
        port.SetCustomPortName(Endpoint(form));
        port.SetRtsMode(fcHigh);
        ASSERT_TRUE(OpenLikeEngine(port)) << port.LastErrorText().toStdString();
        EXPECT_EQ(port.ActiveTransport(), ctkTcpSocket);
        EXPECT_TRUE(port.RtsBit());
        port.SetRxBlockMode(rbTerminator);
        port.SetRxBlockTerminator(B(";"));
        port.Send(QStringLiteral("IF;"));
        EXPECT_TRUE(probe.WaitSent(1));
        ASSERT_TRUE(probe.WaitReplies(1));
        EXPECT_EQ(probe.Replies()[0].size(), 38);
        EXPECT_TRUE(probe.Replies()[0].startsWith("IF00014074000"));
        // No lines and no driver queue on a TCP link; levels are remembered only.
        port.SetDtrBit(true);
        EXPECT_TRUE(port.DtrBit());
        EXPECT_EQ(port.TxQueue(), 0);
        EXPECT_FALSE(port.CtsBit());
        EXPECT_FALSE(port.DsrBit());
        EXPECT_FALSE(port.RlsdBit());
    }
}

TEST_F(ComPortTcp, PeerCloseThenReopenAfterTheWait)
{
    TEventProbe probe(FPort);
    FPort.SetCustomPortName(Endpoint());
    ASSERT_TRUE(OpenLikeEngine(FPort));
    // The port may be connected before the fake has accepted. Without this wait there might be no
    // connection to drop yet.
    ASSERT_TRUE(FFake->WaitForConnections(1, 20000ms));

    FFake->DropConnection();
    ASSERT_TRUE(probe.WaitErrors(1));
    EXPECT_FALSE(FPort.IsOpen());
    EXPECT_EQ(FPort.LastErrorText(), QStringLiteral("TCP remote host closed connection"));

    // Not before 2500 ms ...
    FClock.Advance(2499);
    FPort.SetOpen(true);
    EXPECT_FALSE(FPort.IsOpen());
    // Not even a connect in the background was started.
    EXPECT_FALSE(FPort.IsConnecting());
    // ... then at the next attempt.
    FClock.Advance(1);
    // 2499 + 1 = 2500: the wait is over at exactly that value, not one step later.
    ASSERT_TRUE(OpenLikeEngine(FPort));
    EXPECT_TRUE(FPort.LastErrorText().isEmpty());
    ASSERT_TRUE(FFake->WaitForConnections(2, 20000ms));

    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));
    FPort.Send(QStringLiteral("FA;"));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], B("FA00014074000;"));
}

TEST_F(ComPortTcp, DropOnCommandMidExchange)
{
    TEventProbe probe(FPort);
    FPort.SetCustomPortName(Endpoint());
    ASSERT_TRUE(OpenLikeEngine(FPort));
    // Armed after the open, so the one fault hits the command below.
    FFake->SetFault(TFakeFault::ffDropConnection, 1);
    FPort.SetRxBlockMode(rbTerminator);
    FPort.SetRxBlockTerminator(B(";"));
    FPort.Send(QStringLiteral("FA;"));
    ASSERT_TRUE(probe.WaitErrors(1));
    EXPECT_FALSE(FPort.IsOpen());
    const QString e = FPort.LastErrorText();
    // Both endings are valid: the peer's close can arrive as a normal end of stream or, for
    // instance when it left data unread, as a reset.
    EXPECT_TRUE(e == QStringLiteral("TCP remote host closed connection") ||
                e.startsWith(QStringLiteral("TCP recv error - ECONNRESET: ")))
        << e.toStdString();
    // Sending on the dropped link does nothing.
    FPort.Send(QStringLiteral("FA;"));
    // The one event is from the first send; the second adds none.
    EXPECT_EQ(probe.Sent(), 1);
}

TEST_F(ComPortTcp, ConnectFailureWaitsUnlessTheConfigurationChanges)
{
    // A port nobody listens on: take a free one and release it.
    std::uint16_t deadPort;
    {
        // The listener closes at the end of this block, which frees the port number it was given.
        Platform::Socket::TTcpListener l;
        ASSERT_TRUE(l.Listen());
        deadPort = l.Port();
    }
    const QString dead = QStringLiteral("tcp://127.0.0.1:%1").arg(deadPort);
    FPort.SetCustomPortName(dead);
    FPort.SetOpen(true);
    // SetOpen only starts the connect; its result is known once IsConnecting turns false.
    ASSERT_TRUE(WaitUntil([&] { return !FPort.IsConnecting(); }));
    EXPECT_FALSE(FPort.IsOpen());
    EXPECT_EQ(FPort.LastErrorText(),
              QStringLiteral("TCP connect failed (127.0.0.1:%1): Connection refused").arg(deadPort));

    // Within 3000 ms nothing is tried.
    FClock.Advance(2999);
    // One millisecond before the wait ends, so the call must do nothing.
    FPort.SetOpen(true);
    EXPECT_FALSE(FPort.IsConnecting());
    EXPECT_FALSE(FPort.IsOpen());

    // A changed endpoint is tried at once.
    FPort.SetCustomPortName(Endpoint());
    // The clock has not moved since: it is the new endpoint that lifts the wait, not the time.
    ASSERT_TRUE(OpenLikeEngine(FPort));

    // Closing clears the wait, so the old endpoint is tried again at once.
    FPort.SetOpen(false);
    FPort.SetCustomPortName(dead);
    FPort.SetOpen(true);
    // This second failure starts a new wait, and the lines below must open the port in spite of
    // it.
    ASSERT_TRUE(WaitUntil([&] { return !FPort.IsConnecting(); }));
    FPort.SetCustomPortName(Endpoint());
    FPort.SetOpen(false);
    ASSERT_TRUE(OpenLikeEngine(FPort));
}

TEST_F(ComPortTcp, InvalidAndAndroidEndpointTexts)
{
    struct
    {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"tcp://radio:0", "Invalid TCP CAT address (expected tcp://host:port)"},
        {"net://radio", "Invalid TCP CAT address (expected tcp://host:port)"},
        {"tcp:", "Invalid TCP CAT address (expected tcp://host:port)"},
        {"USB:0403:6001", "Android endpoint selected on Linux; choose a serial device or tcp://host:port"},
        {"bt:00:11", "Android endpoint selected on Linux; choose a serial device or tcp://host:port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The clock outlives the port, whose close still reads it.
        TManualClock clock;
        TAlCommPort p;
        p.SetClock(clock.Fn());
        p.SetCustomPortName(QString::fromLatin1(c.Text));
        p.SetOpen(true);
        EXPECT_FALSE(p.IsOpen());
        // A malformed text is refused within the call and never reaches the connect thread.
        EXPECT_FALSE(p.IsConnecting());
        EXPECT_EQ(p.LastErrorText(), QString::fromLatin1(c.Error));
        // The retry wait of 3000 ms holds: a second try does not even clear the text.
        p.SetCustomPortName(QString::fromLatin1(c.Text));
        clock.Advance(2999);
        p.SetOpen(true);
        EXPECT_EQ(p.LastErrorText(), QString::fromLatin1(c.Error));
    }
}

TEST_F(ComPortTcp, ConnectFailureTextKeepsTheHostAsTyped)
{
    // A "%2" in the host is text, not a place for the port number.
    FPort.SetCustomPortName(QStringLiteral("tcp://no%2such.invalid:4532"));
    FPort.SetOpen(true);
    // Allows extra time, since the failure may have to come from name resolution. Names under
    // .invalid are reserved and never resolve.
    ASSERT_TRUE(WaitUntil([&] { return !FPort.IsConnecting(); }, 5000ms));
    EXPECT_FALSE(FPort.IsOpen());
    // Only the beginning is compared, as the reason after it is the resolver's own wording.
    EXPECT_TRUE(FPort.LastErrorText().startsWith(QStringLiteral("TCP connect failed (no%2such.invalid:4532): ")))
        << FPort.LastErrorText().toStdString();
}

// An unreachable host must not hold the caller: the open returns at once and a close
// (or the port's destruction) ends the pending connect promptly. The bounds sit well
// below the connect time-out (what a blocking open or close would take) so that a
// loaded machine does not trip them.
TEST(ComPortTcpStall, OpenNeverBlocksAndCloseCancelsTheConnect)
{
    Platform::Socket::TTcpListener full;
    // The system picks the port, and nothing here ever accepts, so the single filler connection
    // keeps the queue full.
    ASSERT_TRUE(full.Listen(0, QStringLiteral("127.0.0.1"), 0));
    Platform::Socket::TTcpSocket filler; // fills the accept queue; later SYNs go unanswered
    ASSERT_TRUE(filler.Connect(QStringLiteral("127.0.0.1"), full.Port(), 1000ms));

    // Closing and destroying are separate ways out of a pending connect, and both have to cancel
    // it.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        auto port = std::make_unique<TAlCommPort>();
        port->SetCustomPortName(QStringLiteral("tcp://127.0.0.1:%1").arg(full.Port()));
        auto t0 = std::chrono::steady_clock::now();
        port->SetOpen(true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2000ms);
        EXPECT_TRUE(port->IsConnecting());
        EXPECT_FALSE(port->IsOpen());
        port->SetOpen(true); // while connecting: nothing
        // Gives the connect time to get under way, so the cancel meets it in progress. Still
        // connecting after the pause also shows that the listener really stalls.
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(port->IsConnecting());
        t0 = std::chrono::steady_clock::now();
        if (destroy) {
            // The destructor has to end the connect and return within the same bound as a close.
            port.reset();
        } else {
            port->SetOpen(false);
            EXPECT_FALSE(port->IsConnecting());
            EXPECT_FALSE(port->IsOpen());
            EXPECT_TRUE(port->LastErrorText().isEmpty()); // a cancelled connect is no error
        }
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2000ms);
    }
}

TEST(ComPortTcpStall, TheConnectIsBounded)
{
    Platform::Socket::TTcpListener full;
    ASSERT_TRUE(full.Listen(0, QStringLiteral("127.0.0.1"), 0));
    Platform::Socket::TTcpSocket filler;
    ASSERT_TRUE(filler.Connect(QStringLiteral("127.0.0.1"), full.Port(), 1000ms));
    Platform::Socket::TTcpSocket s;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.Connect(QStringLiteral("127.0.0.1"), full.Port(), 150ms));
    // Unbounded, the system would retry the unanswered SYN for minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10000ms);
    // The limit is reported as the system's own time-out error, with its usual text.
    EXPECT_EQ(s.LastError(), ETIMEDOUT);
    EXPECT_EQ(s.LastErrorText(), QStringLiteral("Connection timed out"));

    Platform::Socket::TWakeEvent wake;
    // Signalled before the connect starts: the event keeps its state, so a cancel that comes early
    // is not lost.
    wake.Signal();
    EXPECT_FALSE(s.Connect(QStringLiteral("127.0.0.1"), full.Port(), 5000ms, &wake));
    // A different code from the time-out above, which lets a caller tell a cancelled connect from
    // a failed one.
    EXPECT_EQ(s.LastError(), ECANCELED);
}

} // namespace
