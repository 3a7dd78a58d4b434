// Two ARQ Data tabs on the native engine, their modems joined by the air channel
// in memory (real codec2 bursts with noise), driven by object name as the
// operator drives them: start, connect, a chat line, a file chosen in the dialog,
// disconnect and the session saved to the station's own SQLite file.
#include "Service.ArqModem.h"
#include "Storage.ArqData.h"
#include "Storage.Config.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"

#include "Support.ArqAirChannel.h"
#include "Support.TempDataDir.h"
#include "../../../freedv/Support.FreeDvSignalTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace View::Modes;
using Model::ArqData::TArqSettings;
using Support::ArqAirChannel::TArqAirChannel;

namespace {

// One station: the console with only its ARQ tab, over its own data folder
// (database file and received files), its call and locator in the station
// configuration, and a modem on the channel's clock with nothing playing.
struct TStation
{
    // Declared first and so destroyed last: the folder is removed after the storages that keep
    // their database in it are gone.
    QTemporaryDir Dir;
    std::unique_ptr<Storage::TConfigStorage> Config;
    std::unique_ptr<Storage::TArqDataStorage> Store;
    // Works on raw pointers to Config and Store, which the station owns, so it has to go before
    // them.
    std::unique_ptr<TModesForm> Form;
    // The path the file picker hands back; a test sets it before clicking Send File.
    QString Picked;
    int Picks = 0;

    // Profile, location and modem settings are saved before the form is built, so they are in the
    // database by the time the tab opens. AAir is kept by reference in the modem factory and must
    // outlive the station.
    TStation(TArqAirChannel& AAir, const QString& ACall, const QString& AGrid)
    {
        Config = std::make_unique<Storage::TConfigStorage>(DatabasePath());
        Model::Config::TOperatorProfile profile = Config->LoadProfile();
        profile.PrimaryCallsign = ACall;
        Config->SaveProfile(profile);
        Model::Config::TTransmitLocation home;
        home.Name = QStringLiteral("Home");
        home.GridSquare = AGrid;
        home.IsActive = true;
        Config->SaveLocation(home);
        Store = std::make_unique<Storage::TArqDataStorage>(DatabasePath());
        TArqSettings s = Store->LoadSettings();
        s.Engine = Model::ArqData::aekCodec2Ofdm;
        s.Bandwidth = Model::ArqData::abw2300;
        s.ListenEnabled = true;
        s.TncServerMode = Model::ArqData::atsmOff;
        s.PttMethod = Model::FreeDV::fdvPttVoxAudio;
        Store->SaveSettings(s);

        TArqControllerOptions o;
        // The lambda holds this station's address for its downloads folder. The modem and the
        // controller options below both take the channel's clock, so the two agree on time while a
        // test advances it.
        o.MakeModem = [this, &AAir] {
            Service::ArqModem::TArqModemEnvironment env;
            env.ProgramDir = Support::FreeDvSignal::Codec2Dir();
            env.SystemCodec2 = false;
            env.Clock = AAir.Clock();
            auto m = std::make_unique<Service::ArqModem::TArqModemService>(std::move(env));
            m->SynchronousCallbacks = true;
            m->SetManualBurstDrainForTest(true);
            // Received files land inside this station's temporary folder, so a test can list them
            // without meeting the other station's.
            m->SetDownloadsDir(DownloadsDir());
            return m;
        };
        o.Clock = AAir.Clock();
        // Reports success without opening a file manager on the desktop.
        o.OpenFolder = [](const QString&) { return true; };
        // Answers at once with the prepared path, where a modal dialog would hold up the test. The
        // count shows how often the tab asked.
        o.PickSendFile = [this](QWidget*, const QString&, const QString&) {
            ++Picks;
            return Picked;
        };
        TModesControllerFactories f;
        f.Arq = ArqControllerFactory(o);
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        Form->AttachDependencies(nullptr, Config.get(), nullptr, nullptr, nullptr, Store.get());
        Form->resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        Form->OpenArqDataTab();
    }
    // The form goes first, while the members its callbacks reach through the captured pointer
    // still exist. Left to member order, Picked would be destroyed before it.
    ~TStation() { Form.reset(); }

