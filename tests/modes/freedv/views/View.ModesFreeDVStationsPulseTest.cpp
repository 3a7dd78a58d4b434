// Two stations on the air, each a console with its FreeDV tab over its own data
// folder, stores, modem and rig service keying its own fake transceiver, joined
// through null sinks of a private PulseAudio daemon (A to B and B to A; both
// speakers into a third). A (Q9ZZZ in FN31) speaks espeak-ng's CQ call and keys
// with "PTT TX (Space)", in 700D and then in RADE V1; B names A from the text
// channel and from the end-of-over frame, stages the call, looks it up, logs it
// into its logbook file and copies it to udp_daemon, and the fake reporter server
// hears both stations and B's report of A. A's transceiver is keyed before A's
// first sample reaches B and unkeyed after its last, over by over. Skips with the
// reason when the daemon, a tool or a library is missing.
#include "Service.FreeDVModem.h"
#include "Service.FreeDVReporter.h"
#include "Service.RemoteLog.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Storage.FreeDV.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include "../Support.FreeDvModemRig.h"
#include "../Support.FreeDvSignalTools.h"
#include "Support.FakeReporter.h"
#include "Support.NamedControls.h"
#include "Support.PtyRig.h"
#include "Support.Pump.h"
#include "Support.PulseAudio.h"
#include "Support.RecordedLookup.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Support.UdpDaemon.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <chrono>

using namespace View::Modes;
using Model::FreeDV::TFreeDvSettings;
using Support::PumpUntil;
using Support::FreeDvModemRig::TAirHeard;
using Support::FreeDvModemRig::TStationBackend;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

using P = Support::TPrivatePulseAudio;

using TDeferredLookup = Support::TRecordedLookup;

struct TStationSetup
{
    QString Call, Grid;
    QString RxSink, TxSink; // what its receiver hears, where its transmitter plays
    std::vector<std::int16_t> Speech; // its microphone, over and over
};

// One station: a data folder of its own with its FreeDV store, station profile
// and logbook file, its transceiver on 7.177 MHz behind its rig service, and the
// console with the FreeDV tab on the sound devices; the modem's microphone plays
// the station's speech. The rig's snapshots reach the console as in the program.
struct TStation : Support::TNamedControls
{
    TStation(const QString& AFolder, Service::ModemAudio::IModemAudioBackend& ADevices, const TStationSetup& ASetup,
             const QString& AReporterUrl, std::uint16_t AUdpPort)
        : Folder(AFolder), Audio(ADevices, ASetup.Speech, Heard, true), Rig(AFolder, 7177000)
    {
        QString why;
        Connected = Rig.Connect(why);
        EXPECT_TRUE(Connected) << why.toStdString();
        const QString db = Folder + QStringLiteral("/quillhaven.db");
        Store = std::make_unique<Storage::TFreeDVStorage>(db);
        Config = std::make_unique<Storage::TConfigStorage>(db);
        Logbook = std::make_unique<Storage::TContactLogStorage>(db);
        Model::Config::TOperatorProfile profile = Config->LoadProfile();
        profile.PrimaryCallsign = ASetup.Call;
        Config->SaveProfile(profile);
        Model::Config::TTransmitLocation home;
        home.Name = QStringLiteral("Home");
        home.GridSquare = ASetup.Grid;
        home.IsActive = true;
        Config->SaveLocation(home);
        TFreeDvSettings s = Store->LoadSettings();
        s.Mode = Model::FreeDV::fdvMode700D;
        s.PttMethod = Model::FreeDV::fdvPttCat;
        s.TxBeaconText.clear(); // "DE <call> <grid>"
        s.AutoConnectReporter = false;
        s.ReporterHostname = AReporterUrl;
        s.BroadcastWsjtxUdp = true;
        s.WsjtxUdpHost = QStringLiteral("127.0.0.1");
        s.WsjtxUdpPort = AUdpPort;
        s.IncludeModeAndSnrInNotes = true;
        Store->SaveSettings(s);

        TFreeDvControllerOptions o;
        o.Audio = &Audio;
        o.MakeModem = [this] {
            Service::FreeDVModem::TFreeDvModemEnvironment env;
            env.Audio = &Audio;
            env.ProgramDir = Support::FreeDvSignal::Codec2Dir();
            env.SystemCodec2 = false;
            return std::make_unique<Service::FreeDVModem::TFreeDVModemService>(
                Support::FreeDvModemRig::TModemBench::RadeDir(), env);
        };
        o.BroadcastQso = &Service::RemoteLog::TRemoteLogServer::BroadcastFreeDvQsoPackets;
        TModesControllerFactories f;
        f.FreeDv = FreeDvControllerFactory(o);
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        Form->OnLogQso = [this](Model::ContactLog::TContactRecord& AContact) -> std::int64_t {
            return Logbook->SaveContact(AContact);
        };
        Form->AttachDependencies(nullptr, Config.get(), &Lookup, Rig.Rig.get(), Store.get(), nullptr);
        Form->resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        Form->OpenFreeDvTab();
        Rig.OnSnapshot = [this](const Model::RigControl::TRigSnapshot& S) { Form->UpdateRigSnapshot(S); };
        Form->UpdateRigSnapshot(Rig.Last);

        // The sound devices as the operator picks them.
        Choose("cmbFdvRxIn", P::MonitorPcm(ASetup.RxSink));
        Choose("cmbFdvTxOut", P::PlaybackPcm(ASetup.TxSink));
        Choose("cmbFdvSpkOut", P::PlaybackPcm(QStringLiteral("spk")));
        Choose("cmbFdvMicIn", Audio.MicName);
    }
    ~TStation()
    {
        Rig.OnSnapshot = {};
        Form.reset(); // the modem and its PTT first
    }

