// The ARQ tab's pure decisions as tables: the endpoint and port edits, the drive
// steps, the serial-port list, device choice, the engine's and the server's
// side effects, the calling-frequency QSY, the control states, the saved
// session, the log lines, the button looks and the row layouts.
#include "Model.ArqTab.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace Model::ArqTab;
using namespace Model::ArqData;

namespace {

// In these rows the data port is the control port plus one, so the text names a single port. The
// cap of 65530 therefore still leaves a valid number for the second one, 65531. Host and port are
// judged apart: "host:abc" changes the host and leaves 8300/8301 as they were.
TEST(ArqTabEdits, EndpointTextReadsHostAndPorts)
{
    struct TRow
    {
        const char* Text;
        const char* Host;
        int Control, Data;
    };
    // Settings start at host "127.0.0.1" and ports 8300/8301.
    const TRow rows[] = {
        {"tnc.local:8510", "tnc.local", 8510, 8511},
        {" tnc.local : 8510 ", "tnc.local", 8510, 8511},
        {"tnc.local", "tnc.local", 8300, 8301},        // no colon: the host only
        {":8510", ":8510", 8300, 8301},                // a colon first: the whole text is the host
        {"host:99999", "host", 65530, 65531},          // held to 65530
        {"host:0", "host", 1, 2},                      // held to 1
        {"host:abc", "host", 8300, 8301},              // not a number keeps the port
        {"host:", "host", 8300, 8301},
        {"[::1]:8400", "[::1]", 8400, 8401},           // the last colon counts
        {"host:12345678901", "host", 65530, 65531},    // ten characters after the colon
        {"   ", "127.0.0.1", 8300, 8301},              // empty changes nothing
    };
    // The overlong row shows that the digits are not dropped as unreadable: 12345678901 ends at
    // the upper limit like 99999, not at the old port. The row with blanks around the colon shows
    // that both halves are trimmed.
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Text);
        // The settings are made anew for each row because ApplyEndpointText edits them in place.
        // With a shared object the "   " row would find the host of the row before it instead of
        // 127.0.0.1.
        TArqSettings s = TArqSettings::CreateDefault();
        ApplyEndpointText(QString::fromLatin1(r.Text), s);
        EXPECT_EQ(s.ExtTncHost, QString::fromLatin1(r.Host));
        EXPECT_EQ(s.ExtTncControlPort, r.Control);
        EXPECT_EQ(s.ExtTncDataPort, r.Data);
    }
    // The way back, from settings to text, shows the host and the control port. The data port does
    // not appear, as reading the text derives it again.
    TArqSettings s;
    s.ExtTncHost = QStringLiteral("10.0.0.2");
    s.ExtTncControlPort = 8515;
    EXPECT_EQ(EndpointText(s), QStringLiteral("10.0.0.2:8515"));
}

// The second argument is the port in force and comes back when the text holds no number, as for
// "text" and "". A number is held to 1024..65530 instead of being refused, so "-5" gives 1024 and
// not 8300. The lower limit differs from the endpoint edit, which goes down to 1.
TEST(ArqTabEdits, TncPortIsHeldAndTextKeepsThePort)
{
    struct TRow
    {
        const char* Text;
        int Expected;
    };
    const TRow rows[] = {{"80", 1024}, {"70000", 65530}, {"text", 8300}, {" 8100 ", 8100}, {"", 8300}, {"-5", 1024}};
    for (const TRow& r : rows)
        EXPECT_EQ(ParseTncPort(QString::fromLatin1(r.Text), 8300), r.Expected) << r.Text;
}

