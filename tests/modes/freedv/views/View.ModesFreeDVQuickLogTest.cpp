// The FreeDV tab's quick-log card, driven by object name: lookups answering in
// and out of order, "Log QSO" into a real logbook file with the contact's fields,
// notes and reports, the WSJT-X copy on a loopback socket (also after a refused
// contact, and skipped towards this station's own listener), and udp_daemon
// reading the copy.
#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Storage.FreeDV.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include "Support.NamedControls.h"
#include "Support.Pump.h"
#include "Support.RecordedLookup.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Support.UdpDaemon.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

using namespace View::Modes;
using Model::ContactLog::TContactRecord;
using Model::FreeDV::TFreeDvSettings;
using namespace std::chrono_literals;

namespace {

using TOrderedLookup = Support::TRecordedLookup;

// A WSJT-X listener on loopback: what the copy sends, datagram by datagram.
struct TListener
{
    // Each fixture owns one socket, so the copies of one card cannot mix with those of another.
    Platform::Socket::TUdpSocket Socket;
    // Binding to port 0 lets the system pick a free port; the card's settings then take the number
    // from Port().
    TListener() { EXPECT_TRUE(Socket.Bind(0)); }
    std::uint16_t Port() const { return Socket.Port(); }
    // Waits up to three seconds and takes one datagram off the queue. A timeout and a failed
    // receive both give nullopt, so callers must check the result before they dereference it.
    std::optional<QByteArray> Next()
    {
        if (Socket.WaitReadable(Base::Socket::TMs(3000)) != Base::Socket::TWaitResult::wrReady)
            return std::nullopt;
        // 65536 bytes is more than the largest UDP payload, so no datagram is cut short.
        char buf[65536];
        QString from;
        std::uint16_t port = 0;
        const std::ptrdiff_t n = Socket.ReceiveFrom(buf, sizeof buf, from, port);
        // A length of 0 is a valid empty datagram and is returned as an empty array; a negative
        // length becomes nullopt.
        return n < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(buf, int(n)));
    }
    // True when nothing came before a marker this test sends itself.
    bool NothingBefore()
    {
        // Sending a marker avoids waiting out a timeout to prove silence. The socket hands over
        // datagrams in arrival order, so a copy sent by the preceding click would come out ahead
        // of the marker and fail the comparison. Copies that a test expected earlier must already
        // have been read with Next(), or they would be taken for a new one.
        Platform::Socket::TUdpSocket s;
        EXPECT_TRUE(s.Bind(0));
        EXPECT_TRUE(s.SendTo(QStringLiteral("127.0.0.1"), Port(), QByteArray("marker")));
        const auto first = Next();
        return first && *first == "marker";
    }
};

Model::RemoteLog::TWsjtxDatagram Parse(const QByteArray& ABytes)
{
    Model::RemoteLog::TWsjtxDatagram d;
    // A parse failure is recorded but does not stop the test: the record is still returned, and
    // the caller's own checks then run on whatever was filled in.
    EXPECT_TRUE(Model::RemoteLog::TryParseWsjtxDatagram(ABytes, std::int32_t(ABytes.size()), d,
                                                        QDateTime::currentDateTimeUtc()));
    return d;
}

// The console with the FreeDV tab over a real FreeDV store and station profile;
// "Log QSO" stores into a real logbook file in the same temporary data folder.
struct TCard : Support::TNamedControls
{
    // Declared first, so the temporary folder is there before the constructor opens the stores and
    // is removed after they are closed.
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TFreeDVStorage> Store;
    std::unique_ptr<Storage::TConfigStorage> Config;
    std::unique_ptr<Storage::TContactLogStorage> Logbook;
    TOrderedLookup Lookup;
    TListener Listener;
    std::unique_ptr<TModesForm> Form;
    // When set, OnLogQso returns 0 in place of a row id, which the card takes as a contact that
    // was not stored.
    bool Refuse = false;
    // Every contact handed to OnLogQso, refused ones included, so a test can tell "not offered"
    // from "offered and refused".
    QList<TContactRecord> Offered;

