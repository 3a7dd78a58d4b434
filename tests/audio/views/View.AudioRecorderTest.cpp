// The recorder window driven by its controls' names: the recorder service on the
// fake sound system (running in real time), the recordings and settings stores and
// the contact log store on one scratch database, and WAV files written here.
#include "Model.AudioRecording.h"
#include "Service.AudioRecorder.h"
#include "Service.ConfigSeams.h"
#include "Storage.AudioRecording.h"
#include "Storage.BandActivity.h"
#include "Storage.ContactLog.h"
#include "Support.FakeAudio.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "View.AudioRecorder.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Model::AudioRecording;
using Model::ContactLog::TContactRecord;
using Service::AudioRecorder::TAudioRecorderService;
using Support::PumpUntil;
using View::AudioRecorder::TAudioRecorderForm;

namespace {

using Support::kHeadset;
using Support::kCard;

// A 16 kHz mono WAV of ASeconds (a tone, so its peaks are not flat).
void WriteWav(const QString& APath, double ASeconds)
{
    // QFile does not create folders when it opens a file, and recordings sit in a month folder
    // under the root, so the path has to exist first.
    QDir().mkpath(QFileInfo(APath).path());
    const int rate = 16000;
    const int frames = int(ASeconds * rate);
    // Two bytes per frame, because the samples are 16-bit mono: 2 seconds give 32000 frames and
    // 64000 bytes.
    QByteArray data(frames * 2, '\0');
    auto* s = reinterpret_cast<std::int16_t*>(data.data());
    // The factor in brackets changes with each whole second, 0.3 in even seconds and 1.0 in odd
    // ones, so the loudness steps between peaks of about 3600 and 12000.
    for (int i = 0; i < frames; ++i)
        s[i] = std::int16_t(12000 * std::sin(i * 0.05) * (0.3 + 0.7 * ((i / rate) % 2)));
    // WAV header numbers are little-endian, so the bytes are appended lowest first by shifting
    // instead of being copied from memory.
    const auto u32 = [](QByteArray& B, std::uint32_t V) {
        for (int k = 0; k < 4; ++k)
            B.append(char((V >> (8 * k)) & 0xFF));
    };
    const auto u16 = [](QByteArray& B, std::uint16_t V) {
        B.append(char(V & 0xFF));
        B.append(char(V >> 8));
    };
    QByteArray h("RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header make 36, plus the samples.
    u32(h, std::uint32_t(36 + data.size()));
    h.append("WAVEfmt ");
    // Length of the format fields that follow (2 + 2 + 4 + 4 + 2 + 2 bytes). The order of these
    // fields is fixed by the format.
    u32(h, 16);
    // Format tag 1 is uncompressed PCM; the next value is the channel count.
    u16(h, 1);
    u16(h, 1);
    u32(h, rate);
    // Bytes per second: 16000 frames of 2 bytes each.
    u32(h, rate * 2);
    // Bytes per frame, then bits per sample. Both must agree with the 16-bit mono buffer above.
    u16(h, 2);
    u16(h, 16);
    h.append("data");
    u32(h, std::uint32_t(data.size()));
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, so a caller can read its size as
    // soon as this function returns.
    f.write(h + data);
}

// A callsign lookup that answers nothing by itself. It keeps each request with its callbacks, so a
// test decides when an answer arrives, in which order, and whether it is a success or an error.
class LookupDouble final : public Service::ConfigSeams::IFCCLookupService
{
public:
    struct TCall
    {
        QString Callsign;
        TSuccess OnSuccess;
        TMessage OnError;
    };
    std::vector<TCall> Calls;
    // The flag, the context object and the last callback are ignored; only what a test needs to
    // answer the request is kept.
    void LookupAsync(const QString& ACallsign, bool, QObject*, TSuccess AOnSuccess, TMessage AOnError, TMessage) override
    {
        Calls.push_back({ACallsign, AOnSuccess, AOnError});
    }
};

// Fixture that holds the whole chain under the window: fake sound system, stores, recorder service
// and form. SetUp builds everything up to the stores. Each test then seeds its rows and calls
// Create, so the window opens on data that is already there.
class RecorderWindow : public ::testing::Test
{
public:
    void SetUp() override
    {
        World = Support::TFakeAudioWorld::Create();
        // Two devices, so a device list in the window has three entries: the system default and
        // these two.
        std::vector<Support::TFakeAudioDevice> d(2);
        d[0].Name = kHeadset;
        d[1].Name = kCard;
        World->SetDevices(d, 0, 0);
        // Tests wait for elapsed recording and playback time to pass certain marks, so the fake
        // devices have to run by the clock.
        World->SetRealtime(true);
        Audio = std::make_unique<Platform::Audio::TAudioSystem>(World->MakeBackend());
        Settings = std::make_unique<Storage::TBandActivityStorage>(QString());
        Recordings = std::make_unique<Storage::TAudioRecordingStorage>(QString(), Root());
        Contacts = std::make_unique<Storage::TContactLogStorage>();
    }
    void TearDown() override
    {
        // A test may end, or fail, with a question still open. No is the answer that deletes
        // nothing, and the boxes are children of the form, so they are closed before it goes.
        for (QMessageBox* b : Boxes())
            b->done(QMessageBox::No);
        // The form was handed plain pointers to the service and the stores, so it goes first, then
        // the service that uses the audio system, and only then is the fake clock switched off.
        Form.reset();
        Service.reset();
        World->SetRealtime(false);
    }
    QString Root() const { return Data.DataDir() + QStringLiteral("/Recordings"); }

    // Builds the service and the window and opens it. A test that calls this more than once must
    // reset Form first, because assigning the new Service destroys the one the old form still
    // points to.
    void Create(const QList<std::pair<QString, QString>>& AStored = {})
    {
        // Stored before the form exists, since LoadPersistedSettings below reads them once.
        if (!AStored.isEmpty())
            Settings->SaveSettingsBatch(AStored);
        Service = std::make_unique<TAudioRecorderService>(Recordings.get(), Root(), Audio.get());
        Form = std::make_unique<TAudioRecorderForm>();
        // Logging goes straight to the contact store, and the value returned is the new contact's
        // id, which the window uses as the recording's link.
        Form->OnLogRecordingAsQso = [this](TContactRecord& C) { return Contacts->SaveContact(C); };
        Form->OnBannerTelemetryChanged = [this](const TAudioLiveTelemetry& T) {
            ++BannerUpdates;
            BannerState = T.State;
        };
        Form->OnRequestHelp = [this](QObject* ASender) { HelpSenders.push_back(ASender); };
        // Takes the place of the file dialog: it notes the name the window proposed and returns
        // whatever path the test has put in ExportTo.
        Form->Desktop.PickExportPath = [this](QWidget*, const QString& AName) {
            ProposedName = AName;
            return ExportTo;
        };
        Form->Desktop.OpenFolder = [this](const QString& AFolder) {
            OpenedFolder = AFolder;
            return true;
        };
        // The order matters: the settings are read through the stores attached here, and the
        // window is opened with its controls already filled.
        Form->AttachDependencies(Service.get(), Recordings.get(), Settings.get(), Contacts.get(), nullptr, &Lookup);
        Form->LoadPersistedSettings();
        Form->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    }
    // A stored recording with a WAV file of ASeconds.
    TAudioRecordingRecord Seed(const QString& ACall, double AKHz, const QString& ABand, double ASeconds,
                               const QString& AComments = {}, const QString& ASegments = {})
    {
        TAudioRecordingRecord r;
        // The counter keeps file names apart even when two recordings share a callsign, and it
        // also sets the minute of the contact time below.
        r.FilePath = Root() + QStringLiteral("/2024-05/%1_%2.wav").arg(ACall.isEmpty() ? QStringLiteral("QSO") : ACall).arg(++Seeded);
        WriteWav(r.FilePath, ASeconds);
        r.DurationMs = std::int64_t(ASeconds * 1000);
        r.SampleRateHz = 16000;
        r.Channels = 1;
        // Read back from the disk, so the stored size is that of the real file, header included.
        r.FileSizeBytes = QFileInfo(r.FilePath).size();
        r.Callsign = ACall;
        r.FrequencyKHz = AKHz;
        r.Band = ABand;
        r.Mode = QStringLiteral("SSB");
        r.Comments = AComments;
        r.TxRxSegmentsJson = ASegments;
        // The first recording is at 14:01, the second at 14:02 and so on, so whatever is seeded
        // later is newer and stands higher in the grid. The minute has to stay below 60.
        r.ContactTimeUTC = DayNumberFromDateTime(QDateTime(QDate(2024, 5, 12), QTime(14, Seeded, 0), Qt::UTC));
        // Tests use the Id of the returned record, so they rely on this call having filled it in.
        Recordings->SaveRecording(r);
        return r;
    }
    // Logs a contact on the same day as the seeded recordings but an hour later. AMinute decides
    // which of several contacts is the newest.
    TContactRecord Log(const QString& ACall, int AMinute, const QString& ABand = QStringLiteral("20m"))
    {
        TContactRecord c;
        c.Callsign = ACall;
        c.ContactTimeUTC = QDateTime(QDate(2024, 5, 12), QTime(15, AMinute, 0), Qt::UTC);
        c.FrequencyKHz = 14250;
        c.Band = ABand;
        c.Mode = QStringLiteral("SSB");
        c.Id = Contacts->SaveContact(c);
        return c;
    }

    // Looks a control up by object name, so renaming a control in the window breaks the tests
    // here. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    template <class T> T* Find(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    // Sends a real mouse click instead of calling click handlers, so a disabled button ignores it
    // just as it would for a user.
    void Click(const char* AName) { QTest::mouseClick(Find<QPushButton>(AName), Qt::LeftButton); }
    QString Text(const char* AName) const { return Find<QLabel>(AName)->text(); }
    QString Edit(const char* AName) const { return Find<QLineEdit>(AName)->text(); }
    // Replaces the field's content by key events, one per character, so the window sees edits as a
    // user makes them. An empty AText just clears the field.
    void Type(const char* AName, const QString& AText)
    {
        QLineEdit* e = Find<QLineEdit>(AName);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, AText);
    }
    QString Cell(int ARow, int ACol) const
    {
        const QAbstractItemModel* m = Find<QTableView>("gridAudioRecordings")->model();
        return m->data(m->index(ARow, ACol)).toString();
    }
    int Rows() const { return Find<QTableView>("gridAudioRecordings")->model()->rowCount(); }
    // Mouse events of a table go to its viewport, in whose coordinates visualRect answers. Column
    // 1 is clicked, but the whole row is what gets selected.
    void ClickRow(int ARow)
    {
        QTableView* g = Find<QTableView>("gridAudioRecordings");
        const QRect r = g->visualRect(g->model()->index(ARow, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Messages open without blocking the click that raised them, so a test can inspect them
    // afterwards. Hidden ones are skipped because a closed box can still be a child of the form,
    // and there are none at all before Create or after a reset.
    QList<QMessageBox*> Boxes() const
    {
        QList<QMessageBox*> out;
        if (Form)
            for (QMessageBox* b : Form->findChildren<QMessageBox*>(QStringLiteral("msgAudRecorder")))
                if (b->isVisible())
                    out << b;
        return out;
    }
    // The one open message's text; the message is closed.
    QString TakeMessage()
    {
        const QList<QMessageBox*> boxes = Boxes();
        // None or several open messages give a text such as "<0 messages>", which matches no
        // expected message and shows the count in the failure.
        if (boxes.size() != 1)
            return QStringLiteral("<%1 messages>").arg(boxes.size());
        const QString t = boxes.first()->text();
        // Closed here so that the next call sees only a message raised after this one.
        boxes.first()->done(QMessageBox::Ok);
        return t;
    }
    // The service's state at this moment. Form->LiveTelemetry() is the window's own copy, which
    // follows a little later, so tests wait on whichever of the two the next step depends on.
    TAudioLiveTelemetry Telemetry() const { return Service->GetTelemetry(); }
    // Starts playback of a row and returns once both the service and the window know of it. A
    // known total duration is part of the wait, because positions on the timeline are fractions of
    // it.
    void StartPlaying(int ARow)
    {
        ClickRow(ARow);
        Click("btnAudPlay");
        ASSERT_TRUE(PumpUntil([&] { return Telemetry().State == arsPlaying && Telemetry().TotalDurationMs > 0; }));
        ASSERT_TRUE(PumpUntil([&] { return Form->LiveTelemetry().State == arsPlaying; }));
    }

    // Members are destroyed in reverse order, so the scratch folder, declared first, outlives the
    // stores that keep their database in it.
    Support::TTempDataDir Data;
    std::shared_ptr<Support::TFakeAudioWorld> World;
    std::unique_ptr<Platform::Audio::TAudioSystem> Audio;
    std::unique_ptr<Storage::TBandActivityStorage> Settings;
    std::unique_ptr<Storage::TAudioRecordingStorage> Recordings;
    std::unique_ptr<Storage::TContactLogStorage> Contacts;
    std::unique_ptr<TAudioRecorderService> Service;
    std::unique_ptr<TAudioRecorderForm> Form;
    LookupDouble Lookup;
    // Recordings seeded so far in this test; it never goes back, not even when a test rebuilds the
    // stores.
    int Seeded = 0;
    // Number of banner notifications received, and below it the state carried by the last one.
    int BannerUpdates = 0;
    TAudioRecorderState BannerState = arsIdle;
    // Who asked for help, in order: the form itself for the key, the button for a click.
    std::vector<QObject*> HelpSenders;
    QString ExportTo, ProposedName, OpenedFolder;
};

} // namespace

TEST_F(RecorderWindow, AFirstStartShowsTheDefaultsAndTheFixedLists)
{
    Create();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quillhaven - TX/RX Audio Recorder & Player"));
    EXPECT_EQ(Form->size(), QSize(1020, 672));
    EXPECT_EQ(Form->minimumSize(), QSize(900, 610));
    EXPECT_EQ(Find<QComboBox>("cmbAudRxInput")->currentText(), QStringLiteral("System Default Input"));
    EXPECT_EQ(Find<QComboBox>("cmbAudRxInput")->count(), 3);
    EXPECT_EQ(Find<QComboBox>("cmbAudTxMode")->currentText(), QStringLiteral("Same as RX Input"));
    // With the transmit side taken from the receive input there is no separate device to choose.
    EXPECT_FALSE(Find<QComboBox>("cmbAudTxInput")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cmbAudFormat")->currentText(), QStringLiteral("16 kHz Mono (Voice)"));
    EXPECT_EQ(Edit("edtAudPreBufSec"), QStringLiteral("0"));
    EXPECT_EQ(Find<QComboBox>("cmbAudPlayTarget")->currentText(), QStringLiteral("Local Speaker (Default)"));
    EXPECT_EQ(Find<QComboBox>("cmbAudOutputDev")->currentText(), QStringLiteral("System Default Output"));
    EXPECT_EQ(Text("lblAudOutputDev"), QStringLiteral("Local Speaker Output Device"));
    EXPECT_EQ(Find<QComboBox>("cmbAudVolume")->currentText(), QStringLiteral("100%"));
    EXPECT_EQ(Find<QComboBox>("cmbAudVolume")->itemText(6), QStringLiteral("200%"));
    EXPECT_EQ(Find<QComboBox>("cmbAudBand")->count(), 15);
    EXPECT_EQ(Find<QComboBox>("cmbAudBand")->itemText(14), QStringLiteral("70cm"));
    EXPECT_EQ(Find<QComboBox>("cmbAudMode")->count(), 12);
    EXPECT_EQ(Text("lblAudStatePill"), QStringLiteral("IDLE"));
    EXPECT_EQ(Text("lblAudListCount"), QStringLiteral("0 Recordings (0.0 MB)"));
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("UNLINKED"));
    EXPECT_EQ(Find<QTableView>("gridAudioRecordings")->model()->columnCount(), 7);
    // Each of these needs a recording, a playback or a running capture, and a fresh store has
    // none.
    for (const char* name : {"btnAudPause", "btnAudStop", "btnAudPlay", "btnAudBack5s", "btnAudFwd5s", "btnAudExportWav",
                             "btnAudDeleteRec"})
        EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QPushButton>("btnAudRecord")->isEnabled());
    // The routing change that follows stores the listed gain, and never the target.
    Find<QComboBox>("cmbAudFormat")->setCurrentIndex(3);
    // Index 3 is the 48 kHz stereo entry, so one choice is stored as two settings, the rate and
    // the channel mode.
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("audio_rec_rate")), QStringLiteral("48000"));
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("audio_rec_ch_mode")), QStringLiteral("1"));
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("audio_rec_gain_pct")), QStringLiteral("100"));
    // The "-" is the fallback for a missing key, so getting it back shows that nothing was stored
    // under this name.
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("audio_rec_play_target"), QStringLiteral("-")), QStringLiteral("-"));
}