// A level picks the nearest step, and a level exactly halfway goes to the louder one: -1.5 is
// still "0 dB", -1.6 is already "-3 dB". The last gap is 6 dB wide, from -12 to -18, so its
// halfway point is -15. Levels below the last step, such as -24, stay on it.
TEST(ArqTabLists, DriveStepsBothWays)
{
    struct TRow
    {
        double Db;
        const char* Item;
    };
    const TRow rows[] = {{0, "0 dB"},      {-1.5, "0 dB"},   {-1.6, "-3 dB"},   {-4.5, "-3 dB"},
                         {-4.6, "-6 dB"},  {-7.5, "-6 dB"},  {-10.5, "-9 dB"},  {-15, "-12 dB"},
                         {-15.1, "-18 dB"}, {-16, "-18 dB"}, {-24, "-18 dB"}};
    const QStringList items = TxDriveItems();
    // The rows compare the item's text and not its index, which ties the thresholds to what the
    // list shows. If the two functions disagreed about the order of the steps, the labels would no
    // longer match.
    for (const TRow& r : rows)
        EXPECT_EQ(items[TxDriveIndexOfDb(r.Db)], QString::fromLatin1(r.Item)) << r.Db;
    // The index is looked up by its label, so this fails if label and level drift apart. An index
    // outside the list is held to the nearer end: 99 gives the last step, -3 the first.
    EXPECT_EQ(TxDriveDbOfIndex(int(items.indexOf(QStringLiteral("-12 dB")))), -12.0f);
    EXPECT_EQ(TxDriveDbOfIndex(99), -18.0f);
    EXPECT_EQ(TxDriveDbOfIndex(-3), 0.0f);
}

// The list and the index lookup must agree: index 0 is the shared line, and the ports follow in
// the order given. A stored port that is no longer present then has a valid entry to fall back to.
TEST(ArqTabLists, SerialPortsKeepTheSharedLineFirstAndUnknownNamesSelectIt)
{
    // Five names go in and three come out behind the shared line: the blanks around /dev/ttyACM0
    // are trimmed, the empty name is dropped and the second /dev/ttyUSB0 is left out. No sorting
    // takes place, so the by-id path stays last.
    const QStringList items =
        ComPortItems({QStringLiteral("/dev/ttyUSB0"), QStringLiteral(" /dev/ttyACM0 "), QString(), QStringLiteral("/dev/ttyUSB0"),
                      QStringLiteral("/dev/serial/by-id/usb-ptt")});
    EXPECT_EQ(items, (QStringList{KSharedCat, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0"),
                                  QStringLiteral("/dev/serial/by-id/usb-ptt")}));
    EXPECT_EQ(ComPortItems({}), QStringList{KSharedCat});
    struct TRow
    {
        const char* Stored;
        int Index;
    };
    // Stored names match without regard to case, as "/DEV/TTYUSB0" finds index 1. Whatever is not
    // in the list gives 0 and not -1, so the caller gets an index it can select.
    const TRow rows[] = {{"/dev/ttyACM0", 2}, {"/DEV/TTYUSB0", 1}, {"COM7", 0}, {"COM30", 0}, {"", 0},
                         {"(Shared CAT)", 0}};
    for (const TRow& r : rows)
        EXPECT_EQ(ComPortIndex(items, QString::fromLatin1(r.Stored)), r.Index) << r.Stored;
    // The shared line and an index of -1 both give an empty name. That closes the circle with
    // ComPortIndex, which turns the empty name back into 0.
    EXPECT_EQ(ComPortOfIndex(items, 0), QString());
    EXPECT_EQ(ComPortOfIndex(items, -1), QString());
    EXPECT_EQ(ComPortOfIndex(items, 3), QStringLiteral("/dev/serial/by-id/usb-ptt"));
}