    // AStored may change the stored settings before the console exists, so the tab opens with them
    // as if they came from an earlier session.
    explicit TCard(const std::function<void(TFreeDvSettings&)>& AStored = {})
    {
        Store = std::make_unique<Storage::TFreeDVStorage>();
        Config = std::make_unique<Storage::TConfigStorage>();
        Logbook = std::make_unique<Storage::TContactLogStorage>();
        Model::Config::TOperatorProfile profile = Config->LoadProfile();
        // The blanks around the profile and location values are deliberate: the logged row is
        // expected to hold them trimmed, for example "Q9ZZZ" and "50".
        profile.PrimaryCallsign = QStringLiteral(" Q9ZZZ ");
        profile.DefaultPowerWatts = QStringLiteral(" 50 ");
        profile.DefaultRig = QStringLiteral(" HF Rig ");
        Config->SaveProfile(profile);
        Model::Config::TTransmitLocation home;
        home.Name = QStringLiteral(" Home QTH ");
        home.GridSquare = QStringLiteral("FN31pr ");
        home.IsActive = true;
        Config->SaveLocation(home);
        TFreeDvSettings s = Store->LoadSettings();
        // With auto-connect off and a loopback address, opening the tab does not reach for a
        // public reporter server.
        s.AutoConnectReporter = false;
        s.ReporterHostname = QStringLiteral("http://127.0.0.1:9");
        s.BroadcastWsjtxUdp = true;
        s.WsjtxUdpHost = QStringLiteral("127.0.0.1");
        s.WsjtxUdpPort = Listener.Port();
        s.IncludeModeAndSnrInNotes = false;
        // Runs after the defaults are set, so a test can override any of them, the listener's port
        // included.
        if (AStored)
            AStored(s);
        Store->SaveSettings(s);
        TFreeDvControllerOptions o;
        // The real sender is plugged in, so the tests read actual datagrams and not a recorded
        // call.
        o.BroadcastQso = &Service::RemoteLog::TRemoteLogServer::BroadcastFreeDvQsoPackets;
        TModesControllerFactories f;
        f.FreeDv = FreeDvControllerFactory(o);
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        // Returns the logbook's row id, which the card shows as "#1"; 0 stands for a refusal. The
        // contact is noted before the decision, so refusals are seen too.
        Form->OnLogQso = [this](TContactRecord& AContact) -> std::int64_t {
            Offered << AContact;
            return Refuse ? 0 : Logbook->SaveContact(AContact);
        };
        // The dependencies and the log handler are in place before the tab is opened below. The
        // form gets plain pointers here; the fixture keeps ownership.
        Form->AttachDependencies(nullptr, Config.get(), &Lookup, nullptr, Store.get(), nullptr);
        Form->resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        Form->OpenFreeDvTab();
    }
    // The form holds pointers to the stores and a handler that uses Refuse and Offered. Those two
    // are declared after Form and would be destroyed before it, so the form is torn down
    // explicitly while everything is still alive.
    ~TCard() { Form.reset(); }
    TModesFreeDvController& Fdv() const { return *static_cast<TModesFreeDvController*>(Form->ModesFreeDV()); }
    QWidget* Window() const override { return Form.get(); }
    void Type(const char* AEdit, const QString& AText) const
    {
        // The old text is cleared first, so the result is exactly AText; an empty AText just
        // leaves the field blank.
        auto* e = Get<QLineEdit>(AEdit);
        e->clear();
        // QTest types ASCII only; other text arrives as pasted.
        bool ascii = true;
        for (QChar ch : AText)
            ascii = ascii && ch.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(e, AText);
        else
            e->insert(AText);
    }
    QString Text(const char* AEdit) const { return Get<QLineEdit>(AEdit)->text(); }
    QString Status() const { return Get<QLabel>("lblFdvQsoStatus")->text(); }
    QString Log() const { return Get<QPlainTextEdit>("memoFdvRxLog")->toPlainText(); }
    // Reads the database file through the sqlite3 program, not through the store under test, so it
    // shows what really reached the disk. Each row is one string with its columns separated by
    // "|".
    QStringList Rows(const char* ASql) const { return Support::Sqlite3Lines(Data.DatabasePath(), QString::fromUtf8(ASql)); }
};

Model::Callsign::TCallsignRecord Owner(const char* AName, const char* AQth, const char* AGrid, const char* ACountry)
{
    Model::Callsign::TCallsignRecord r;
    r.Name = QString::fromUtf8(AName);
    // The second address line is the one the card shows as the QTH and logs as Location.
    r.AddressLine2 = QString::fromUtf8(AQth);
    r.GridSquare = QString::fromUtf8(AGrid);
    r.Country = QString::fromUtf8(ACountry);
    return r;
}

} // namespace