TEST_F(RecorderWindow, StoredSettingsAreReadWithTheirClampsIntoTheControls)
{
    // Each case gives stored texts and what they become. Gain 300 is cut to 200 and 10 is raised
    // to 25, while 110 is within the limits and is used as it is, although the list can only show
    // its 100% entry. Rates turn into one of the two offered: 44100 ends at 48 kHz, 22050 and the
    // unreadable "abc" at 16 kHz.
    struct TCase
    {
        const char* Rate;
        const char* Gain;
        const char* Kind;
        const char* Format;
        const char* GainShown;
        int GainUsed;
    } cases[] = {{"44100", "300", "1", "48 kHz Stereo (L=RX/R=TX)", "200%", 200},
                 {"22050", "110", "7", "16 kHz Stereo (L=RX/R=TX)", "100%", 110},
                 {"abc", "10", "x", "16 kHz Stereo (L=RX/R=TX)", "25%", 25}};
    // The settings store is shared by all cases, so each case writes the full set of keys again
    // and nothing is left over from the one before.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Rate);
        // The old window must go before Create replaces the service it points to.
        Form.reset();
        Create({{QStringLiteral("audio_rec_rate"), QLatin1String(c.Rate)},
                {QStringLiteral("audio_rec_gain_pct"), QLatin1String(c.Gain)},
                {QStringLiteral("audio_rec_tx_kind"), QLatin1String(c.Kind)},
                {QStringLiteral("audio_rec_ch_mode"), QStringLiteral("1")},
                {QStringLiteral("audio_rec_prebuf_sec"), QStringLiteral("99")},
                {QStringLiteral("audio_rec_rx_dev"), kCard},
                {QStringLiteral("audio_rec_local_out"), QStringLiteral("Gone Speaker")}});
        EXPECT_EQ(Find<QComboBox>("cmbAudFormat")->currentText(), QLatin1String(c.Format));
        EXPECT_EQ(Find<QComboBox>("cmbAudVolume")->currentText(), QLatin1String(c.GainShown));
        // The configuration is checked apart from the list, since for 110 the two differ: 110 is
        // used, 100% is shown.
        EXPECT_EQ(Service->GetConfig().PlaybackGainPct, c.GainUsed);
        // 99 seconds was stored; 45 is the upper limit.
        EXPECT_EQ(Edit("edtAudPreBufSec"), QStringLiteral("45"));
        EXPECT_EQ(Find<QComboBox>("cmbAudRxInput")->currentText(), kCard);
        // A stored device that is gone shows the default; the configuration keeps the name.
        EXPECT_EQ(Find<QComboBox>("cmbAudOutputDev")->currentText(), QStringLiteral("System Default Output"));
        EXPECT_EQ(Service->GetConfig().LocalOutputDeviceName, QStringLiteral("Gone Speaker"));
        // Only the stored kind "1" opens the separate transmit device; the out-of-range "7" and
        // the unreadable "x" leave it disabled.
        EXPECT_EQ(Find<QComboBox>("cmbAudTxInput")->isEnabled(), QLatin1String(c.Kind) == QLatin1String("1"));
    }
}