// The simulator is stored as a token and real devices by their names. The demo peer's text in the
// simulator's label is therefore not part of what is saved, and the lookup has to accept the token
// as well as names.
TEST(ArqTabLists, CaptureDeviceBySimulatorTokenOrName)
{
    const QStringList names{QStringLiteral("Default"), QStringLiteral("USB Audio CODEC"),
                            QStringLiteral("ARQ Signal Sim (Demo Peer W1AW)")};
    // The ids run parallel to the names, one per entry in the same order. The entry with id -99 is
    // the one the token selects, although its name does not contain the token.
    const std::vector<int> ids{-1, 2, -99};
    EXPECT_EQ(InputDeviceIndex(names, ids, QStringLiteral("sim_arq_demo")), 2);
    EXPECT_EQ(InputDeviceIndex(names, ids, QStringLiteral("usb audio codec")), 1);
    // A device that is gone falls back to the first entry. With an empty list there is no such
    // entry, so the result is -1 and the caller has to expect it.
    EXPECT_EQ(InputDeviceIndex(names, ids, QStringLiteral("Gone Card")), 0);
    EXPECT_EQ(InputDeviceIndex({}, {}, QStringLiteral("x")), -1);
    EXPECT_EQ(OutputDeviceIndex(names, QStringLiteral("Gone")), 0);
    // The way back: the id -99 decides that the token is stored, whatever the display name says.
    // With id 2 the name itself is stored.
    EXPECT_EQ(StoredInputDevice(names[2], -99), KSimDeviceToken);
    EXPECT_EQ(StoredInputDevice(names[1], 2), names[1]);
}

// Both functions return whether they wrote their last argument, and they must leave it alone when
// they return false. An engine without an external TNC, or a server that is off, thus keeps what
// the user typed.
TEST(ArqTabSideEffects, EngineAndServerChoicesRewriteTheEdits)
{
    struct TRow
    {
        int Engine;
        bool Writes;
        const char* Endpoint;
    };
    const TRow rows[] = {{aekExternalArdopTnc, true, "10.1.1.1:8515"},
                         {aekExternalVaraTnc, true, "10.1.1.1:8300"},
                         {aekCodec2Ofdm, false, "unchanged"},
                         {aekArdopNative, false, "unchanged"}};
    for (const TRow& r : rows) {
        // The start text is none of the endpoints the function produces, so an unwanted write
        // shows even when the returned flag is right. The 4242 in the server loop serves the same
        // purpose.
        QString e = QStringLiteral("unchanged");
        EXPECT_EQ(EndpointForEngine(r.Engine, QStringLiteral("10.1.1.1"), e), r.Writes);
        EXPECT_EQ(e, QString::fromLatin1(r.Endpoint));
    }
    struct TSrv
    {
        int Mode;
        bool Writes;
        const char* Port;
    };
    const TSrv servers[] = {{atsmKissTcp, true, "8100"}, {atsmVaraTcp, true, "8300"}, {atsmOff, false, "4242"}};
    for (const TSrv& r : servers) {
        QString p = QStringLiteral("4242");
        EXPECT_EQ(TncPortForServerMode(r.Mode, p), r.Writes);
        EXPECT_EQ(p, QString::fromLatin1(r.Port));
    }
}

// German writes a decimal comma. With it as the default locale, a log line formatted through that
// default would read "14,1090" and fail, while on an English machine the same mistake would pass
// unnoticed.
TEST(ArqTabQsy, CallingFrequencyTuneAndLogLineInInvariantFormat)
{
    // A default-constructed QLocale copies the default in force at this moment, so it has to be
    // taken before the change. It is put back after the loop, as the default belongs to the whole
    // process and would reach the tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct TRow
    {
        int Index;
        Model::FreeDvRigLock::TFreeDvRigLockPolicy Policy;
        double KHz;
        const char* Mode;
        const char* Log;
    };
    using namespace Model::FreeDvRigLock;
    // The sideband goes with the frequency: 3596 and 7104 give the lower one, 14109 and 28127 the
    // upper. The policy decides between the voice and the data form, so 7104 under the data policy
    // becomes PKTLSB. Log lines show MHz with four decimals, 7104 / 1000 as 7.1040.
    const TRow rows[] = {
        {3, fdvRigLockSsb, 14109, "USB", "Tuned VFO to 14.1090 MHz (USB)."},
        {0, fdvRigLockSsb, 3596, "LSB", "Tuned VFO to 3.5960 MHz (LSB)."},
        {1, fdvRigLockData, 7104, "PKTLSB", "Tuned VFO to 7.1040 MHz (PKTLSB)."},
        {6, fdvRigLockOff, 28127, "USB", "Tuned VFO to 28.1270 MHz (USB)."}, // Off: the SSB mode
        {42, fdvRigLockSsb, 28127, "USB", "Tuned VFO to 28.1270 MHz (USB)."}, // held to the list
        {-1, fdvRigLockSsb, 3596, "LSB", "Tuned VFO to 3.5960 MHz (LSB)."},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Index);
        const TCallQsy q = CallFrequencyQsy(r.Index, r.Policy);
        EXPECT_EQ(q.KHz, r.KHz);
        EXPECT_EQ(q.Mode, QString::fromLatin1(r.Mode));
        EXPECT_EQ(q.LogText, QString::fromLatin1(r.Log));
    }
    QLocale::setDefault(saved);
    // Seven entries make 6 the last valid index, which is why index 42 above lands on the same
    // frequency as index 6.
    EXPECT_EQ(CallFrequencyItems().size(), 7);
    EXPECT_EQ(CallFrequencyItems()[KDefaultCallFrequency], QStringLiteral("20m 14.109 MHz  P2P 500"));
}

