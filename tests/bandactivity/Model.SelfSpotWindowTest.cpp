// The self-spot window's rules as tables: stored fields and how they read back,
// the cluster list after a stored node, the pre-fill from the station and a hint,
// pill texts, control states, the checks before a send in their order, and the
// request a send builds.
#include "Model.SelfSpotWindow.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

using namespace Model::SelfSpotWindow;
using namespace Service::SelfSpot;
using Model::RigControl::TRigSnapshot;

// Puts the same frequency in VFO A, receive and transmit, so tests that don't care about split get
// one answer from any of them. PKTUSB is the default mode because it reads as FT8 further down.
TRigSnapshot Connected(std::int64_t AHz = 14074000, const char* AMode = "PKTUSB")
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.FreqAHz = s.RxFreqHz = s.TxFreqHz = AHz;
    s.ModeA = QString::fromLatin1(AMode);
    return s;
}

TEST(SelfSpotWindowRules, StoredFieldsReadBackByTheirRules)
{
    QHash<QString, QString> stored;
    // Reads through a reference to stored, so each change to the map below is seen by the next
    // call without building a new reader.
    const TSettingReader read = [&](const QString& AKey, const QString& ADefault) {
        return stored.value(AKey, ADefault);
    };
    // With nothing stored only the cluster box is ticked, the first built-in node is chosen, both
    // references are empty and the comment is CQ.
    const TPersistedFields defaults = ReadPersistedFields(read);
    EXPECT_EQ(defaults, (TPersistedFields{true, false, false, BuiltInClusterItems().first(), {}, {}, "CQ"}));

    // Only "0" clears the cluster box; only "1" ticks POTA and SOTA.
    stored = {{"selfspot_use_dxc", "yes"}, {"selfspot_use_pota", "true"}, {"selfspot_use_sota", " 1 "},
              {"selfspot_cluster", "  node.example:7300  "}, {"selfspot_comment", " QRP "}};
    // The stored " 1 " still ticks SOTA because values are trimmed before the comparison, while
    // "true" does not tick POTA and "yes" does not clear the cluster box.
    TPersistedFields f = ReadPersistedFields(read);
    EXPECT_TRUE(f.UseDxCluster);
    EXPECT_FALSE(f.UsePota);
    EXPECT_TRUE(f.UseSota);
    EXPECT_EQ(f.Cluster, QStringLiteral("node.example:7300"));
    EXPECT_EQ(f.Comment, QStringLiteral("QRP"));
    stored[QStringLiteral("selfspot_use_dxc")] = QStringLiteral("0");
    EXPECT_FALSE(ReadPersistedFields(read).UseDxCluster);

    // The typed cluster is blank, so the picked entry is stored in its place. References are
    // trimmed and put in capitals; the comment is only trimmed.
    const auto batch = PersistedBatch(false, true, false, QStringLiteral("  "), QStringLiteral("picked:7373"),
                                      QStringLiteral(" us-0123 "), QStringLiteral("w7w/lc-001"), QStringLiteral(" CQ "));
    const QList<std::pair<QString, QString>> expected = {
        {"selfspot_use_dxc", "0"},          {"selfspot_use_pota", "1"},          {"selfspot_use_sota", "0"},
        {"selfspot_cluster", "picked:7373"}, {"selfspot_pota_ref", "US-0123"}, {"selfspot_sota_ref", "W7W/LC-001"},
        {"selfspot_comment", "CQ"}};
    // Compares the pairs in order, so moving a key within the batch fails as well.
    EXPECT_EQ(batch, expected);
}

TEST(SelfSpotWindowRules, StoredClusterSelectsOrGoesFirst)
{
    // Selected is the index expected after the call, and Count the length of the list, which grows
    // only when the stored node is new.
    struct TCase
    {
        const char* Stored;
        int Selected;
        qsizetype Count;
    };
    const qsizetype n = BuiltInClusterItems().size();
    const QString second = BuiltInClusterItems().at(1);
    // An empty setting leaves the selection at the 2 it had before. A built-in node is selected
    // where it stands, at 1. An unknown node goes in at the front and is selected, making the list
    // one longer.
    for (const TCase& c : {TCase{"", 2, n}, TCase{"dxc.nc7j.com:7373 (NC7J public node, USA)", 1, n},
                           TCase{"node.example:7300", 0, n + 1}}) {
        // A fresh list and selection for each case, since ApplyStoredCluster changes both in
        // place.
        QStringList items = BuiltInClusterItems();
        int selected = 2;
        ApplyStoredCluster(items, selected, QString::fromLatin1(c.Stored));
        EXPECT_EQ(selected, c.Selected) << c.Stored;
        EXPECT_EQ(items.size(), c.Count) << c.Stored;
    }
    QStringList items = BuiltInClusterItems();
    int selected = 0;
    ApplyStoredCluster(items, selected, QStringLiteral(" node.example:7300 "));
    EXPECT_EQ(items.first(), QStringLiteral("node.example:7300"));
    // The entry that was second is now third: putting a node in front moves the built-in ones
    // down, so indexes taken earlier no longer fit.
    EXPECT_EQ(items.at(2), second);
}