TEST_F(RecorderWindow, ThePreBufferEditClampsAndTheOnAirTargetRenamesAndTurnsPlayAmber)
{
    Create({{QStringLiteral("audio_rec_tx_out"), kCard}});
    // Above the limit becomes 45, text that is not a number becomes 0, and a value within the
    // range stays. 12 comes last because the pre-buffer checks below need it.
    for (const auto& [typed, shown] : {std::pair{"60", "45"}, std::pair{"abc", "0"}, std::pair{"12", "12"}})
    {
        Type("edtAudPreBufSec", QLatin1String(typed));
        // Return commits the edit; the field then shows the corrected value, and the same value is
        // stored.
        QTest::keyClick(Find<QLineEdit>("edtAudPreBufSec"), Qt::Key_Return);
        EXPECT_EQ(Edit("edtAudPreBufSec"), QLatin1String(shown));
        EXPECT_EQ(Settings->LoadSetting(QStringLiteral("audio_rec_prebuf_sec")), QLatin1String(shown));
    }
    EXPECT_EQ(Service->GetConfig().PreBufferSeconds, 12);
    // A pre-buffer above zero makes the recorder listen without a recording, which the state pill
    // shows.
    ASSERT_TRUE(PumpUntil([&] { return Text("lblAudStatePill").startsWith(QStringLiteral("PRE-BUF ")); }));

    Find<QComboBox>("cmbAudPlayTarget")->setCurrentIndex(1);
    EXPECT_EQ(Text("lblAudOutputDev"), QStringLiteral("Rig TX Audio Output Device"));
    // One list serves both targets. Switching the target swaps in the device stored for that side,
    // here the transmit output given to Create.
    EXPECT_EQ(Find<QComboBox>("cmbAudOutputDev")->currentText(), kCard);
    EXPECT_EQ(Service->GetConfig().PlaybackTarget, aptOnAirRigTx);
    // The amber colour warns that Play would go out on the air; it has to vanish when the local
    // target is chosen again.
    EXPECT_TRUE(Find<QPushButton>("btnAudPlay")->styleSheet().contains(QStringLiteral("#B45309")));
    Find<QComboBox>("cmbAudPlayTarget")->setCurrentIndex(0);
    EXPECT_FALSE(Find<QPushButton>("btnAudPlay")->styleSheet().contains(QStringLiteral("#B45309")));
}

