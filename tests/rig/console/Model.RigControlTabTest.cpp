// The rig tab's pure rules: the port list, the custom endpoint form, the stored
// column widths, the outward pacing, the logged power and the colour mix.
#include "Model.RigControlTab.h"

#include "Model.RigControl.Records.h"
#include "OmniRig.ComPort.h"

#include <gtest/gtest.h>

using namespace Model::RigControlTab;
using Model::RigControl::TRigSnapshot;

// "No Port" stands in only when there is nothing real to list: one listed or stored port is enough
// to drop it, as the third case shows. The custom entry is a command rather than a port, so it
// must stay last.
TEST(RigTabModel, ThePortListHasEachPortOnceAndTheCustomEntryLast)
{
    EXPECT_EQ(BuildPortItems({}, QString(), QString()), QStringList({"No Port", KCustomTcpItem}));
    EXPECT_EQ(BuildPortItems({}, "tcp://10.0.0.2:4532", "/dev/ttyUSB3"),
              QStringList({"No Port", "tcp://10.0.0.2:4532", "/dev/ttyUSB3", KCustomTcpItem}));
    // A stored endpoint equal to a listed port (any case) is not listed twice.
    EXPECT_EQ(BuildPortItems({"/dev/ttyUSB0"}, " /DEV/ttyUSB0 ", "/dev/ttyUSB0"),
              QStringList({"/dev/ttyUSB0", KCustomTcpItem}));
    QStringList items = {"/dev/ttyS0", KCustomTcpItem};
    // Placeholders and blank text must not enter the list as ports. The items comparison below
    // also proves that these four calls added nothing.
    for (const QString& placeholder : {QString("No Port"), QString("none"), KCustomTcpItem, QString("  ")})
        EXPECT_FALSE(EnsurePortListed(items, placeholder)) << placeholder.toStdString();
    // A new port goes in just before the custom entry, not at the end, and the return value
    // reports that the list changed.
    EXPECT_TRUE(EnsurePortListed(items, "tcp://h:1"));
    EXPECT_EQ(items, QStringList({"/dev/ttyS0", "tcp://h:1", KCustomTcpItem}));
}