TEST(ModesFreeDvQuickLog, OnlyTheNewestLookupFillsAndTypedFieldsStay)
{
    TCard c;
    // Blanks and lower case are typed on purpose: the request must carry "Q9AAA".
    c.Type("edtFdvQsoCall", QStringLiteral(" q9aaa "));
    c.Click("btnFdvQsoLookup");
    // The call changes while the first request is still unanswered, which is what makes that
    // request stale.
    c.Type("edtFdvQsoCall", QStringLiteral("q9bbb"));
    c.Type("edtFdvQsoQth", QStringLiteral("Typed Town"));
    c.Click("btnFdvQsoLookup");
    // Stops the test here if a request is missing, since both are indexed below.
    ASSERT_EQ(c.Lookup.Requests.size(), 2u);
    EXPECT_EQ(c.Lookup.Requests[0].Call, "Q9AAA");
    EXPECT_EQ(c.Text("edtFdvQsoCall"), "Q9BBB");

    // The newer answer first, then the stale one: the stale one changes nothing.
    c.Lookup.Requests[1].Success(Owner(" Bea ", " Lookup Town ", " fn42ab ", " Bland "));
    c.Lookup.Requests[0].Success(Owner("Al", "Old Town", "EM10", "Elsewhere"));
    // The stale request also fails after its answer, to show that neither outcome touches the
    // fields or replaces the status "Resolved Q9BBB".
    c.Lookup.Requests[0].Error(QStringLiteral("timeout"));
    EXPECT_EQ(c.Text("edtFdvQsoName"), "Bea");
    EXPECT_EQ(c.Get<QLineEdit>("edtFdvQsoName")->cursorPosition(), 0)
        << "filled-in text shows its beginning, however narrow the edit";
    EXPECT_EQ(c.Text("edtFdvQsoQth"), "Typed Town") << "typed fields are never overwritten";
    // The looked-up grid is trimmed and upper-cased: " fn42ab " becomes "FN42AB".
    EXPECT_EQ(c.Text("edtFdvQsoGrid"), "FN42AB");
    EXPECT_EQ(c.Status(), "Resolved Q9BBB");

    // The country of the newest answer reaches the logged contact.
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Rows("SELECT Callsign, OperatorName, Location, GridSquare, Country FROM ContactLog;"),
              QStringList{"Q9BBB|Bea|Typed Town|FN42AB|Bland"});

    // An error of the current request names the call, never the error text.
    c.Type("edtFdvQsoCall", QStringLiteral("q9ccc"));
    c.Click("btnFdvQsoLookup");
    // Logging has cleared the card, so this is a fresh third request; its error is the current one
    // and must be shown, but without its details.
    c.Lookup.Requests.back().Error(QStringLiteral("HTTP 500 secret detail"));
    EXPECT_EQ(c.Status(), "Lookup: Q9CCC");
}