TEST_F(RecorderWindow, TheGridShowsItsColumnsAndTheSearchKeepsTheSelection)
{
    // The comment holds a CRLF and a bare LF. The grid shows each break as a single space, so
    // "\r\n" must not turn into two.
    Seed(QStringLiteral("Q9AAA"), 14074, QStringLiteral("20m"), 2, QStringLiteral("first\r\nline\nmore"));
    // No callsign and no frequency, to see the replacements for both; 1.5 seconds shows how the
    // duration is rounded.
    const TAudioRecordingRecord b = Seed(QString(), 0, QStringLiteral("40m"), 1.5);
    TAudioRecordingRecord c = Seed(QStringLiteral("Q9CCC"), 7150, QStringLiteral("40m"), 3);
    c.ContactLogId = 17;
    // c already has its Id, so this second save updates its row: the grid still has three rows.
    Recordings->SaveRecording(c);
    Create();
    ASSERT_EQ(Rows(), 3);
    const QStringList headers = {"UTC Date/Time", "Callsign", "Freq / Band", "Mode", "Dur", "QSO", "Comments"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Find<QTableView>("gridAudioRecordings")->model()->headerData(i, Qt::Horizontal).toString(),
                  headers.at(i));
    // Newest first: c, b, a.
    EXPECT_EQ(Cell(0, 0), QStringLiteral("2024-05-12 14:03"));
    // 7150 kHz is shown in MHz with four decimals, followed by the band.
    EXPECT_EQ(Cell(0, 2), QStringLiteral("7.1500 40m"));
    EXPECT_EQ(Cell(0, 5), QStringLiteral("#17"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("(Unlogged)"));
    // A frequency of 0 means unknown, so the band stands alone.
    EXPECT_EQ(Cell(1, 2), QStringLiteral("40m"));
    // 1500 ms are cut to whole seconds, not rounded up.
    EXPECT_EQ(Cell(1, 4), QStringLiteral("00:01"));
    EXPECT_EQ(Cell(1, 5), QStringLiteral("--"));
    EXPECT_EQ(Cell(2, 6), QStringLiteral("first line more"));
    std::int32_t n = 0;
    std::int64_t bytes = 0;
    // The expected count text is built from the store's own totals, since the files' sizes are not
    // fixed in the test.
    Recordings->GetStorageStats(n, bytes);
    const QString all = QStringLiteral("3 Recordings (%1 MB)").arg(QString::number(double(bytes) / 1048576.0, 'f', 1));
    EXPECT_EQ(Text("lblAudListCount"), all);
    // Opening the window selects the newest recording without a click.
    EXPECT_EQ(Form->SelectedId(), c.Id);
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("LINKED QSO #17"));

    ClickRow(1);
    EXPECT_EQ(Form->SelectedId(), b.Id);
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("REC #%1 (NO QSO)").arg(b.Id));
    // The hits are the two 40m rows. Recording a is left out although its 14074 kHz contains the
    // digits 40.
    Type("edtAudSearch", QStringLiteral("40"));
    EXPECT_EQ(Rows(), 2);
    // b was selected before the search and is still among the hits, so the selection stays on it
    // and does not jump to the top row.
    EXPECT_EQ(Form->SelectedId(), b.Id);
    // Nothing matches: an empty grid, the whole store's count, fields left as they were.
    Find<QLineEdit>("edtAudCallsign")->setText(QStringLiteral("TYPED"));
    Find<QLineEdit>("edtAudSearch")->setText(QStringLiteral("nothing-like-this"));
    EXPECT_EQ(Rows(), 0);
    // The count covers the whole store, not the rows that pass the search.
    EXPECT_EQ(Text("lblAudListCount"), all);
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("UNLINKED"));
    EXPECT_EQ(Edit("edtAudCallsign"), QStringLiteral("TYPED"));
    EXPECT_FALSE(Find<QPushButton>("btnAudDeleteRec")->isEnabled());
}