TEST(RigTabModel, EndpointsGetTheirSchemeAndTheBadFormsAreRefused)
{
    struct TCase
    {
        const char* Typed;
        const char* Stored;
        bool Accepted;
    };
    const TCase cases[] = {
        {"192.168.1.9:4532", "tcp://192.168.1.9:4532", true},
        {" NET://radio.lan:4992/path ", "NET://radio.lan:4992/path", true},
        {"tcp://h:65535", "tcp://h:65535", true},
        {"COM7", "tcp://COM7", false},
        {"h:0", "tcp://h:0", false},
        {"h:70000", "tcp://h:70000", false},
        {"h:", "tcp://h:", false},
        {":4532", "tcp://:4532", false},
        {"   ", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        const QString endpoint = NormalizeTcpEndpoint(QString::fromLatin1(c.Typed));
        EXPECT_EQ(endpoint, QString::fromLatin1(c.Stored));
        // Blank input normalizes to an empty string, so acceptance needs both a non-empty text and
        // a valid endpoint.
        EXPECT_EQ(!endpoint.isEmpty() && OmniRig::TAlCommPort::IsNetworkEndpoint(endpoint), c.Accepted);
    }
}

TEST(RigTabModel, ColumnWidthsKeepNamedEntriesOf32To600Pixels)
{
    // Entries without a name, without a number or outside 32 to 600 are dropped one by one and the
    // rest survive. Only the outer spaces of an entry are trimmed, so " age = 90 " yields the name
    // "age " with its inner space.
    EXPECT_EQ(ParseColumnWidths(" call=32; =80;freq=600;mode=20;band=601;x=abc; age = 90 ;spot"),
              QList<TColumnWidth>({{"call", 32}, {"freq", 600}, {"age ", 90}}));
    // Widths round half to even: 80.5 gives 80 while 81.5 gives 82.
    EXPECT_EQ(FormatColumnWidths({{"call", 80.5}, {"freq", 81.5}, {"mode", 47.4}}),
              QStringLiteral("call=80;freq=82;mode=47"));
}

TEST(RigTabModel, StepAndPollTablesMapBothWays)
{
    EXPECT_EQ(TuneStepItemForHz(1000), 5);
    // A step that is not in the table falls back to item 0. The legacy table is bounded at both
    // ends instead: 99 gives 5000 and -1 gives 0.
    EXPECT_EQ(TuneStepItemForHz(1234), 0);
    EXPECT_EQ(LegacyTuneSnapHz(3), 1000);
    EXPECT_EQ(LegacyTuneSnapHz(99), 5000);
    EXPECT_EQ(LegacyTuneSnapHz(-1), 0);
    // The values sit on both sides of each threshold, so a shifted comparison fails here. Any
    // stored interval lands on one of the four items, for example 449 ms on item 1 and 450 ms on
    // item 2.
    for (const auto& [ms, item] : {std::pair{50, 0}, {120, 0}, {121, 1}, {449, 1}, {450, 2}, {899, 2}, {900, 3}})
        EXPECT_EQ(PollItemForMs(ms), item) << ms;
    for (const auto& [item, ms] : {std::pair{0, 100}, {1, 250}, {2, 500}, {3, 1000}, {-1, 250}})
        EXPECT_EQ(PollMsForItem(item), ms) << item;
}

TEST(RigTabModel, ATypedPortIsADevicePathAnEndpointOrRefused)
{
    const struct
    {
        const char* Typed;
        TTypedPortKind Kind;
        const char* Text;
    } cases[] = {
        {"  ", tpkBlank, ""},
        {" /dev/pts/7 ", tpkDevicePath, "/dev/pts/7"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", tpkDevicePath, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"10.0.0.2:4532", tpkEndpoint, "tcp://10.0.0.2:4532"},
        {"NET://rig.local:4992", tpkEndpoint, "NET://rig.local:4992"},
        {"COM7", tpkRefused, "COM7"},
        {"ttyUSB0", tpkRefused, "ttyUSB0"},
        {"10.0.0.2:70000", tpkRefused, "10.0.0.2:70000"},
    };
    for (const auto& c : cases) {
        const TTypedPort p = ClassifyTypedPort(QString::fromLatin1(c.Typed));
        EXPECT_EQ(p.Kind, c.Kind) << c.Typed;
        EXPECT_EQ(p.Text, QString::fromLatin1(c.Text)) << c.Typed;
    }
}

TEST(RigTabModel, StatusPillAndOutwardPacing)
{
    // One snapshot is changed step by step, so each check also depends on the fields set before
    // it.
    TRigSnapshot s;
    EXPECT_EQ(StatusPillFor(s).Text, QStringLiteral("CORRIX READY"));
    s.State = Model::RigControl::rcsConnecting;
    EXPECT_EQ(StatusPillFor(s).Kind, Model::Theme::skInfo);
    s.State = Model::RigControl::rcsConnected;
    s.PollLatencyMs = 42;
    EXPECT_EQ(StatusPillFor(s).Text, QStringLiteral("ONLINE \u2022 42 ms"));
    s.IsTransmitting = true;
    EXPECT_EQ(StatusPillFor(s).Kind, Model::Theme::skError);
    // IsTransmitting is still true here, which shows that the error state outranks transmitting in
    // the pill's text.
    s.State = Model::RigControl::rcsError;
    EXPECT_EQ(StatusPillFor(s).Text, QStringLiteral("CAT ERROR"));
    EXPECT_EQ(StatusPillFor(s, true).Text, QStringLiteral("CAT ERROR \u2022 RETRYING"));
    EXPECT_EQ(StatusPillFor(s, true).Kind, Model::Theme::skError);

    std::vector<int> raised;
    // With these flags the first call notifies and then every third one. Call 2 would be held
    // back, so the two checks after the loop use 2 to show that either flag alone lifts the
    // pacing.
    for (int n = 1; n <= 7; ++n)
        if (ShouldNotifyOutward(false, true, n))
            raised.push_back(n);
    EXPECT_EQ(raised, std::vector<int>({1, 4, 7}));
    EXPECT_TRUE(ShouldNotifyOutward(true, true, 2));
    EXPECT_TRUE(ShouldNotifyOutward(false, false, 2));
}

// Sources are added from the weakest to the strongest while the earlier ones stay set, so the
// order of the steps is the test. A setpoint of at least half a watt wins, then the live power
// while transmitting, then the average, then the model's maximum.
TEST(RigTabModel, TheLoggedPowerFollowsTheFirstRuleThatApplies)
{
    TRigSnapshot s;
    s.State = Model::RigControl::rcsConnected;
    EXPECT_EQ(LogPowerText(s, 100), QStringLiteral("100"));
    s.HasPowerSetpoint = true;
    s.RfPowerSetWatts = 0.3; // below half a watt: the model's maximum
    // The maximum of 0.2 W would round to 0, but the logged text does not go below 1.
    EXPECT_EQ(LogPowerText(s, 0.2), QStringLiteral("1"));
    s.RfPowerAvg5sWatts = 22.5; // halves to even
    EXPECT_EQ(LogPowerText(s, 100), QStringLiteral("22"));
    s.IsTransmitting = true;
    s.RfPowerWatts = 47.5;
    EXPECT_EQ(LogPowerText(s, 100), QStringLiteral("48"));
    s.RfPowerSetWatts = 50;
    EXPECT_EQ(LogPowerText(s, 100), QStringLiteral("50"));

    TLogTelemetry t;
    s.FreqAHz = s.RxFreqHz = s.TxFreqHz = 12000000; // outside every band
    ASSERT_TRUE(LogTelemetryFor(s, 100, t));
    EXPECT_EQ(t.Band, QStringLiteral("Other"));
    EXPECT_DOUBLE_EQ(t.FreqKHz, 12000.0);
    // The same t, still filled from the successful call, is passed again to show that a refusal
    // clears it rather than leaving old values for the log.
    s.State = Model::RigControl::rcsConnecting;
    EXPECT_FALSE(LogTelemetryFor(s, 100, t));
    EXPECT_EQ(t.FreqKHz, 0);
    EXPECT_TRUE(t.Band.isEmpty() && t.Mode.isEmpty() && t.PowerWatts.isEmpty());
}

TEST(RigTabModel, MixAndSwitchValues)
{
    EXPECT_EQ(MixColor(0xFF000000, 0xFFFFFFFF, 0.5f), 0xFF808080u); // 127.5 -> 128 (even)
    // Both inputs have alpha 0 and the result is still opaque: the mix covers the colour channels
    // only.
    EXPECT_EQ(MixColor(0x00102030, 0x00102030, 0.3f), 0xFF102030u);
    // A value may follow a colon or be the next argument, with either - or / in front and in any
    // letter case. The name must match whole, so "-testclassic:x" is no match, and a switch at the
    // end of the list has no value.
    EXPECT_EQ(SwitchValue({"-nosplash", "-TestClass:General"}, "testclass"), QStringLiteral("General"));
    EXPECT_EQ(SwitchValue({"/testclass", "Advanced"}, "testclass"), QStringLiteral("Advanced"));
    EXPECT_TRUE(SwitchValue({"-testclass"}, "testclass").isEmpty());
    EXPECT_TRUE(SwitchValue({"-testclassic:x"}, "testclass").isEmpty());
    EXPECT_TRUE(IsCwModeText(" cw-r "));
    EXPECT_FALSE(IsCwModeText("CWX"));
}