// The link state decides little while the modem is stopped: the stopped rows close all five
// actions, even with a link that reads connected. In a running modem, ping and connect close once
// a link is up, and sending opens at that same point.
TEST(ArqTabStates, ControlStateTable)
{
    struct TRow
    {
        bool Running;
        TArqLinkState Link;
        bool Ping, Connect, Disconnect, Abort, Send;
    };
    const TRow rows[] = {
        {false, alsOffline, false, false, false, false, false},
        {true, alsListening, true, true, false, true, false},
        {true, alsCalling, true, true, true, true, false},
        {true, alsPinging, true, true, true, true, false},
        {true, alsConnected, false, false, true, true, true},
        {true, alsDisconnecting, true, true, false, true, false},
        {false, alsConnected, false, false, false, false, false}, // a stale link of a stopped modem
    };
    TArqSettings s = TArqSettings::CreateDefault();
    for (const TRow& r : rows) {
        // The trace number joins link and running flag, as the link alone would not tell the two
        // connected rows apart. Doubling the link leaves the lowest bit free for the flag.
        SCOPED_TRACE(int(r.Link) * 2 + int(r.Running));
        TArqTelemetry t;
        t.ModemRunning = r.Running;
        t.LinkState = r.Link;
        const TControlStates c = ComputeControlStates(t, s);
        EXPECT_EQ(c.StartStopText, r.Running ? QStringLiteral("Stop Modem") : QStringLiteral("Start Modem"));
        EXPECT_EQ(c.StartStopSecondary, r.Running);
        EXPECT_EQ(c.PingEnabled, r.Ping);
        // The beacon has no column of its own because it shares the condition for ping. In the
        // same way the highlighted look of connect and send is expected exactly when the button
        // can be used.
        EXPECT_EQ(c.BeaconEnabled, r.Ping);
        EXPECT_EQ(c.ConnectEnabled, r.Connect);
        EXPECT_EQ(c.ConnectPrimary, r.Connect);
        EXPECT_EQ(c.DisconnectEnabled, r.Disconnect);
        EXPECT_EQ(c.AbortEnabled, r.Abort);
        EXPECT_EQ(c.SendChatEnabled, r.Send);
        EXPECT_EQ(c.SendChatPrimary, r.Send);
        EXPECT_EQ(c.SendFileEnabled, r.Send);
    }
    // The edits follow engine, server and the running modem; the port list the PTT method.
    struct TEdit
    {
        TArqEngineKind Engine;
        TArqTncServerMode Server;
        Model::FreeDV::TFreeDvPttMethod Ptt;
        bool Running;
        bool Endpoint, TncPort, ComPort;
    };
    using namespace Model::FreeDV;
    // The second row shows the difference between the edits: a running modem closes the endpoint
    // and the TNC port, although engine and server would allow the endpoint and a port. The
    // serial-port list stays open, since it depends on the PTT method alone. The last row shows
    // that the TNC port needs a server but no external engine.
    const TEdit edits[] = {
        {aekExternalVaraTnc, atsmVaraTcp, fdvPttSerialDtr, false, true, true, true},
        {aekExternalArdopTnc, atsmKissTcp, fdvPttSerialRts, true, false, false, true},
        {aekCodec2Ofdm, atsmOff, fdvPttCat, false, false, false, false},
        {aekArdopNative, atsmVaraTcp, fdvPttVoxAudio, false, false, true, false},
    };
    // The settings object is shared by the rows. That is sound because every row sets all three
    // fields that vary here.
    for (const TEdit& e : edits) {
        s.Engine = e.Engine;
        s.TncServerMode = e.Server;
        s.PttMethod = e.Ptt;
        TArqTelemetry t;
        t.ModemRunning = e.Running;
        const TControlStates c = ComputeControlStates(t, s);
        EXPECT_EQ(c.EndpointEnabled, e.Endpoint) << int(e.Engine);
        EXPECT_EQ(c.TncPortEnabled, e.TncPort) << int(e.Engine);
        EXPECT_EQ(c.ComPortEnabled, e.ComPort) << int(e.Engine);
    }
}