TEST(ModesFreeDvQuickLog, TheContactsFieldsNotesAndReportsAsLogged)
{
    struct TCase
    {
        const char* Name;
        // 0 stands for a rig that gives no frequency; the contact then falls back to 14236.0 kHz
        // on 20m.
        double RigKHz;
        const char* RigBand;
        const char* RstS;
        const char* Notes;
        bool ModeSnr;
        bool Sync;
        std::optional<float> Decoded; // SNR of a decoded call
        const char* Row;              // FrequencyKHz|Band|RstSent|RstRcvd|Notes
    } cases[] = {
        {"empty reports and no rig frequency", 0, "", "", "", false, false, {}, "14236.0|20m|59|59|"},
        {"the rig's frequency and band", 7177, "40m", " 57 ", "  park  ", false, false, {}, "7177.0|40m|57|59|park"},
        {"mode and sync SNR after the notes", 0, "", "", "POTA", true, true, {}, "14236.0|20m|59|59|"
                                                                                   "POTA | FreeDV RADE V1 (SNR +4.0 dB)"},
        {"mode alone", 0, "", "", "", true, false, {}, "14236.0|20m|59|59|FreeDV RADE V1"},
        {"the decoded call's SNR without sync", 0, "", "", "", true, false, -2.4f,
         "14236.0|20m|59|59|FreeDV RADE V1 (SNR -2.4 dB)"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // Each case gets its own card and data folder, so the query below finds exactly one row.
        TCard c([&](TFreeDvSettings& S) {
            S.IncludeModeAndSnrInNotes = k.ModeSnr;
            S.Mode = Model::FreeDV::fdvModeRadeV1;
        });
        c.Form->UpdateRigTelemetry(true, k.RigKHz, QString::fromLatin1(k.RigBand), QStringLiteral("USB"), {});
        if (k.Sync) {
            // Starts from the modem's current telemetry, so just the lock and the SNR differ. A
            // locked SNR of 4.0 ends up in the notes as "+4.0 dB", after the typed "POTA" and a "
            // | " separator.
            Model::FreeDV::TFreeDvTelemetry t = c.Fdv().ModemTelemetry();
            t.SyncLocked = true;
            t.SnrDb = 4.0f;
            c.Fdv().HandleTelemetry(t);
        }
        // Without sync the notes take the SNR of the last decoded call instead, here -2.4 dB. With
        // neither, they name the mode alone.
        if (k.Decoded)
            c.Fdv().HandleDecodedCallsign(QStringLiteral("Q9DEC"), QStringLiteral("RADEV1"), *k.Decoded,
                                          QStringLiteral("RADE EOO"));
        c.Type("edtFdvQsoCall", QStringLiteral(" q9xyz "));
        c.Type("edtFdvQsoRstS", QString::fromLatin1(k.RstS));
        // The card starts with a report of 59, so it has to be emptied to show that a blank report
        // is logged as 59 again.
        c.Type("edtFdvQsoRstR", QString());
        c.Type("edtFdvQsoNotes", QString::fromLatin1(k.Notes));
        c.Click("btnFdvLogQso");
        // printf fixes the frequency to one decimal for a text comparison, and IFNULL makes absent
        // notes compare equal to empty ones.
        EXPECT_EQ(c.Rows("SELECT printf('%.1f', FrequencyKHz), Band, RstSent, RstRcvd, IFNULL(Notes, '') "
                         "FROM ContactLog;"),
                  QStringList{QString::fromUtf8(k.Row)});
    }

    // The station's side from the profile and the active location; no rig power.
    // "Mode+SNR" ticked on the card.
    TCard c([](TFreeDvSettings& S) { S.Mode = Model::FreeDV::fdvModeRadeV1; });
    c.Type("edtFdvQsoCall", QStringLiteral("Q9XYZ"));
    QTest::mouseClick(c.Get<QCheckBox>("chkFdvQsoIncSnr"), Qt::LeftButton);
    c.Click("btnFdvLogQso");
    // No rig telemetry is fed to this card, so the power is the profile's 50. The station's own
    // grid keeps its spelling "FN31pr", unlike a looked-up grid, which is upper-cased.
    EXPECT_EQ(c.Rows("SELECT Callsign, Mode, Submode, PowerWatts, StationCallsign, MyGridSquare, MyLocationName, MyRig, "
                     "Notes FROM ContactLog;"),
              QStringList{"Q9XYZ|DIGITALVOICE|FREEDV|50|Q9ZZZ|FN31pr|Home QTH|HF Rig|FreeDV RADE V1"});
    ASSERT_EQ(c.Offered.size(), 1);
    // The contact is stamped with the time of logging in UTC; five seconds either way allow for a
    // slow run.
    EXPECT_LE(std::abs(c.Offered[0].ContactTimeUTC.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(ModesFreeDvQuickLog, ALoggedContactIsCopiedClearedAndReported)
{
    TCard c;
    // Quotes, markup characters and non-ASCII letters have to pass unchanged through the database,
    // the log pane and the datagrams. A missing or doubled escape in any of them shows up as a
    // difference below.
    const QString name = QStringLiteral("Zo\u00eb \"<b>&amp;\" \u00d8st");
    const QString notes = QStringLiteral("<i>QRP</i> & 'fun' \u2713");
    // The letters are already capitals, so upper-casing the call leaves it as typed.
    const QString call = QStringLiteral("Q9<&\"\u00c4");
    c.Type("edtFdvQsoCall", call);
    c.Type("edtFdvQsoName", name);
    c.Type("edtFdvQsoNotes", notes);
    c.Click("btnFdvLogQso");

    EXPECT_EQ(c.Rows("SELECT Id, Callsign, OperatorName, Notes FROM ContactLog;"),
              QStringList{QStringLiteral("1|") + call + "|" + name + "|" + notes});
    const QString host = QStringLiteral("127.0.0.1:%1").arg(c.Listener.Port());
    EXPECT_EQ(c.Status(), "Logged " + call + " (#1) + UDP 5&12");
    // The log pane is read as plain text, so a call mistaken for markup would lose its "<" and
    // what follows.
    EXPECT_TRUE(c.Log().contains("Logged FreeDV QSO with " + call +
                                 " (#1, MODE=DIGITALVOICE SUBMODE=FREEDV, WSJT-X Type 5+12 -> " + host + ")."))
        << c.Log().toStdString();

    // The two datagrams are read in the order sent: Type 5 (QSO Logged) first, then Type 12
    // (Logged ADIF).
    const auto logged = c.Listener.Next();
    const auto adif = c.Listener.Next();
    ASSERT_TRUE(logged && adif);
    const auto d5 = Parse(*logged);
    const auto d12 = Parse(*adif);
    EXPECT_EQ(d5.MsgType, 5u);
    EXPECT_EQ(d12.MsgType, 12u);
    EXPECT_EQ(d5.ClientId, "FreeDV");
    ASSERT_EQ(d12.Contacts.size(), 1);
    EXPECT_EQ(d12.Contacts[0].Callsign, call);
    EXPECT_EQ(d12.Contacts[0].OperatorName, name);
    EXPECT_EQ(d12.Contacts[0].Notes, notes);
    // Looks at the raw bytes as well, so the check does not rest on the parser alone.
    EXPECT_TRUE(adif->contains(name.toUtf8())) << "the ADIF carries the text as typed";

    // The card is cleared for the next contact.
    for (const char* e : {"edtFdvQsoCall", "edtFdvQsoName", "edtFdvQsoQth", "edtFdvQsoGrid", "edtFdvQsoNotes"})
        EXPECT_EQ(c.Text(e), "") << e;
    // The reports go back to 59 rather than to blank, ready for the next contact.
    EXPECT_EQ(c.Text("edtFdvQsoRstS"), "59");
    EXPECT_EQ(c.Text("edtFdvQsoRstR"), "59");
}

// The refused contact's copy still goes out (another logger may take it), and a
// copy skipped as our own listener's loopback still reads " + UDP 5&12": the
// contact reached that listener's logbook through OnLogQso already.
TEST(ModesFreeDvQuickLog, RefusedEmptyAndLoopbackContacts)
{
    TCard c;
    // The card is untouched, so the call is empty: the click must stop before both the logbook and
    // the copy.
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Status(), "Enter Callsign before logging QSO");
    EXPECT_TRUE(c.Offered.isEmpty());
    EXPECT_TRUE(c.Listener.NothingBefore()) << "an empty call sends no copy";

    c.Refuse = true;
    c.Type("edtFdvQsoCall", QStringLiteral("Q9REF"));
    c.Type("edtFdvQsoName", QStringLiteral("Kept"));
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Status(), "Failed to log FreeDV QSO");
    // A refused contact stays on the card, so the operator can try again without retyping.
    EXPECT_EQ(c.Text("edtFdvQsoCall"), "Q9REF");
    EXPECT_EQ(c.Text("edtFdvQsoName"), "Kept");
    const auto copy = c.Listener.Next();
    ASSERT_TRUE(copy) << "the copy of a refused contact still goes out";
    EXPECT_EQ(Parse(*copy).MsgType, 5u);
    // Reads the second datagram of the refused contact too. Left in the queue, it would make
    // NothingBefore() fail further down.
    ASSERT_TRUE(c.Listener.Next());
    EXPECT_FALSE(c.Log().contains("Logged FreeDV QSO"));

    c.Refuse = false;
    // The copy's destination is now the port this station itself is said to listen on, which is
    // the condition for skipping it.
    c.Fdv().LocalBoundUdpPort = c.Listener.Port();
    // Logs the fields kept from the refusal. It becomes #1 because the refused attempt never
    // reached the logbook.
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Status(), "Logged Q9REF (#1) + UDP 5&12");
    EXPECT_TRUE(c.Listener.NothingBefore()) << "never to our own listener";
    EXPECT_TRUE(c.Log().contains("Logged FreeDV QSO with Q9REF (#1, MODE=DIGITALVOICE SUBMODE=FREEDV, WSJT-X Type "
                                 "5+12 -> 127.0.0.1:"))
        << c.Log().toStdString();
}

TEST(ModesFreeDvQuickLog, AFailedCopyOrNoCopyLeavesTheContactLogged)
{
    {
        // The .invalid domain is reserved and does not resolve, so the copy fails without
        // depending on any real host.
        TCard c([](TFreeDvSettings& S) { S.WsjtxUdpHost = QStringLiteral("no-such-host.invalid"); });
        c.Type("edtFdvQsoCall", QStringLiteral("Q9FAI"));
        c.Click("btnFdvLogQso");
        // The status simply lacks the "+ UDP 5&12" ending; the reason goes to the log. Just its
        // "UDP note: " prefix is compared, as the wording after it is not fixed here.
        EXPECT_EQ(c.Status(), "Logged Q9FAI (#1)");
        EXPECT_TRUE(c.Log().contains("Logged FreeDV QSO with Q9FAI (#1, MODE=DIGITALVOICE SUBMODE=FREEDV, UDP note: "))
            << c.Log().toStdString();
        EXPECT_EQ(c.Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{"1"});
    }
    TCard c([](TFreeDvSettings& S) { S.BroadcastWsjtxUdp = false; });
    c.Type("edtFdvQsoCall", QStringLiteral("Q9OFF"));
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Status(), "Logged Q9OFF (#1)");
    EXPECT_TRUE(c.Log().contains("Logged FreeDV QSO with Q9OFF (#1, MODE=DIGITALVOICE SUBMODE=FREEDV)."));
    EXPECT_TRUE(c.Listener.NothingBefore());
}