TEST_F(RecorderWindow, MetadataFieldsReadBackWithTheirRules)
{
    TAudioRecordingRecord r = Seed(QStringLiteral("Q9AAA"), 1296200, QStringLiteral("23cm"), 1);
    Create();
    // A band not in the list leaves the list as it was; saving takes the list's text.
    Find<QComboBox>("cmbAudBand")->setCurrentIndex(6);
    ClickRow(0);
    EXPECT_EQ(Find<QComboBox>("cmbAudBand")->currentText(), QStringLiteral("20m"));

    // Shows how a typed frequency sets the band. "14.074" is taken as MHz and "7074" as kHz, and
    // "abc" leaves the band of the entry before it. The last entry is the one saved below.
    struct TFreq
    {
        const char* Text;
        const char* Band;
    } freqs[] = {{"14.074", "20m"}, {"7074", "40m"}, {"abc", "40m"}, {"14074", "20m"}};
    for (const TFreq& f : freqs)
    {
        Type("edtAudFreq", QLatin1String(f.Text));
        EXPECT_EQ(Find<QComboBox>("cmbAudBand")->currentText(), QLatin1String(f.Band)) << f.Text;
    }
    // Typed with spaces and in lower case: saving trims the callsign and turns it and the grid
    // square into capitals.
    Type("edtAudCallsign", QStringLiteral(" q9bbb "));
    Type("edtAudGrid", QStringLiteral("fn31"));
    // The ISO form with T and Z is accepted as well as the plain form the field itself shows.
    Type("edtAudUtc", QStringLiteral("2024-06-01T10:20:30Z"));
    Click("btnAudSaveMeta");
    TAudioRecordingRecord stored;
    ASSERT_TRUE(Recordings->GetRecordingById(r.Id, stored));
    EXPECT_EQ(stored.Callsign, QStringLiteral("Q9BBB"));
    EXPECT_EQ(stored.GridSquare, QStringLiteral("FN31"));
    EXPECT_DOUBLE_EQ(stored.FrequencyKHz, 14074);
    EXPECT_EQ(stored.Band, QStringLiteral("20m"));
    EXPECT_EQ(DateTimeFromDayNumber(stored.ContactTimeUTC), QDateTime(QDate(2024, 6, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Saved QSO Log Data & Comments for recording #%1 (Q9BBB).").arg(r.Id));

    // Month 13 does not parse: the stored time stays.
    Type("edtAudUtc", QStringLiteral("2024-13-01 10:20"));
    Click("btnAudSaveMeta");
    ASSERT_TRUE(Recordings->GetRecordingById(r.Id, stored));
    EXPECT_EQ(DateTimeFromDayNumber(stored.ContactTimeUTC), QDateTime(QDate(2024, 6, 1), QTime(10, 20, 30), Qt::UTC));
    // The field goes back to the stored time, shown to the minute only, while the store still has
    // the 30 seconds.
    EXPECT_EQ(Edit("edtAudUtc"), QStringLiteral("2024-06-01 10:20"));

    // A row deleted behind the window's back: the store's refusal is the status, not a throw.
    ASSERT_TRUE(Recordings->DeleteRecording(r.Id, false));
    Click("btnAudSaveMeta");
    EXPECT_TRUE(Form->StatusText().startsWith(QStringLiteral("Error: "))) << Form->StatusText().toStdString();
}

TEST_F(RecorderWindow, AttachQsoLinksOnlyAContactOfTheTypedCall)
{
    // Each case is a logbook, the callsign typed in the window and the outcome: either Linked or
    // Message is set. "Q9ZZZ/P" is newer than "Q9ZZZ" in the first case, so a match on the
    // beginning of the call would link the wrong contact.
    struct TCase
    {
        const char* Name;
        std::vector<const char*> Logged; // oldest first
        const char* Typed;
        const char* Linked;               // callsign linked, or nullptr
        const char* Message;
    } cases[] = {
        {"exact call among others", {"Q9ZZZ", "Q9ZZZ/P", "Q9OTH"}, "q9zzz", "Q9ZZZ", nullptr},
        {"other calls only", {"Q9OTH", "Q9ABC"}, "Q9ZZZ", nullptr,
         "No logged QSO with Q9ZZZ was found in the Contact Log database; nothing was attached."},
        {"empty field takes the newest", {"Q9OTH", "Q9ABC"}, "", "Q9ABC", nullptr},
        {"empty logbook", {}, "Q9ZZZ", nullptr, "No logged QSOs were found in the Contact Log database."},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Everything that uses the database is closed, users before the stores, so that the files
        // can be removed and each case starts with an empty logbook.
        Form.reset();
        Service.reset();
        Contacts.reset();
        Recordings.reset();
        Settings.reset();
        // SQLite may keep a write-ahead log and its index beside the database; an old one left
        // behind would not belong to the new file.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(Data.DatabasePath() + QLatin1String(suffix));
        Recordings = std::make_unique<Storage::TAudioRecordingStorage>(QString(), Root());
        Settings = std::make_unique<Storage::TBandActivityStorage>(QString());
        Contacts = std::make_unique<Storage::TContactLogStorage>();
        // The recording's own call is in none of the logbooks, so a link can only come from what
        // is typed into the field.
        const TAudioRecordingRecord r = Seed(QStringLiteral("Q9REC"), 14200, QStringLiteral("20m"), 1);
        std::map<QString, std::int64_t> ids;
        // Counted up before each contact, so the last name in Logged is the newest, which the case
        // with the empty field depends on.
        int minute = 0;
        for (const char* call : c.Logged)
            ids[QLatin1String(call)] = Log(QLatin1String(call), ++minute).Id;
        Create();
        Type("edtAudCallsign", QLatin1String(c.Typed));
        Click("btnAudAttachQso");
        TAudioRecordingRecord stored;
        ASSERT_TRUE(Recordings->GetRecordingById(r.Id, stored));
        if (c.Linked)
        {
            EXPECT_EQ(stored.ContactLogId, ids[QLatin1String(c.Linked)]);
            // Attaching also takes over the contact's callsign, replacing Q9REC in the stored
            // recording.
            EXPECT_EQ(stored.Callsign, QLatin1String(c.Linked));
            EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("LINKED QSO #%1").arg(stored.ContactLogId));
            EXPECT_EQ(Form->StatusText(),
                      QStringLiteral("Attached QSO #%1 (%2 20m SSB) to recording.").arg(stored.ContactLogId).arg(c.Linked));
            EXPECT_TRUE(Boxes().isEmpty());
        }
        else
        {
            // 0 means no link. A failed search leaves the recording as it was and tells the user
            // why.
            EXPECT_EQ(stored.ContactLogId, 0);
            EXPECT_EQ(TakeMessage(), QLatin1String(c.Message));
        }
    }
}

TEST_F(RecorderWindow, ALiveDraftIsPulledUnlinkedLoggedDuringTheRecordingAndStoredWithItsLink)
{
    Create();
    TContactRecord draft;
    draft.Id = 99; // the entry card's contact is being edited: never linked by Record
    draft.Callsign = QStringLiteral("q9rec");
    draft.FrequencyKHz = 14250;
    draft.Mode = QStringLiteral("USB");
    draft.OperatorName = QStringLiteral("Ann");
    // The draft is captured by reference, so the window gets its content at the moment Record asks
    // for it.
    Form->OnPullLiveQsoDraft = [&] { return draft; };
    Click("btnAudRecord");
    ASSERT_TRUE(PumpUntil([&] { return Form->LiveTelemetry().State == arsRecording; }));
    // Taken from the draft and put in capitals.
    EXPECT_EQ(Edit("edtAudCallsign"), QStringLiteral("Q9REC"));
    EXPECT_EQ(Edit("edtAudName"), QStringLiteral("Ann"));
    // The draft's id 99 must not show up here as a link: the recording counts as unlinked until it
    // is logged.
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("LIVE DRAFT"));
    EXPECT_TRUE(Text("lblAudStatePill").startsWith(QStringLiteral("REC RX ")));
    // Devices and format cannot change while a recording is running.
    for (const char* name : {"cmbAudRxInput", "cmbAudTxMode", "cmbAudFormat", "cmbAudTxInput"})
        EXPECT_FALSE(Find<QComboBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(Find<QPushButton>("btnAudRecord")->isEnabled());
    // The same button pauses and resumes; its caption names the next action, and amber marks the
    // paused state.
    Click("btnAudPause");
    EXPECT_EQ(Find<QPushButton>("btnAudPause")->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(Find<QPushButton>("btnAudPause")->styleSheet().contains(QStringLiteral("#B45309")));
    Click("btnAudPause");
    EXPECT_EQ(Find<QPushButton>("btnAudPause")->text(), QStringLiteral("Pause"));

    // Logged while the recording has no row of its own yet, so the window must remember the link
    // until Stop stores the recording.
    Click("btnAudLogAsQso");
    const QList<TContactRecord> logged = Contacts->GetContacts(QString());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("LINKED QSO #%1").arg(logged.first().Id));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Saved QSO #%1 (Q9REC 20m %2) to Contact Log & linked to recording.")
                                      .arg(logged.first().Id)
                                      .arg(logged.first().Mode));
    Type("edtAudRstR", QStringLiteral("57"));
    // Some sound has to be captured before Stop, so that there is a recording to store.
    ASSERT_TRUE(PumpUntil([&] { return Telemetry().ElapsedMs > 300; }));
    Click("btnAudStop");
    // Nothing was selected before, so a valid id here means that the new recording was stored and
    // its row chosen.
    ASSERT_TRUE(PumpUntil([&] { return Form->SelectedId() > 0; }));
    TAudioRecordingRecord stored;
    ASSERT_TRUE(Recordings->GetRecordingById(Form->SelectedId(), stored));
    EXPECT_EQ(stored.ContactLogId, logged.first().Id);
    EXPECT_EQ(stored.RstRcvd, QStringLiteral("57")); // typed while recording, written by Stop
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 5), QStringLiteral("#%1").arg(logged.first().Id));
    EXPECT_TRUE(Find<QTableView>("gridAudioRecordings")->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(QFileInfo(stored.FilePath).isFile());
    EXPECT_TRUE(Find<QPushButton>("btnAudPlay")->isEnabled());
}