// Escape aborts while the modem runs and is transmitting, calling or pinging. A connected but
// silent link is left alone, so a stray key press does not drop it, and a stopped modem ignores
// stale flags.
TEST(ArqTabStates, EscapeAndRigLock)
{
    struct TRow
    {
        bool Running, Tx;
        TArqLinkState Link;
        bool Aborts;
    };
    const TRow rows[] = {{true, true, alsConnected, true},   {true, false, alsCalling, true},
                         {true, false, alsPinging, true},    {true, false, alsConnected, false},
                         {true, false, alsListening, false}, {false, true, alsCalling, false}};
    for (const TRow& r : rows) {
        TArqTelemetry t;
        t.ModemRunning = r.Running;
        t.Transmitting = r.Tx;
        t.LinkState = r.Link;
        EXPECT_EQ(EscapeAborts(t), r.Aborts) << int(r.Link);
    }
    using namespace Model::FreeDvRigLock;
    // The lock needs both the flag and a policy other than off; either one missing is enough to
    // release it.
    EXPECT_TRUE(RigLockActive(true, fdvRigLockData));
    EXPECT_FALSE(RigLockActive(true, fdvRigLockOff));
    EXPECT_FALSE(RigLockActive(false, fdvRigLockSsb));
}

// Three records are built from the same inputs, changed step by step, to show which source wins:
// the link before the target edit, and the rig before the calling frequency.
TEST(ArqTabSession, RecordFromTelemetryTargetAndRig)
{
    // The clock is an input, so the saved time can be compared exactly and does not depend on when
    // the test runs.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    TArqSettings s = TArqSettings::CreateDefault();
    s.Engine = aekExternalVaraTnc;
    s.Bandwidth = abw2300;
    // This telemetry names no remote station, so the callsign has to come from the target text.
    // Its second word "x" is cut off. The byte count is the sum of both directions, 100 + 23 =
    // 123.
    TArqTelemetry idle;
    idle.SnrDb = 4.5f;
    idle.RxBytesTotal = 100;
    idle.TxBytesTotal = 23;
    TSessionInputs in;
    in.TargetText = QStringLiteral(" w1aw-1 x");
    in.Transcript = QStringLiteral("[01:02:03] hi\n");
    in.NowUtc = now;
    TArqSessionRecord r = BuildSessionRecord(idle, s, in);
    EXPECT_EQ(r.Id, 0);
    EXPECT_EQ(r.SavedAtUTC, now);
    EXPECT_EQ(r.RemoteCallsign, QStringLiteral("W1AW-1")); // normalised, without a link
    EXPECT_EQ(r.FrequencyKHz, 14109.0);
    EXPECT_EQ(r.Band, QStringLiteral("20m"));
    EXPECT_EQ(r.EngineName, ArqEngineDisplayName(aekExternalVaraTnc));
    EXPECT_EQ(r.BandwidthHz, 2300);
    EXPECT_EQ(r.LastSnrDb, 4.5f);
    EXPECT_EQ(r.BytesTransferred, 123);
    EXPECT_EQ(r.Transcript, in.Transcript);

    // The target text still holds the other call, yet the linked station wins. The rig's 7104 kHz
    // and its band likewise replace the 14109 kHz and 20m of the first record.
    TArqTelemetry linked = idle;
    linked.RemoteCallsign = QStringLiteral("K1ABC");
    linked.RemoteGrid = QStringLiteral("FN42");
    in.RigFreqKHz = 7104;
    in.RigBand = QStringLiteral("40m");
    r = BuildSessionRecord(linked, s, in);
    EXPECT_EQ(r.RemoteCallsign, QStringLiteral("K1ABC"));
    EXPECT_EQ(r.RemoteGrid, QStringLiteral("FN42"));
    EXPECT_EQ(r.FrequencyKHz, 7104.0);
    EXPECT_EQ(r.Band, QStringLiteral("40m"));

    // Without a target edit the text left in the inputs is ignored, and with no link either the
    // record gets the fixed name SESSION. A band of blanks counts as none, so 3596 kHz supplies
    // 80m.
    in.HasTargetEdit = false;
    in.RigBand = QStringLiteral("  ");
    in.RigFreqKHz = 3596;
    r = BuildSessionRecord(idle, s, in);
    EXPECT_EQ(r.RemoteCallsign, QStringLiteral("SESSION"));
    EXPECT_EQ(r.Band, QStringLiteral("80m")); // from the frequency when the rig names none
}