    TModesFreeDvController& Fdv() const { return *static_cast<TModesFreeDvController*>(Form->ModesFreeDV()); }
    QWidget* Window() const override { return Form.get(); }
    QString Text(const char* AName) const { return Get<QLineEdit>(AName)->text(); }
    QString Log() const { return Get<QPlainTextEdit>("memoFdvRxLog")->toPlainText(); }
    QString Status() const { return Get<QLabel>("lblFdvQsoStatus")->text(); }
    bool Space() const
    {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(Form.get(), &e);
        return e.isAccepted();
    }
    bool Running() const { return Fdv().Modem()->IsModemRunning(); }

    QString Folder;
    TAirHeard Heard; // what its receiver heard
    TStationBackend Audio;
    Support::TPtyRig Rig;
    bool Connected = false;
    std::unique_ptr<Storage::TFreeDVStorage> Store;
    std::unique_ptr<Storage::TConfigStorage> Config;
    std::unique_ptr<Storage::TContactLogStorage> Logbook;
    TDeferredLookup Lookup;
    std::unique_ptr<TModesForm> Form;
};

bool HasEvent(const Support::TFakeReporter& AServer, const char* AName, const QString& ASid, const char* AKey,
              const QJsonValue& AValue, int ATimeoutMs = 15000)
{
    return AServer.WaitForLog(
        [&](const QList<QJsonObject>& L) {
            for (const QJsonObject& o : L)
                if (o.value("type").toString() == "event" && o.value("name").toString() == QLatin1String(AName) &&
                    o.value("sid").toString() == ASid && o.value("data").toObject().value(QLatin1String(AKey)) == AValue)
                    return true;
            return false;
        },
        ATimeoutMs);
}

// The session of the station that signed in as ACall.
QString SidOf(const QList<QJsonObject>& ALog, const char* ACall)
{
    for (const QJsonObject& o : ALog)
        if (o.value("type").toString() == "auth" && o["auth"].toObject()["callsign"].toString() == QLatin1String(ACall))
            return o["sid"].toString();
    return {};
}

long long Ms(TClock::duration AD)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(AD).count());
}

} // namespace