// A stored row looked at during a recording lends none of its fields to the new
// recording, and what was typed for the recording before the click is kept.
TEST_F(RecorderWindow, ARowLookedAtDuringARecordingLeavesTheNewRecordingItsOwnFields)
{
    // The only stored row, different from the draft in call, band and comments, so that any field
    // lent to the new recording would show.
    const TAudioRecordingRecord old = Seed(QStringLiteral("Q9OLD"), 7100, QStringLiteral("40m"), 1, QStringLiteral("old notes"));
    Create();
    TContactRecord draft;
    draft.Callsign = QStringLiteral("Q9REC");
    draft.FrequencyKHz = 14250;
    draft.Mode = QStringLiteral("USB");
    Form->OnPullLiveQsoDraft = [&] { return draft; };
    Click("btnAudRecord");
    ASSERT_TRUE(PumpUntil([&] { return Form->LiveTelemetry().State == arsRecording; }));
    // Typed for the running recording before the other row is clicked; the click replaces the
    // fields on screen, but this name has to survive.
    Type("edtAudName", QStringLiteral("Bob"));
    ClickRow(0);
    ASSERT_EQ(Form->SelectedId(), old.Id);
    EXPECT_EQ(Edit("edtAudCallsign"), QStringLiteral("Q9OLD"));
    ASSERT_TRUE(PumpUntil([&] { return Telemetry().ElapsedMs > 300; }));
    Click("btnAudStop");
    // The old row is selected already, so the wait is for an id other than its own.
    ASSERT_TRUE(PumpUntil([&] { return Form->SelectedId() > 0 && Form->SelectedId() != old.Id; }));

    TAudioRecordingRecord made;
    ASSERT_TRUE(Recordings->GetRecordingById(Form->SelectedId(), made));
    EXPECT_EQ(made.Callsign, QStringLiteral("Q9REC"));
    EXPECT_EQ(made.OperatorName, QStringLiteral("Bob"));
    // From the draft's 14250 kHz, not the 40m of the row that was on screen at Stop.
    EXPECT_EQ(made.Band, QStringLiteral("20m"));
    EXPECT_TRUE(made.Comments.isEmpty()) << made.Comments.toStdString();
    TAudioRecordingRecord kept;
    // The other direction matters too: Stop must not write the new recording's fields into the row
    // that was selected.
    ASSERT_TRUE(Recordings->GetRecordingById(old.Id, kept));
    EXPECT_EQ(kept.Callsign, QStringLiteral("Q9OLD"));
    EXPECT_EQ(kept.Comments, QStringLiteral("old notes"));
    EXPECT_EQ(Rows(), 2);
}

TEST_F(RecorderWindow, AContactLoggedElsewhereAttachesOnlyWhileRecording)
{
    const TAudioRecordingRecord r = Seed(QStringLiteral("Q9OLD"), 14200, QStringLiteral("20m"), 1);
    Create();
    const TContactRecord c = Log(QStringLiteral("Q9NEW"), 1);
    // Nothing is being recorded, so the notice changes neither the fields nor the selection.
    Form->NotifyLoggedContactSaved(c);
    EXPECT_EQ(Edit("edtAudCallsign"), QStringLiteral("Q9OLD"));
    EXPECT_EQ(Form->SelectedId(), r.Id);
    Click("btnAudRecord");
    ASSERT_TRUE(PumpUntil([&] { return Telemetry().State == arsRecording; }));
    // The same contact again, now during a recording: its callsign replaces the one in the field
    // and its id becomes the link.
    Form->NotifyLoggedContactSaved(c);
    EXPECT_EQ(Edit("edtAudCallsign"), QStringLiteral("Q9NEW"));
    EXPECT_EQ(Text("lblAudLinkedBadge"), QStringLiteral("LINKED QSO #%1").arg(c.Id));
    Click("btnAudStop");
}