TEST(ArqTabTexts, LogChatFileAndStatusLines)
{
    // Hours, minutes and seconds have two digits on a 24-hour clock, which keeps the text after
    // the bracket aligned.
    EXPECT_EQ(SessionLogLine(QTime(9, 5, 3), QStringLiteral("x")), QStringLiteral("[09:05:03] x"));
    EXPECT_EQ(SessionLogLine(QTime(21, 0, 0), QStringLiteral("y")), QStringLiteral("[21:00:00] y"));
    // The first argument is true for a received line, which names the sender alone; a sent line
    // names both ends. Empty calls are replaced by ME and PEER, so the line keeps its form, and a
    // percent sign in the message passes through unchanged.
    EXPECT_EQ(ChatLine(true, QStringLiteral("Q9ZZZ"), QStringLiteral("W1AW"), QStringLiteral("hello")),
              QStringLiteral("W1AW > hello"));
    EXPECT_EQ(ChatLine(false, QStringLiteral("Q9ZZZ"), QStringLiteral("W1AW"), QStringLiteral("hi")),
              QStringLiteral("Q9ZZZ -> W1AW: hi"));
    EXPECT_EQ(ChatLine(false, QString(), QString(), QStringLiteral("hi")), QStringLiteral("ME -> PEER: hi"));
    EXPECT_EQ(ChatLine(true, QString(), QString(), QStringLiteral("50%")), QStringLiteral("PEER > 50%"));
    EXPECT_EQ(FileReceivedLine(QStringLiteral("W1AW"), QStringLiteral("a.txt"), QStringLiteral("/d/a.txt"), 1234),
              QStringLiteral("[FILE RX] Received \"a.txt\" (1234 bytes, CRC32 OK) from W1AW -> /d/a.txt"));
    // The loop counts through the enumeration, so it relies on the engines between these two
    // values having consecutive numbers. An engine without a submode must show no dangling slash.
    for (int e = aekCodec2Ofdm; e <= aekExternalArdopTnc; ++e) {
        QString mode, sub;
        ArqEngineAdifModeSubmode(TArqEngineKind(e), mode, sub);
        EXPECT_EQ(DefaultQsoStatus(TArqEngineKind(e)),
                  sub.isEmpty() ? QStringLiteral("ADIF: ") + mode : QStringLiteral("ADIF: %1 / %2").arg(mode, sub));
    }
    // The loop takes its expectation from the same ADIF lookup and would follow a change there.
    // This literal pins one engine's real text.
    EXPECT_EQ(DefaultQsoStatus(aekCodec2Ofdm), QStringLiteral("ADIF: DYNAMIC / FREEDATA"));
}