TEST(ModesFreeDvQuickLogPeer, UdpDaemonPrintsTheCopy)
{
    REQUIRE_UDP_DAEMON();
    Support::UdpDaemon::TUdpDaemon daemon;
    ASSERT_TRUE(daemon.Start()) << "udp_daemon never bound its port";
    // This replaces the port of the card's own listener, so the copy goes to the daemon.
    TCard c([&](TFreeDvSettings& S) { S.WsjtxUdpPort = daemon.Port(); });
    c.Type("edtFdvQsoCall", QStringLiteral("Q9UDP"));
    c.Type("edtFdvQsoName", QStringLiteral("J\u00f6rg"));
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Status(), "Logged Q9UDP (#1) + UDP 5&12");
    // The ADIF datagram is the second of the pair, so once its text is printed the QSO Logged line
    // is there as well.
    const QString out = daemon.ReadUntil("ADIF: ");
    // One QSO Logged and one Logged ADIF from client "FreeDV".
    EXPECT_TRUE(out.contains("FreeDV(")) << out.toStdString();
    EXPECT_EQ(out.count("Logged Q9UDP "), 1) << out.toStdString();
    EXPECT_EQ(out.count("ADIF: "), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("<MODE:12>DIGITALVOICE <SUBMODE:6>FREEDV ")) << out.toStdString();
    // The length counts characters, not bytes: "Jörg" is 4 characters but 5 bytes in UTF-8.
    EXPECT_TRUE(out.contains("<NAME:4>J\u00f6rg")) << out.toStdString();

    // Towards this station's own listener on the same port: nothing reaches it.
    c.Fdv().LocalBoundUdpPort = daemon.Port();
    c.Type("edtFdvQsoCall", QStringLiteral("Q9OWN"));
    c.Click("btnFdvLogQso");
    EXPECT_EQ(c.Status(), "Logged Q9OWN (#2) + UDP 5&12");
    // Port 0 matches no destination, so copies go out again. The next contact, Q9AFT, then serves
    // as the marker: had the skipped Q9OWN been sent, it would have been printed before it.
    c.Fdv().LocalBoundUdpPort = 0;
    c.Type("edtFdvQsoCall", QStringLiteral("Q9AFT"));
    c.Click("btnFdvLogQso");
    const QString later = daemon.ReadUntil("Q9AFT");
    EXPECT_TRUE(later.contains("Q9AFT")) << later.toStdString();
    EXPECT_FALSE(later.contains("Q9OWN")) << later.toStdString();
}