TEST_F(RecorderWindow, AClickOnTheTimelineSeeksAndTheFiveSecondStepsClamp)
{
    // 12 seconds are long enough for five-second steps to stay inside the recording or run over
    // either end, depending on where they start.
    Seed(QStringLiteral("Q9AAA"), 14200, QStringLiteral("20m"), 12, {},
         QStringLiteral("[{\"s\":0,\"e\":4000,\"tx\":false},{\"s\":4000,\"e\":12000,\"tx\":true}]"));
    Create();
    const QRectF T = Form->ScopeTimelineRect();
    ASSERT_GT(T.width(), 100);
    auto* scope = Find<QWidget>("pnlAudScope");
    // Not playing: a click does nothing.
    QTest::mouseClick(scope, Qt::LeftButton, {}, T.center().toPoint());
    EXPECT_EQ(Telemetry().State, arsIdle);

    StartPlaying(0);
    EXPECT_EQ(Find<QPushButton>("btnAudPlay")->text(), QStringLiteral("Restart"));
    EXPECT_TRUE(Text("lblAudStatePill").startsWith(QStringLiteral("PLAYING ")));
    // Waits until the position lies within a range. An exact value cannot be expected, because
    // playback goes on while the test polls.
    const auto seeked = [&](std::int64_t AFrom, std::int64_t ATo) {
        return PumpUntil([&] {
            const std::int64_t e = Telemetry().ElapsedMs;
            return e >= AFrom && e <= ATo;
        });
    };
    // Three quarters of 12000 ms is 9000. The range leaves 200 ms below for rounding to whole
    // pixels and 800 ms above for playback that runs on.
    QTest::mouseClick(scope, Qt::LeftButton, {}, QPoint(int(T.left() + T.width() * 0.75), int(T.center().y())));
    EXPECT_TRUE(seeked(8800, 9800)) << Telemetry().ElapsedMs;
    // Outside the timeline and with the right button: no seek.
    QTest::mouseClick(scope, Qt::LeftButton, {}, QPoint(int(T.left()) - 20, int(T.center().y())));
    // A seek here would land near the start, so a position still above 8800 after the wait shows
    // that neither click had an effect.
    QTest::mouseClick(scope, Qt::RightButton, {}, QPoint(int(T.left()) + 2, int(T.center().y())));
    QTest::qWait(150);
    EXPECT_GT(Telemetry().ElapsedMs, 8800);

    // The step button is pressed only when the window's own copy of the position has caught up
    // with the seek.
    ASSERT_TRUE(PumpUntil([&] { return Form->LiveTelemetry().ElapsedMs > 8800; }));
    Click("btnAudFwd5s");
    // From about 9 seconds the step would reach 14, beyond the end at 12. It is held at the end,
    // where playback may already have finished by the time it is polled, so both outcomes count.
    EXPECT_TRUE(PumpUntil([&] { return Telemetry().State != arsPlaying || Telemetry().ElapsedMs >= 11900; }));
    Click("btnAudPlay"); // restart
    ASSERT_TRUE(PumpUntil([&] { return Telemetry().State == arsPlaying && Telemetry().ElapsedMs < 3000; }));
    // Waiting for the window as well keeps the step back from starting at the old position near
    // the end.
    ASSERT_TRUE(PumpUntil([&] { return Form->LiveTelemetry().State == arsPlaying && Form->LiveTelemetry().ElapsedMs < 3000; }));
    Click("btnAudBack5s");
    // Less than 5 seconds in, a step back stops at 0; the upper limit allows for what has been
    // played since.
    EXPECT_TRUE(seeked(0, 900)) << Telemetry().ElapsedMs;
    Click("btnAudStop");
    EXPECT_TRUE(PumpUntil([&] { return Telemetry().State != arsPlaying; }));
}

TEST_F(RecorderWindow, DeletingThePlayingRecordingStopsPlaybackFirst)
{
    const TAudioRecordingRecord a = Seed(QStringLiteral("Q9AAA"), 14200, QStringLiteral("20m"), 10);
    const TAudioRecordingRecord b = Seed(QStringLiteral("Q9BBB"), 14200, QStringLiteral("20m"), 10);
    Create();
    // Rows run from newest to oldest, so the recording seeded first is in row 1.
    StartPlaying(1); // a
    ClickRow(0);     // b selected, a still playing
    Click("btnAudDeleteRec");
    QList<QMessageBox*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(),
              QStringLiteral("Delete recording #%1 (Q9BBB) and remove its WAV file from disk?").arg(b.Id));
    // Pressing Return on the question must not delete anything, so No is the default.
    EXPECT_EQ(boxes.first()->defaultButton(), boxes.first()->button(QMessageBox::No));
    boxes.first()->button(QMessageBox::No)->click();
    // After No both rows remain, and the question can be asked again.
    EXPECT_EQ(Rows(), 2);
    Click("btnAudDeleteRec");
    ASSERT_EQ(Boxes().size(), 1);
    Boxes().first()->button(QMessageBox::Yes)->click();
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(QFileInfo::exists(b.FilePath));
    EXPECT_EQ(Telemetry().State, arsPlaying); // another recording: playback runs on
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Deleted recording #%1.").arg(b.Id));
    // With b gone the selection moves to the remaining row, which is the one being played, so the
    // next Delete hits the playing recording.
    EXPECT_EQ(Form->SelectedId(), a.Id);

    Click("btnAudDeleteRec");
    ASSERT_EQ(Boxes().size(), 1);
    Boxes().first()->button(QMessageBox::Yes)->click();
    // Playback has to end before the WAV file is removed, since the player still reads from it.
    EXPECT_NE(Telemetry().State, arsPlaying);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(QFileInfo::exists(a.FilePath));
}