TEST(ArqTabTheme, ButtonLooksFollowTheStyleTable)
{
    // Both palettes are tried with the same expectations, so a look that takes a fixed colour
    // instead of the palette's shows up in one of them.
    for (const bool dark : {false, true}) {
        const auto P = Model::Theme::GetThemePalette(dark);
        const TButtonLook p = ButtonLook(P, false);
        EXPECT_EQ(p.Text, P.PrimaryButtonText);
        EXPECT_EQ(p.Fill, P.PrimaryButtonFill);
        // The primary button's outline has the colour of its fill in each state checked here,
        // while the secondary one has a border colour of its own until it is pressed.
        EXPECT_EQ(p.Stroke, P.PrimaryButtonFill);
        EXPECT_EQ(p.HoverFill, P.PrimaryButtonHover);
        EXPECT_EQ(p.HoverStroke, P.PrimaryButtonHover);
        EXPECT_EQ(p.DownStroke, P.PrimaryButtonDown);
        const TButtonLook s = ButtonLook(P, true);
        EXPECT_EQ(s.Text, P.SecondaryButtonText);
        EXPECT_EQ(s.Stroke, P.SecondaryButtonBorder);
        EXPECT_EQ(s.HoverStroke, P.SecondaryButtonHoverBorder);
        // Pressed: the pressed fill for both fill and stroke.
        EXPECT_EQ(s.DownFill, P.SecondaryButtonDown);
        EXPECT_EQ(s.DownStroke, P.SecondaryButtonDown);
        // Once disabled, both kinds look the same; the primary colours must not shine through.
        for (const TButtonLook& b : {p, s}) {
            EXPECT_EQ(b.DisabledFill, P.DisabledFill);
            EXPECT_EQ(b.DisabledStroke, P.DisabledBorder);
            EXPECT_EQ(b.DisabledText, P.DisabledText);
        }
    }
}

TEST(ArqTabLayout, ToolbarRowsKeepTheirFloors)
{
    // The flags say which controls exist and are indexed like the result. A local std::array of
    // bool starts with undefined values, so it has to be filled before the layout reads it.
    std::array<bool, r1Count> all1;
    all1.fill(true);
    std::array<bool, r2Count> all2;
    all2.fill(true);
    // 700 pixels lays out as 860.
    EXPECT_EQ(ToolbarRow1(700, all1), ToolbarRow1(860, all1));
    EXPECT_EQ(ToolbarRow2(700, all2), ToolbarRow2(860, all2));
    // At 860 there is too little room for the stretching fields: (860 - 556 - 246) / 2 is 29 and
    // 860 - 716 - 216 is negative, so both take their floors. The controls behind them move on
    // regardless, and the rig lock starts at 934, beyond the nominal width.
    const auto a = ToolbarRow1(860, all1);
    EXPECT_EQ(a[r1StartStop], (TSpan{10, -1}));
    EXPECT_EQ(a[r1LblEngine], (TSpan{130, -1}));
    EXPECT_EQ(a[r1Engine], (TSpan{174, 184}));
    EXPECT_EQ(a[r1Bandwidth], (TSpan{390, 136}));
    EXPECT_EQ(a[r1RxIn], (TSpan{556, 130}));  // floor 130
    EXPECT_EQ(a[r1TxOut], (TSpan{716, 120})); // floor 120
    EXPECT_EQ(a[r1ScanAudio], (TSpan{842, -1}));
    EXPECT_EQ(a[r1RigLock], (TSpan{934, 104}));
    // With enough room the two device fields share the rest and come out equal. The rig lock then
    // fills up to a margin of 10: 1200 - 1082 - 10 = 108.
    const auto w = ToolbarRow1(1200, all1);
    EXPECT_EQ(w[r1RxIn], (TSpan{556, 199}));   // (1200 - 556 - 246) / 2
    EXPECT_EQ(w[r1TxOut], (TSpan{785, 199}));  // 1200 - 785 - 216
    EXPECT_EQ(w[r1RigLock], (TSpan{1082, 108}));
    // A missing control neither moves nor advances x; without the button x starts at 10.
    std::array<bool, r1Count> some = all1;
    some[r1StartStop] = false;
    some[r1Engine] = false;
    // The engine label spans 44 up to the next control, as 174 - 130 shows. With button and engine
    // list gone it starts at 10, and the bandwidth label follows at 10 + 44 = 54.
    const auto m = ToolbarRow1(860, some);
    EXPECT_EQ(m[r1LblEngine].X, 10);
    EXPECT_EQ(m[r1LblBandwidth].X, 54);
    EXPECT_EQ(m[r1Engine], TSpan{});

    // The endpoint edit is the one that stretches in this row. What follows moves with it: 774 +
    // 230 + 8 puts the UDP control at 1012. At 860 the formula gives -10, hence the floor.
    const auto b = ToolbarRow2(1100, all2);
    EXPECT_EQ(b[r2LblPtt], (TSpan{10, -1}));
    EXPECT_EQ(b[r2PttMethod], (TSpan{40, 98}));
    EXPECT_EQ(b[r2ComPort], (TSpan{144, 98}));
    EXPECT_EQ(b[r2TxDrive], (TSpan{288, 74}));
    EXPECT_EQ(b[r2Listen].X, 370);
    EXPECT_EQ(b[r2TncServer], (TSpan{534, 118}));
    EXPECT_EQ(b[r2TncPort], (TSpan{656, 56}));
    EXPECT_EQ(b[r2ExtEndpoint], (TSpan{774, 230})); // 1100 - 774 - 96
    EXPECT_EQ(b[r2UdpLog].X, 1012);
    EXPECT_EQ(ToolbarRow2(860, all2)[r2ExtEndpoint].W, 110); // floor
}