TEST(SelfSpotWindowRules, PrefillFromStationAndHint)
{
    // Holds no profile, callsign, location or service; each of these is optional and gets filled
    // in step by step below.
    TStationInfo none;
    // Without a configuration store: the typed call, the class and references stay.
    TPrefill p = PrefillFromStation(QStringLiteral(" q9zzz "), QStringLiteral("Extra"), QStringLiteral("US-0001"),
                                    QString(), none, QString());
    EXPECT_EQ(p.Callsign, QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(p.ClassText, QStringLiteral("Extra"));
    EXPECT_EQ(p.PotaRef, QStringLiteral("US-0001"));

    TStationInfo station;
    // With only a profile, its primary callsign fills the blank field and its class replaces the
    // "Extra" passed in.
    station.Profile = Model::Config::TOperatorProfile::CreateDefault();
    station.Profile->PrimaryCallsign = QStringLiteral("q9abc");
    station.Profile->LicenseClass = QStringLiteral("General");
    p = PrefillFromStation(QString(), QStringLiteral("Extra"), QString(), QString(), station, QString());
    EXPECT_EQ(p.Callsign, QStringLiteral("Q9ABC"));
    EXPECT_EQ(p.ClassText, QStringLiteral("General"));

    // The active callsign outranks both the profile and what was typed, for the call as well as
    // for the licence class.
    station.ActiveCallsign = Model::Config::TStationCallsign{};
    station.ActiveCallsign->Callsign = QStringLiteral(" q9zzz/p ");
    station.ActiveCallsign->LicenseClass = QStringLiteral("Technician");
    station.ActiveLocation = Model::Config::TTransmitLocation{};
    // The location's type decides which field its reference goes to, here SOTA, and is written in
    // lower case as one accepted form.
    station.ActiveLocation->LocationType = QStringLiteral("sota");
    station.ActiveLocation->ActivityRef = QStringLiteral("w7w/lc-001");
    station.PotaService = Model::Config::TExternalServiceConfig{};
    // The POTA default sits in ExtraParam1, but the SOTA default below sits in ExtraParam2.
    station.PotaService->ExtraParam1 = QStringLiteral("us-0999");
    station.SotaService = Model::Config::TExternalServiceConfig{};
    station.SotaService->ExtraParam2 = QStringLiteral("w7w/xx-999");
    // "typed" is given so that the check on the next line shows the station's callsign replacing
    // the user's text.
    p = PrefillFromStation(QStringLiteral("typed"), QStringLiteral("Extra"), QString(), QString(), station, QString());
    EXPECT_EQ(p.Callsign, QStringLiteral("Q9ZZZ/P"));
    EXPECT_EQ(p.ClassText, QStringLiteral("Technician"));
    EXPECT_EQ(p.SotaRef, QStringLiteral("W7W/LC-001")) << "the location's reference beats the service default";
    EXPECT_EQ(p.PotaRef, QStringLiteral("US-0999")) << "a blank park takes the POTA service's default";

    // A hint that is a reference replaces stored and configured ones; any other changes nothing.
    struct THint
    {
        const char* Hint;
        const char* Pota;
        const char* Sota;
    };
    // A summit reference changes only the SOTA field and a park reference only the POTA one.
    // Several parks may come in one hint, and their separator is kept. "grid FN31" is neither, so
    // the station's values remain.
    for (const THint& h : {THint{" w7w/ab-123 ", "US-0999", "W7W/AB-123"}, THint{"us-0123", "US-0123", "W7W/LC-001"},
                           THint{"k-1234; ve-12345", "K-1234; VE-12345", "W7W/LC-001"},
                           THint{"grid FN31", "US-0999", "W7W/LC-001"}}) {
        // All typed fields are blank here, so the results come from the station and the hint
        // alone.
        p = PrefillFromStation(QString(), QString(), QString(), QString(), station, QString::fromLatin1(h.Hint));
        EXPECT_EQ(p.PotaRef, QString::fromLatin1(h.Pota)) << h.Hint;
        EXPECT_EQ(p.SotaRef, QString::fromLatin1(h.Sota)) << h.Hint;
    }
}

TEST(SelfSpotWindowRules, FrequencyModeAndPills)
{
    const TRigSnapshot rig = Connected();
    EXPECT_EQ(FreqMHzText(14074000), QStringLiteral("14.0740"));
    // The rig's mode names are translated to those used in spots: PKTUSB to FT8, LSB to SSB and
    // CWR to CW.
    EXPECT_EQ(SpotModeOfSnapshot(rig), QStringLiteral("FT8"));
    EXPECT_EQ(SpotModeOfSnapshot(Connected(7200000, "LSB")), QStringLiteral("SSB"));
    EXPECT_EQ(SpotModeOfSnapshot(Connected(7030000, "CWR")), QStringLiteral("CW"));
    // Blank, unreadable and zero texts all fall back to the rig's frequency, so a spot isn't built
    // with 0 Hz.
    for (const char* text : {"", "  ", "abc", "0"})
        EXPECT_EQ(SpotFrequencyHz(QString::fromLatin1(text), rig), 14074000) << text;
    // The number alone is read as MHz here, 14.2850 giving 14285000 Hz, whereas "7074 kHz" gives
    // 7074000 Hz.
    EXPECT_EQ(SpotFrequencyHz(QStringLiteral("14.2850"), rig), 14285000);
    EXPECT_EQ(SpotFrequencyHz(QStringLiteral("7074 kHz"), rig), 7074000);

    EXPECT_EQ(RigPill(rig).Text, QStringLiteral("RIG ONLINE (VFO A) \u2022 14.0740 MHz"));
    EXPECT_EQ(RigPill(rig).Kind, Model::Theme::skSuccess);
    TRigSnapshot onB = rig;
    // The pill follows the active VFO: with B selected on a rig that supports choosing, it shows
    // FreqBHz and not the 14.0740 MHz still held in A.
    onB.ActiveVfo = QStringLiteral("VFOB");
    onB.RigSupportsVfoSelect = true;
    onB.FreqBHz = 7074000;
    EXPECT_EQ(RigPill(onB).Text, QStringLiteral("RIG ONLINE (VFO B) \u2022 7.0740 MHz"));
    TRigSnapshot off = rig;
    off.State = Model::RigControl::rcsError;
    EXPECT_EQ(RigPill(off).Text, QStringLiteral("RIG DISCONNECTED"));
    EXPECT_EQ(RigPill(off).Kind, Model::Theme::skError);

    Model::RigControl::TPrivilegeCheckResult ok;
    ok.IsAllowed = true;
    ok.ClassLabel = QStringLiteral("EXTRA");
    ok.BandName = QStringLiteral("20m");
    EXPECT_EQ(PrivilegePill(ok).Text, QStringLiteral("EXTRA 20m \u2022 Privileges OK"));
    // IsAllowed keeps its default here, and the pill is expected to show the warning, its short
    // text first and the detail after the bullet.
    Model::RigControl::TPrivilegeCheckResult bad;
    bad.WarningShort = QStringLiteral("NO VOICE PRIVILEGES");
    bad.WarningDetail = QStringLiteral("detail");
    EXPECT_EQ(PrivilegePill(bad).Text, QStringLiteral("! NO VOICE PRIVILEGES \u2022 detail"));
    EXPECT_EQ(PrivilegePill(bad).Kind, Model::Theme::skError);
}

TEST(SelfSpotWindowRules, ControlStates)
{
    const auto dxc = TSelfSpotTargets::Of({sstDxCluster});
    const auto potaSota = TSelfSpotTargets::Of({sstPota, sstSota});
    struct TCase
    {
        bool Connected, Sending;
        TSelfSpotTargets Checked;
        TControlStates Expected;
    };
    // While nothing is being sent, the first three flags follow the ticked targets: cluster, POTA,
    // SOTA. The fourth needs a connected rig and no send in progress; the fifth also needs at
    // least one target. Losing the rig leaves the cluster flag on, but a send in progress turns
    // all five off.
    for (const TCase& c : {TCase{true, false, dxc, {true, false, false, true, true}},
                           TCase{true, false, potaSota, {false, true, true, true, true}},
                           TCase{true, false, {}, {false, false, false, true, false}},
                           TCase{false, false, dxc, {true, false, false, false, false}},
                           TCase{true, true, potaSota, {false, false, false, false, false}}})
        EXPECT_EQ(ControlStates(c.Connected, c.Sending, c.Checked), c.Expected)
            << c.Connected << c.Sending << int(c.Checked.Bits);
}

TEST(SelfSpotWindowRules, ChecksBeforeSendInTheirOrder)
{
    // Builds a request from only the fields the checks look at, leaving the rest at their
    // defaults.
    const auto req = [](const char* ACall, TSelfSpotTargets ATargets, const char* APota, const char* ASota,
                        std::int64_t AHz, const char* AMode = "SSB") {
        TSelfSpotRequest r;
        r.ActivatorCallsign = QString::fromLatin1(ACall);
        r.Targets = ATargets;
        r.PotaParkRef = QString::fromLatin1(APota);
        r.SotaSummitRef = QString::fromLatin1(ASota);
        r.FreqHz = AHz;
        r.Mode = QString::fromLatin1(AMode);
        return r;
    };
    const auto all = TSelfSpotTargets::Of({sstDxCluster, sstPota, sstSota});
    struct TCase
    {
        bool Connected;
        TSelfSpotRequest Req;
        const char* Message; // "" when the spot may go
        TFocus Focus;
    };
    // Each refused request also breaks later rules, so the message shows which check came first:
    // rig, callsign, targets, park, summit, then band. The third row has bad references and a
    // frequency of 0, yet only the missing target is reported. References are checked only for
    // ticked targets, which is why the last two rows pass with blanks.
    const TCase cases[] = {
        {false, req("", {}, "", "", 0), "Connect the rig first before sending a manual self-spot.", TFocus::Unchanged},
        {true, req(" ", all, "", "", 0), "Enter your station callsign (e.g. Q9ZZZ) before spotting.", TFocus::Callsign},
        {true, req("Q9ZZZ", {}, "x", "y", 0), "Check at least one spotting destination (DX Cluster, POTA, or SOTA).",
         TFocus::Unchanged},
        {true, req("Q9ZZZ", all, "US0123", "W7W-LC/001", 0),
         "Enter a valid POTA park reference (e.g. US-0123, or US-0123, US-0456).", TFocus::PotaRef},
        {true, req("Q9ZZZ", all, "US-0123, US-0456", "W7W-LC/001", 0),
         "Enter a valid SOTA summit reference (e.g. W7W/LC-001).", TFocus::SotaRef},
        {true, req("Q9ZZZ", all, "US-0123", "W7W/LC-001", 14400000),
         "Cannot self-spot outside amateur radio band allocations (", TFocus::Unchanged},
        // Inside a band but outside the class's privileges: it goes.
        {true, req("Q9ZZZ", TSelfSpotTargets::Of({sstDxCluster}), "", "", 14030000, "SSB"), "", TFocus::Unchanged},
        {true, req("Q9ZZZ", TSelfSpotTargets::Of({sstPota}), "us-0123", "", 14074000, "FT8"), "", TFocus::Unchanged},
    };
    for (const TCase& c : cases) {
        // The class is Technician throughout, so the accepted row at 14.030 MHz SSB proves that
        // missing privileges alone do not stop a spot.
        const auto refusal = CheckBeforeSend(c.Connected, c.Req, 2400, QStringLiteral("Technician"));
        if (!*c.Message) {
            // The message after << is evaluated only when the expectation fails, which means a
            // refusal exists to be read.
            EXPECT_FALSE(refusal.has_value()) << refusal->Message.toStdString();
            continue;
        }
        // Must stop the test here, because the lines below read the refusal's contents.
        ASSERT_TRUE(refusal.has_value()) << c.Message;
        // Only the beginning is compared, since the band message goes on after its opening
        // bracket. The end is checked separately after the loop.
        EXPECT_TRUE(refusal->Message.startsWith(QString::fromLatin1(c.Message))) << refusal->Message.toStdString();
        EXPECT_EQ(refusal->Focus, c.Focus) << c.Message;
    }
    const auto outside = CheckBeforeSend(true, req("Q9ZZZ", all, "US-0123", "W7W/LC-001", 14400000), 2400,
                                         QStringLiteral("Extra"));
    ASSERT_TRUE(outside.has_value());
    EXPECT_TRUE(outside->Message.endsWith(QStringLiteral(").")));
}

TEST(SelfSpotWindowRules, RequestFromTheFieldsAndTheStation)
{
    TRigSnapshot rig = Connected(14074000);
    // In split operation the transmit frequency differs from VFO A, so a request using the wrong
    // one would show 14074000.
    rig.SplitEnabled = true;
    rig.FreqBHz = rig.TxFreqHz = 14077000;
    TSendFields f;
    f.Callsign = QStringLiteral(" q9zzz ");
    // Frequency, mode and cluster text are all unusable, so the first request shows what takes the
    // place of each.
    f.FreqText = QStringLiteral("bad");
    f.Mode = QString();
    f.Comment = QStringLiteral(" CQ ");
    f.Targets = TSelfSpotTargets::Of({sstDxCluster, sstSota});
    f.ClusterText = QStringLiteral("  ");
    f.SelectedCluster = QStringLiteral("127.0.0.1:7300 (Local)");
    f.PotaRef = QStringLiteral(" us-0123 ");
    f.SotaRef = QStringLiteral("w7w/lc-001");

    // Without a station there is no operator callsign, so the activator is named as the spotter
    // too.
    TSelfSpotRequest r = BuildRequest(f, rig, {});
    EXPECT_EQ(r.ActivatorCallsign, QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(r.SpotterCallsign, QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(r.FreqHz, rig.GetEffectiveTxFreqHz()) << "an unreadable frequency takes the rig's";
    EXPECT_EQ(r.TxFreqHz, 14077000);
    EXPECT_TRUE(r.SplitEnabled);
    // An empty mode becomes SSB and is not taken from the rig, whose PKTUSB would have read as
    // FT8.
    EXPECT_EQ(r.Mode, QStringLiteral("SSB"));
    EXPECT_EQ(r.Comments, QStringLiteral("CQ"));
    EXPECT_EQ(r.ClusterEndpoint, QStringLiteral("127.0.0.1:7300 (Local)"));
    // The park reference is carried over although POTA is not among the targets; Targets decides
    // where the spot goes.
    EXPECT_EQ(r.PotaParkRef, QStringLiteral("US-0123"));
    EXPECT_EQ(r.SotaSummitRef, QStringLiteral("W7W/LC-001"));
    EXPECT_TRUE(r.SotaBearerToken.isEmpty());
    EXPECT_TRUE(r.PotaEndpointOverride.isEmpty());
    EXPECT_TRUE(r.SotaEndpointOverride.isEmpty());

    TStationInfo station;
    station.Profile = Model::Config::TOperatorProfile::CreateDefault();
    // Once a profile exists, the operator's own callsign becomes the spotter, trimmed and in
    // capitals, in place of the activator's.
    station.Profile->PrimaryCallsign = QStringLiteral(" q9op ");
    station.ActiveLocation = Model::Config::TTransmitLocation{};
    station.ActiveLocation->GridSquare = QStringLiteral(" FN31pr ");
    station.SotaService = Model::Config::TExternalServiceConfig{};
    // With no ApiKey set, the trimmed secret serves as the bearer token. As soon as a key is
    // filled in below, the key wins.
    station.SotaService->PasswordOrSecret = QStringLiteral(" secret ");
    f.FreqText = QStringLiteral("14.2850");
    f.Mode = QStringLiteral("CW");
    // Typed text now takes precedence over SelectedCluster, which still holds the local node.
    f.ClusterText = QStringLiteral(" node.example:7300 ");
    r = BuildRequest(f, rig, station);
    EXPECT_EQ(r.SpotterCallsign, QStringLiteral("Q9OP"));
    EXPECT_EQ(r.GridSquare, QStringLiteral("FN31pr"));
    EXPECT_EQ(r.SotaBearerToken, QStringLiteral("secret"));
    EXPECT_EQ(r.FreqHz, 14285000);
    EXPECT_EQ(r.ClusterEndpoint, QStringLiteral("node.example:7300"));
    station.SotaService->ApiKey = QStringLiteral(" key ");
    EXPECT_EQ(BuildRequest(f, rig, station).SotaBearerToken, QStringLiteral("key"));

    // SOTA is passed first but DXC is listed first: the text has a fixed order, whatever order the
    // targets were given in.
    EXPECT_EQ(SendingText(TSelfSpotTargets::Of({sstSota, sstDxCluster})),
              QStringLiteral("Transmitting self-spot to DXC + SOTA..."));
}

} // namespace