    QString DatabasePath() const { return Dir.filePath(QStringLiteral("quillhaven.db")); }
    QString DownloadsDir() const { return Dir.filePath(QStringLiteral("ArqDownloads")); }
    // The cast is unchecked and relies on the ARQ factory installed in the constructor.
    TModesArqDataController& Arq() const { return *static_cast<TModesArqDataController*>(Form->ModesArqData()); }
    Service::ArqModem::TArqModemService* Modem() const { return Arq().Modem(); }
    // Read from the modem rather than from a label, so waits follow the link itself and the widget
    // checks stay a separate test of the view.
    Model::ArqData::TArqLinkState Link() const { return Modem()->GetTelemetry().LinkState; }
    template <typename T = QWidget> T* Get(const char* AName) const
    {
        // Both the object name and the widget class must match. A miss is recorded as a failure
        // with the name, and null is returned.
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    // Sends a press and release through the widget's event handling, so a disabled button does not
    // react.
    void Click(const char* AButton) const { QTest::mouseClick(Get<QPushButton>(AButton), Qt::LeftButton); }
    bool Enabled(const char* AButton) const { return Get<QPushButton>(AButton)->isEnabled(); }
    QString Log() const { return Get<QPlainTextEdit>("memoArqSessionLog")->toPlainText(); }
    QStringList LogLines() const { return Log().split(QLatin1Char('\n')); }
};

// Both transcripts for a failure message, since a stalled exchange is seldom clear from one side.
// Streamed after an assertion, it is built only when that assertion fails.
std::string Logs(const TStation& A, const TStation& B)
{
    return ("--- A\n" + A.Log() + "\n--- B\n" + B.Log()).toStdString();
}

} // namespace

TEST(ArqTabAir, ChatFileDisconnectAndSavedSessionBetweenTwoTabs)
{
    if (Support::FreeDvSignal::Codec2Dir().empty())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data; // nothing reaches the real data folder
    // Declared before the stations because their factories refer to it.
    TArqAirChannel air;
    air.SnrDb = 10.0;
    // The calls are given in lower case on purpose: the checks below expect "Q9AAA" and "Q9BBB",
    // so they also cover the change to upper case.
    TStation a(air, QStringLiteral("q9aaa"), QStringLiteral("FN31PR"));
    TStation b(air, QStringLiteral("q9bbb"), QStringLiteral("JO62QM"));
    ASSERT_TRUE(a.Dir.isValid() && b.Dir.isValid());
    // The modems already exist once the stations are built, though not yet started, so the channel
    // is in place before either one runs.
    air.Join(a.Modem(), b.Modem());

    for (TStation* s : {&a, &b}) {
        s->Click("btnArqStartStop");
        ASSERT_TRUE(s->Modem()->GetTelemetry().ModemRunning) << Logs(a, b);
        EXPECT_EQ(s->Get<QPushButton>("btnArqStartStop")->text(), "Stop Modem");
    }
    EXPECT_EQ(a.Link(), Model::ArqData::alsListening);

    a.Get<QLineEdit>("edtArqTargetCall")->setText(QStringLiteral("q9bbb"));
    a.Click("btnArqConnect");
    // Waits for both ends, since one side can count itself connected while the other is still
    // finishing the handshake.
    ASSERT_TRUE(air.RunUntil(
        [&] { return a.Link() == Model::ArqData::alsConnected && b.Link() == Model::ArqData::alsConnected; }, 60000))
        << Logs(a, b);
    EXPECT_EQ(a.Modem()->GetTelemetry().RemoteCallsign, "Q9BBB");
    EXPECT_EQ(b.Modem()->GetTelemetry().RemoteCallsign, "Q9AAA");
    EXPECT_EQ(a.Get<QLineEdit>("edtArqQsoCall")->text(), "Q9BBB") << "a new link fills the quick-log call";
    EXPECT_EQ(b.Get<QLineEdit>("edtArqQsoCall")->text(), "Q9AAA");
    for (const char* on : {"btnArqSendChat", "btnArqSendFile", "btnArqDisconnect"})
        EXPECT_TRUE(a.Enabled(on)) << on << " while linked";
    EXPECT_FALSE(a.Enabled("btnArqConnect"));

    // A chat line typed and sent with Enter.
    const QString chat = QStringLiteral("hello über air");
    auto* compose = a.Get<QLineEdit>("edtArqCompose");
    compose->setFocus();
    compose->setText(chat);
    QTest::keyClick(compose, Qt::Key_Return);
    EXPECT_TRUE(compose->text().isEmpty()) << "a sent line leaves the edit";
    // The ü makes this a check of the text encoding too. The receiver logs the line as "Q9AAA > ",
    // the sender as "Q9AAA -> Q9BBB: ".
    ASSERT_TRUE(air.RunUntil([&] { return b.Log().contains(QStringLiteral("Q9AAA > ") + chat); }, 60000))
        << Logs(a, b);
    EXPECT_TRUE(a.Log().contains(QStringLiteral("Q9AAA -> Q9BBB: ") + chat)) << Logs(a, b);

    // A small file chosen in the dialog: not all one byte, so a slip shows.
    QByteArray bytes;
    // The i / 7 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, while i =
    // 256 gives 9472 + 36, which masks to 36. A block put in the wrong place therefore changes the
    // content.
    for (int i = 0; i < 320; ++i)
        bytes.append(char((i * 37 + i / 7) & 0xFF));
    a.Picked = a.Dir.filePath(QStringLiteral("note.bin"));
    {
        // The inner scope closes the file, so all its bytes are written out before the tab is told
        // to send it.
        QFile f(a.Picked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    a.Click("btnArqSendFile");
    // Checked straight after the click: the picker is asked once, before the channel runs again.
    EXPECT_EQ(a.Picks, 1);
    ASSERT_TRUE(air.RunUntil([&] { return b.Log().contains(QStringLiteral("[FILE RX] ")); }, 120000)) << Logs(a, b);
    // Exactly one entry means neither a duplicate nor a leftover partial file beside the saved
    // one.
    const QStringList saved = QDir(b.DownloadsDir()).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << Logs(a, b);
    const QString savedPath = QDir(b.DownloadsDir()).filePath(saved[0]);
    {
        QFile f(savedPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
    }
    const QString fileLine = QStringLiteral("[FILE RX] Received \"note.bin\" (320 bytes, CRC32 OK) from Q9AAA -> ") +
                             QDir::toNativeSeparators(savedPath);
    int fileLines = 0;
    for (const QString& l : b.LogLines())
        if (l.contains(QStringLiteral("[FILE RX] "))) {
            ++fileLines;
            // Compares only the end of the line, so whatever stands before the "] " may vary while
            // the name, size, CRC result, sender and path must match exactly.
            EXPECT_TRUE(l.endsWith(QStringLiteral("] ") + fileLine)) << l.toStdString();
        }
    EXPECT_EQ(fileLines, 1) << "one line per received file\n" << Logs(a, b);
    EXPECT_EQ(b.Get<QLabel>("lblArqQsoStatus")->text(), "Received note.bin");

    a.Click("btnArqDisconnect");
    // Both sides return to listening because ListenEnabled was saved in their settings.
    ASSERT_TRUE(air.RunUntil(
        [&] { return a.Link() == Model::ArqData::alsListening && b.Link() == Model::ArqData::alsListening; }, 60000))
        << Logs(a, b);
    EXPECT_TRUE(a.Enabled("btnArqConnect")) << "disconnected: Connect again";
    EXPECT_FALSE(a.Enabled("btnArqSendChat"));

    // The transcript goes into A's own database file: read back over a second connection.
    const QString transcript = a.Log();
    // The transcript is copied before this click because saving adds a line of its own to the log,
    // which the stored text does not contain.
    a.Click("btnArqSaveSession");
    EXPECT_TRUE(a.Get<QLabel>("lblArqQsoStatus")->text().startsWith("Saved session #"));
    Storage::TArqDataStorage reread(a.DatabasePath());
    const auto rows = reread.GetRecentSessions(5);
    // Up to five rows are asked for, so a session saved twice would show here.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Transcript, transcript);
    EXPECT_TRUE(rows[0].Transcript.contains(QStringLiteral("Q9AAA -> Q9BBB: ") + chat));
    // Matches the abw2300 setting saved in the station's constructor.
    EXPECT_EQ(rows[0].BandwidthHz, 2300);
    EXPECT_TRUE(Storage::TArqDataStorage(b.DatabasePath()).GetRecentSessions(5).isEmpty()) << "B saved nothing";
    EXPECT_TRUE(a.Log().endsWith(QStringLiteral("Saved ARQ session transcript #%1 to database.").arg(rows[0].Id)));
    std::printf("two tabs over the air: %.1f s of audio decoded, %.1f s on the clock\n",
                double(air.SamplesFed) / 8000.0, double(air.NowMs) / 1000.0);
}