TEST(ArqTabLayout, CardRowsKeepTheirFloors)
{
    // The positions are worked out from the right edge: 600 - 50 - 6 = 544, then 544 - 196 - 4 =
    // 344. For a width of 100 the floor of 240 gives 184, and 184 - 200 is negative, so the second
    // value is lifted to 180.
    EXPECT_EQ(SpectrumQsyPair(600, 50, 196), (TQsyPair{544, 344}));
    EXPECT_EQ(SpectrumQsyPair(100, 50, 196), (TQsyPair{184, 180})); // width floor 240, combo floor 180
    // The later positions chain from left to right, each adding a width and a gap: 378 + 60 + 6 =
    // 444, 444 + 84 + 6 = 534, 534 + 74 + 8 = 616.
    EXPECT_EQ(ConsoleCardRow(700, 10, 60, 84, 74), (TConsoleRow{636, 542, 362, 378, 444, 534, 616}));
    EXPECT_EQ(ConsoleCardRow(300, 10, 60, 84, 74).ComposeW, 180); // 420 floor, 180 floor
    EXPECT_EQ(ConsoleCardRow(300, 10, 60, 84, 74).ClearX, 356);
    // What remains beside the given 228 and a gap of 8 is the field: 430 - 228 - 8 = 194. At 200
    // nothing remains, so the floor of 90 applies.
    EXPECT_EQ(DirectoryFieldWidth(430, 228), 194);
    EXPECT_EQ(DirectoryFieldWidth(200, 228), 90);
    // The row chains as 110 + 614 + 8 = 732, 732 + 80 + 6 = 818, 818 + 76 + 6 = 900 and 900 + 58 +
    // 8 = 966. The status gets the rest up to a margin of 8, 1084 - 966 - 8 = 110. At 1400 the
    // whole group moves right and leaves the status 168; at 500 the status is held at 80.
    EXPECT_EQ(QuickLogRow(1084, 614, 80, 76, 58), (TQuickLogRow{110, 732, 818, 900, 966, 110}));
    EXPECT_EQ(QuickLogRow(1400, 614, 80, 76, 58), (TQuickLogRow{368, 990, 1076, 1158, 1224, 168}));
    EXPECT_EQ(QuickLogRow(500, 614, 80, 76, 58).StatusW, 80);
}

} // namespace