TEST(FreeDvStationsPulse, ACallSpokenAtOneStationIsDecodedStagedLookedUpLoggedAndCopiedAtTheOther)
{
    if (!Support::FreeDvModemRig::TModemBench::HaveLibraries())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    REQUIRE_UDP_DAEMON();
    Support::TTempDataDir data;
    QString why;
    const std::vector<std::int16_t> speech = Support::FreeDvSignal::CqSpeech16k(data.Root(), why);
    if (speech.empty())
        GTEST_SKIP() << why.toStdString();
    Support::TFakeReporter server;
    if (!server.IsUp())
        GTEST_SKIP() << "fake_reporter.py (python3-socketio) did not start";
    Support::TPrivatePulseAudio pulse;
    if (!pulse.Start({QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("spk")}, why))
        GTEST_SKIP() << "no private PulseAudio daemon: " << why.toStdString();
    std::unique_ptr<Platform::Audio::TAudioSystem> system = Platform::Audio::TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = Service::ModemAudio::CreateModemAudioBackend(*system);
    Support::UdpDaemon::TUdpDaemon daemon;
    ASSERT_TRUE(daemon.Start()) << "udp_daemon never bound its port";

    TStation a(data.Root() + QStringLiteral("/A"), *devices,
               {QStringLiteral("Q9ZZZ"), QStringLiteral("FN31"), QStringLiteral("ba"), QStringLiteral("ab"), speech},
               server.BaseUrl(), daemon.Port());
    TStation b(data.Root() + QStringLiteral("/B"), *devices,
               {QStringLiteral("Q9YYY"), QStringLiteral("FN42"), QStringLiteral("ab"), QStringLiteral("ba"), {}},
               server.BaseUrl(), daemon.Port());
    ASSERT_TRUE(a.Connected && b.Connected);
    ASSERT_NE(a.Store->DatabasePath(), b.Store->DatabasePath());

    // Both stations on the reporter.
    a.Click("btnFdvRepConnect");
    b.Click("btnFdvRepConnect");
    ASSERT_TRUE(PumpUntil([&] { return a.Fdv().Reporter()->IsReporting() && b.Fdv().Reporter()->IsReporting(); }, 20s));
    ASSERT_TRUE(server.WaitForLog([&](const QList<QJsonObject>& L) {
        return !SidOf(L, "Q9ZZZ").isEmpty() && !SidOf(L, "Q9YYY").isEmpty();
    }));
    const QString sidB = SidOf(server.Log(), "Q9YYY");
    EXPECT_TRUE(HasEvent(server, "freq_change", sidB, "freq", 7177000)) << "B reports its rig's frequency";

    // One over from A: keyed with the button (or Space), held until ADone holds
    // or the deadline, then unkeyed the same way and drained. B's receiver is
    // timed against A's transceiver.
    const auto over = [&](const char* AWhat, bool ASpace, const std::function<bool()>& ADone, std::chrono::seconds AMax) {
        SCOPED_TRACE(AWhat);
        a.Rig.ClearKeyings();
        b.Heard.Clear();
        if (ASpace) {
            ASSERT_TRUE(a.Space());
        } else {
            ASSERT_EQ(a.Get<QPushButton>("btnFdvPtt")->text(), "PTT TX (Space)");
            a.Click("btnFdvPtt");
        }
        ASSERT_TRUE(a.Fdv().Modem()->IsTransmitting()) << a.Log().toStdString();
        EXPECT_EQ(a.Get<QPushButton>("btnFdvPtt")->text(), "DROP PTT (Space)");
        const bool done = PumpUntil(ADone, AMax);
        if (ASpace)
            ASSERT_TRUE(a.Space());
        else
            a.Click("btnFdvPtt");
        ASSERT_TRUE(PumpUntil([&] { return !a.Fdv().Modem()->IsTransmitting(); }, 15s));
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto k = a.Rig.Keyings();
                return !k.empty() && k.back().Off;
            },
            15s));
        EXPECT_TRUE(done) << "B's log:\n" << b.Log().toStdString();
        // The tail of the over reaches B's receiver through the sink.
        PumpUntil([] { return false; }, 600ms);
        const auto keyings = a.Rig.Keyings();
        ASSERT_EQ(keyings.size(), 1u) << "one keying for the over";
        const auto heard = b.Heard.LoudSpan(300);
        ASSERT_TRUE(heard) << "B heard nothing of the over";
        // The sink's and the monitor's own buffering, both ways.
        const auto tolerance = 60ms;
        EXPECT_LT(keyings[0].On, heard->first + tolerance)
            << "keyed " << Ms(keyings[0].On - heard->first) << " ms after the first sample";
        EXPECT_GT(*keyings[0].Off + tolerance, heard->second)
            << "unkeyed " << Ms(heard->second - *keyings[0].Off) << " ms before the last sample";
        std::printf("%s: keyed %lld ms before the first sample, unkeyed %lld ms after the last\n", AWhat,
                    Ms(heard->first - keyings[0].On), Ms(*keyings[0].Off - heard->second));
    };
    const auto bDecoded = [&](const char* ATag) {
        return b.Log().contains(QStringLiteral("DECODED Q9ZZZ (%1)  |  ").arg(QLatin1String(ATag)));
    };

    // 700D: B names A from the text channel's beacon line.
    b.Click("btnFdvStartStop");
    a.Click("btnFdvStartStop");
    ASSERT_TRUE(a.Running() && b.Running()) << a.Log().toStdString() << b.Log().toStdString();
    over("700D", false, [&] { return bDecoded("Varicode: DE Q9ZZZ FN31"); }, 90s);
    ASSERT_FALSE(HasFatalFailure());
    const QRegularExpression decoded700d(QStringLiteral(
        R"(\] DECODED Q9ZZZ \(Varicode: DE Q9ZZZ FN31\)  \|  Mode 700D  \|  SNR [+-]\d+\.\d dB  \|  7\.177 MHz)"));
    EXPECT_TRUE(decoded700d.match(b.Log()).hasMatch()) << b.Log().toStdString();
    EXPECT_EQ(b.Text("edtFdvQsoCall"), "Q9ZZZ") << "the first decode fills the empty card";

    // RADE V1: B names A from the over's end-of-over frame.
    for (TStation* s : {&a, &b}) {
        s->Click("btnFdvStartStop");
        ASSERT_FALSE(s->Running());
        s->Choose("cmbFdvMode", QStringLiteral("RADE V1 (Neural)"));
        s->Click("btnFdvStartStop");
        ASSERT_TRUE(s->Running()) << s->Log().toStdString();
    }
    EXPECT_TRUE(b.Log().contains("] Started FreeDV RADE V1 (Digital Modem).")) << b.Log().toStdString();
    // Long enough for B to follow A's voice for a few seconds before the frame.
    const auto keyed = TClock::now();
    over("RADE V1", true,
         [&] { return b.Fdv().ModemTelemetry().SyncLocked && TClock::now() - keyed > 5s; }, 40s);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return bDecoded("RADE EOO"); }, 20s)) << b.Log().toStdString();

    // B stages the call, looks it up and logs it.
    b.Click("btnFdvStageLastCall");
    EXPECT_EQ(b.Text("edtFdvQsoCall"), "Q9ZZZ");
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Staged Q9ZZZ \([+-]\d+\.\d dB\)$)")).match(b.Status()).hasMatch())
        << b.Status().toStdString();
    ASSERT_FALSE(b.Lookup.Requests.empty());
    EXPECT_EQ(b.Lookup.Requests.back().Call, "Q9ZZZ");
    Model::Callsign::TCallsignRecord owner;
    owner.Name = QStringLiteral("Zed");
    owner.AddressLine2 = QStringLiteral("Hartford");
    owner.GridSquare = QStringLiteral("fn31pr");
    owner.Country = QStringLiteral("Bland");
    b.Lookup.Requests.back().Success(owner);
    EXPECT_EQ(b.Status(), "Resolved Q9ZZZ");
    EXPECT_EQ(b.Text("edtFdvQsoName"), "Zed");
    b.Click("btnFdvLogQso");
    EXPECT_EQ(b.Status(), "Logged Q9ZZZ (#1) + UDP 5&12");
    for (TStation* s : {&a, &b})
        s->Click("btnFdvStartStop");

    // B's logbook file holds the contact on B's frequency and band; A's none.
    const QString row = Support::Sqlite3Lines(b.Logbook->DatabasePath(),
                                              QStringLiteral("SELECT Callsign, Mode, Submode, printf('%.1f', FrequencyKHz), "
                                                             "Band, OperatorName, Location, GridSquare, Country, "
                                                             "StationCallsign, MyGridSquare FROM ContactLog;"))
                            .join(u'\n');
    EXPECT_EQ(row, "Q9ZZZ|DIGITALVOICE|FREEDV|7177.0|40m|Zed|Hartford|FN31PR|Bland|Q9YYY|FN42");
    const QStringList notes =
        Support::Sqlite3Lines(b.Logbook->DatabasePath(), QStringLiteral("SELECT Notes FROM ContactLog;"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("FreeDV RADE V1")) << notes[0].toStdString();
    EXPECT_EQ(Support::Sqlite3Lines(a.Logbook->DatabasePath(), QStringLiteral("SELECT COUNT(*) FROM ContactLog;")),
              QStringList{"0"});
    // Both decodes in B's receive history, on its frequency.
    QStringList history;
    for (const auto& e : b.Store->GetRecentRxLogEntries(40))
        history << e.RemoteCallsign + u'|' + e.DecodedText + u'|' + e.Band;
    EXPECT_TRUE(history.contains("Q9ZZZ|Varicode: DE Q9ZZZ FN31|40m")) << history.join(u',').toStdString();
    EXPECT_TRUE(history.contains("Q9ZZZ|RADE EOO|40m")) << history.join(u',').toStdString();

    // udp_daemon prints the copy: one QSO Logged and one Logged ADIF from "FreeDV".
    const QString out = daemon.ReadUntil("ADIF: ");
    EXPECT_TRUE(out.contains("FreeDV(")) << out.toStdString();
    EXPECT_EQ(out.count("Logged Q9ZZZ "), 1) << out.toStdString();
    EXPECT_EQ(out.count("ADIF: "), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("<CALL:5>Q9ZZZ ")) << out.toStdString();
    EXPECT_TRUE(out.contains("<MODE:12>DIGITALVOICE <SUBMODE:6>FREEDV ")) << out.toStdString();

    // The reporter server heard B report A.
    EXPECT_TRUE(HasEvent(server, "rx_report", sidB, "callsign", QStringLiteral("Q9ZZZ")));
}