TEST_F(RecorderWindow, LookupFillsOnlyEmptyFieldsFromTheNewestRequest)
{
    Seed(QStringLiteral("Q9AAA"), 14200, QStringLiteral("20m"), 1);
    Create();
    // A name typed by the user, which a lookup answer must not replace.
    Type("edtAudName", QStringLiteral("Kept"));
    Type("edtAudCallsign", QStringLiteral("q9aaa"));
    // Two requests for the same call, both unanswered; the second makes the first one stale.
    Click("btnAudLookup");
    Click("btnAudLookup");
    ASSERT_EQ(Lookup.Calls.size(), 2U);
    EXPECT_EQ(Lookup.Calls[0].Callsign, QStringLiteral("Q9AAA"));
    Model::Callsign::TCallsignRecord rec;
    rec.Callsign = QStringLiteral("Q9AAA");
    rec.Name = QStringLiteral("Old Answer");
    rec.GridSquare = QStringLiteral("xx00");
    Lookup.Calls[0].OnSuccess(rec); // answer to the older request: dropped
    EXPECT_EQ(Edit("edtAudGrid"), QString());
    // Markup in an answer has to stay plain text, which the status line checks below.
    rec.Name = QStringLiteral("<b>Bob</b>");
    rec.GridSquare = QStringLiteral(" fn31 ");
    rec.Country = QStringLiteral("Freedonia");
    Lookup.Calls[1].OnSuccess(rec);
    EXPECT_EQ(Edit("edtAudName"), QStringLiteral("Kept"));
    // The grid square is trimmed and put in capitals like one typed by hand.
    EXPECT_EQ(Edit("edtAudGrid"), QStringLiteral("FN31"));
    EXPECT_EQ(Edit("edtAudLocation"), QStringLiteral("Freedonia"));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Looked up Q9AAA (<b>Bob</b>)."));
    // With automatic format detection the label would render the tags in the name as bold text.
    EXPECT_EQ(Find<QLabel>("lblAudStatusText")->textFormat(), Qt::PlainText);
    Click("btnAudLookup");
    Lookup.Calls.back().OnError(QStringLiteral("not found"));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Callsign lookup note: not found"));
}

TEST_F(RecorderWindow, ExportCopiesOverAnOldFileAndReportsAFailedCopy)
{
    Create();
    Click("btnAudExportWav"); // disabled without a file
    // Enabled by force, so that the click reaches the handler and its own check for a missing
    // selection is tested too.
    Form->findChild<QPushButton*>(QStringLiteral("btnAudExportWav"))->setEnabled(true);
    Click("btnAudExportWav");
    EXPECT_EQ(TakeMessage(), QStringLiteral("Select a recording first to export its WAV file."));

    const TAudioRecordingRecord r = Seed(QStringLiteral("Q9AAA"), 14200, QStringLiteral("20m"), 1);
    // The recording was saved straight to the store after the window had opened, so the grid has
    // to be told to read it.
    Form->ReloadRecordingsGrid(0);
    ExportTo = Data.Root() + QStringLiteral("/out.wav");
    QFile old(ExportTo);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // An older file of 3 bytes is in the way; equal sizes after the export show that it was
    // replaced as a whole.
    old.write("old");
    old.close();
    Click("btnAudExportWav");
    EXPECT_EQ(ProposedName, QFileInfo(r.FilePath).fileName());
    EXPECT_EQ(QFileInfo(ExportTo).size(), QFileInfo(r.FilePath).size());
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Exported WAV to ") + ExportTo);

    ExportTo = r.FilePath; // onto itself: refused, the recording survives
    Click("btnAudExportWav");
    EXPECT_TRUE(TakeMessage().startsWith(QStringLiteral("Could not export the WAV file to ")));
    // The earlier export serves as the reference: the source must still have its full size after
    // the refused copy.
    EXPECT_EQ(QFileInfo(r.FilePath).size(), QFileInfo(Data.Root() + QStringLiteral("/out.wav")).size());
    // The target's folder does not exist, so the copy fails for another reason but gives the same
    // kind of message.
    ExportTo = Data.Root() + QStringLiteral("/no/such/dir/x.wav");
    Click("btnAudExportWav");
    EXPECT_TRUE(TakeMessage().startsWith(QStringLiteral("Could not export the WAV file to ")));
    // A failed export is reported by the message only; the status still tells of the last one that
    // worked.
    EXPECT_EQ(Form->StatusText(), QStringLiteral("Exported WAV to ") + Data.Root() + QStringLiteral("/out.wav"));

    Click("btnAudOpenFolder");
    EXPECT_EQ(OpenedFolder, Root());
}

TEST_F(RecorderWindow, MessagesForNothingToLogSaveOrPlay)
{
    Create();
    Click("btnAudLogAsQso");
    EXPECT_EQ(TakeMessage(), QStringLiteral("Enter a Callsign in the QSO Log Data fields before logging to Contact Log."));
    Click("btnAudSaveMeta");
    EXPECT_EQ(TakeMessage(), QStringLiteral("Select a recording (or start recording) to save QSO Log Data & Comments."));
    // The refused logging must not leave an empty contact behind.
    EXPECT_TRUE(Contacts->GetContacts(QString()).isEmpty());
}

TEST_F(RecorderWindow, KeysHideAndAskForHelpAndTheTimerRunsWhileHidden)
{
    Create();
    // The key is pressed in a child field, so the window has to catch F1 for its controls too, and
    // it reports itself as the sender.
    QTest::keyClick(Find<QLineEdit>("edtAudSearch"), Qt::Key_F1);
    ASSERT_EQ(HelpSenders.size(), 1U);
    EXPECT_EQ(HelpSenders[0], Form.get());
    Click("btnAudHelp");
    ASSERT_EQ(HelpSenders.size(), 2U);
    EXPECT_EQ(HelpSenders[1], Find<QPushButton>("btnAudHelp"));
    // Ctrl+Alt+A hides the window even when a text field has the focus.
    QTest::keyClick(Find<QLineEdit>("edtAudSearch"), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(Form->isVisible());
    Form->ToggleWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    EXPECT_TRUE(Form->isVisible());
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());

    // Hidden: the banner still follows the recorder.
    QString error;
    // Started at the service, past the window's own button, so only the window's regular polling
    // can notice it.
    ASSERT_TRUE(Service->StartRecording(TAudioRecordingRecord(), error)) << error.toStdString();
    const int before = BannerUpdates;
    // At least three further updates are asked for, so that one left over from hiding the window
    // is not enough.
    EXPECT_TRUE(PumpUntil([&] { return BannerUpdates > before + 2 && BannerState == arsRecording; }));
    TAudioRecordingRecord saved;
    Service->StopRecording(saved);
}

TEST_F(RecorderWindow, ThemesRestyleWithoutLosingTheState)
{
    Seed(QStringLiteral("Q9AAA"), 14200, QStringLiteral("20m"), 1);
    Create();
    Form->ApplyTheme(false);
    EXPECT_FALSE(Form->IsDark());
    EXPECT_EQ(Text("lblAudStatePill"), QStringLiteral("IDLE"));
    // The Record button has its own red in each theme, which shows that the style was really
    // applied anew.
    EXPECT_TRUE(Find<QPushButton>("btnAudRecord")->styleSheet().contains(QStringLiteral("#DC2626")));
    Form->ApplyTheme(true);
    EXPECT_TRUE(Find<QPushButton>("btnAudRecord")->styleSheet().contains(QStringLiteral("#B91C1C")));
    // The grid keeps its rows through both changes of theme.
    EXPECT_EQ(Rows(), 1);
}
