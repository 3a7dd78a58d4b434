// The CW tab in the Modes console, by object name: its controls and lists, the
// settings it stores in a real CW database, the keying method's controls, the
// transcript, sending through the modem, the history and the quick-log.
#include "View.ModesCW.h"

#include "Model.ModesCwTab.h"
#include "Service.CWModem.h"
#include "Storage.CwConversations.h"
#include "Support.NamedControls.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "View.Modes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace View::Modes;
using Model::ModesCW::TCwSettings;
using Support::PumpUntil;

namespace {

// The lookup service's double: answers when told to.
struct TLookupDouble : IFCCLookupService
{
    // One recorded request with its callbacks, so a test can answer requests late, in reverse
    // order or not at all.
    struct TCall
    {
        QString Callsign;
        TSuccess OnSuccess;
        TMessage OnError;
    };
    QList<TCall> Calls;
    // It records and never replies on its own. The flag, the context object and the last callback
    // are dropped, so a test can drive only success or error.
    void LookupAsync(const QString& ACallsign, bool, QObject*, TSuccess AOnSuccess, TMessage AOnError,
                     TMessage) override
    {
        Calls.push_back({ACallsign, std::move(AOnSuccess), std::move(AOnError)});
    }
};

// The fixture each test builds: a temporary data directory, a real conversation store in it, and
// the whole console window with only the store and the lookup double attached. Controls are
// reached by object name through the base class, which searches Window().
struct TTab : Support::TNamedControls
{
    // Declared first so that it is constructed before the store opens and destroyed after it.
    // Moving it below Store would break both.
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TCwConversationStorage> Store;
    TLookupDouble Lookup;
    std::unique_ptr<TModesForm> Form;
    QList<Model::ContactLog::TContactRecord> Logged;
    // The id handed back for each logged contact. 77 therefore reappears in the status text and as
    // the saved conversation's link.
    std::int64_t NextId = 77;
    // Each change is appended, so a comparison with the whole list also catches a repeated or
    // spurious event, not just a wrong last state.
    QList<bool> DecoderEvents;

    // AStored edits the settings and they are saved before the form exists, so the tab meets them
    // as values left by an earlier run.
    explicit TTab(const std::function<void(TCwSettings&)>& AStored = {})
    {
        Store = std::make_unique<Storage::TCwConversationStorage>();
        if (AStored) {
            TCwSettings s = Store->LoadSettings();
            AStored(s);
            Store->SaveSettings(s);
        }
        TModesControllerFactories f;
        f.Cw = CwControllerFactory();
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        // Stands in for the contact log: it keeps a copy of the record and returns the id the tab
        // is to treat as the new contact's.
        Form->OnLogQso = [this](Model::ContactLog::TContactRecord& AContact) {
            Logged << AContact;
            return NextId;
        };
        Form->OnDecoderActiveChanged = [this](bool AActive) { DecoderEvents << AActive; };
        // The fourth argument is the rig service; it is null here, so the port list and the 14060
        // kHz frequency in the tests come from the tab's own defaults.
        Form->AttachDependencies(Store.get(), nullptr, &Lookup, nullptr, nullptr, nullptr);
        Form->resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        Form->OpenWindow();
    }
    // The form goes first, by hand. Left to member order it would outlive Logged and
    // DecoderEvents, which are declared after it, and a callback fired while it closes would write
    // into a destroyed list.
    ~TTab() { Form.reset(); }
    // The cast is unchecked and holds only because the constructor installed CwControllerFactory()
    // as the Cw factory.
    TModesCwController& Cw() const { return *static_cast<TModesCwController*>(Form->ModesCW()); }
    QWidget* Window() const override { return Form.get(); }
    QString Transcript() const { return Get<QPlainTextEdit>("memoCwTranscript")->toPlainText(); }
};

} // namespace

TEST(ModesCwTab, ControlsByNameWithTheirListsAndNoGuessedPorts)
{
    TTab t;
    for (const char* name : {"recCwToolbar", "btnCwDecodeToggle", "cmbCwTxMethod", "recCwComposeBar", "btnCwSaveConv",
                             "pnlCwSpectrumCanvas", "pnlCwQualityCard", "memoCwTranscript", "gridCwConversations",
                             "btnCwMacro8", "edtCwQsoCall", "lblCwQsoStatus", "splitterCwRight"})
        EXPECT_TRUE(t.Form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(t.Get<QComboBox>("cmbCwPitch")->count(), 9);
    // The simulator is looked up from the end, because the number of real sound devices before it
    // depends on the machine.
    EXPECT_EQ(t.Get<QComboBox>("cmbCwInDev")->itemText(t.Get<QComboBox>("cmbCwInDev")->count() - 1),
              "CW Signal Sim (Demo QSO)");
    auto* ports = t.Get<QComboBox>("cmbCwSerialPort");
    // This stops the test rather than just failing it, since the next line reads item 0.
    ASSERT_EQ(ports->count(), 1) << "without a rig service only the shared port";
    EXPECT_EQ(ports->itemText(0), "CORRIX (Shared Port)");
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "14060.00 kHz 20m CW");
    EXPECT_EQ(t.Get<QPushButton>("btnCwMacro1")->text(), "M1 " + TCwSettings::CreateDefault().Macros[0].Title);
}

// The combos can show only listed values, so stored ones are matched to the closest item: 730
// shows as 750 Hz and 24 as 25 WPM. A port that is not in the list falls back to the first entry.
// Showing an item does not alter the setting.
TEST(ModesCwTab, StoredSettingsPickTheNearestItemsAndACommitStoresThem)
{
    TTab t([](TCwSettings& S) {
        S.TargetPitchHz = 730;
        S.TxWpm = 24;
        S.SerialPortName = QStringLiteral("/dev/ttyS9");
    });
    EXPECT_EQ(t.Get<QComboBox>("cmbCwPitch")->currentText(), "750 Hz");
    EXPECT_EQ(t.Get<QComboBox>("cmbCwTxWpm")->currentText(), "25 WPM");
    EXPECT_EQ(t.Get<QComboBox>("cmbCwSerialPort")->currentIndex(), 0);
    EXPECT_EQ(t.Cw().Settings().TargetPitchHz, 730) << "the setting keeps its value until a commit";
    // Choosing any one item commits the other combos too. Only the filter is touched here, yet the
    // pitch turns from 730 into 750 and the port from /dev/ttyS9 into CORRIX.
    t.Choose("cmbCwFilter", "250 Hz");
    const TCwSettings s = t.Store->LoadSettings();
    EXPECT_EQ(s.TargetPitchHz, 750);
    EXPECT_EQ(s.FilterBandwidthHz, 250);
    EXPECT_EQ(s.SerialPortName, "CORRIX");
}

TEST(ModesCwTab, SerialKeyingShowsThePortAndLineListsAndStoresThePair)
{
    TTab t;
    // The default keying method shows the sound output; the serial lists take over only once a
    // serial method is chosen.
    EXPECT_TRUE(t.Get<QComboBox>("cmbCwOutDev")->isVisible());
    EXPECT_FALSE(t.Get<QComboBox>("cmbCwSerialPort")->isVisible());
    t.Choose("cmbCwTxMethod", "Serial DTR / RTS");
    EXPECT_FALSE(t.Get<QComboBox>("cmbCwOutDev")->isVisible());
    EXPECT_TRUE(t.Get<QComboBox>("cmbCwSerialPort")->isVisible());
    EXPECT_TRUE(t.Get<QComboBox>("cmbCwSerialLine")->isVisible());
    // One entry holds both lines, so a single choice has to store the key line and the PTT line
    // together.
    t.Choose("cmbCwSerialLine", "CW=RTS | PTT=DTR");
    const TCwSettings s = t.Store->LoadSettings();
    EXPECT_EQ(s.TxMethod, Model::ModesCW::ctmSerialDtrRts);
    EXPECT_EQ(s.SerialKeyLine, Model::ModesCW::cslRts);
    EXPECT_EQ(s.SerialPttLine, Model::ModesCW::cslDtr);
}

TEST(ModesCwTab, LevelModeSwitchRefillsTheThresholdsAndTheLevelBarDragSavesEachStep)
{
    TTab t;
    t.Choose("cmbCwLevelMode", "Manual Thr");
    auto* thr = t.Get<QComboBox>("cmbCwThresh");
    // Both labels fit a scale of -80 dB plus 0.8 dB per percent: 20% gives -80 + 16 = -64 and 45%
    // gives -80 + 36 = -44.
    EXPECT_EQ(thr->itemText(0), "Thr 20% (-64 dB)");
    EXPECT_EQ(thr->currentText(), "Thr 45% (-44 dB)");
    EXPECT_EQ(t.Store->LoadSettings().LevelMode, Model::ModesCW::clmManualThreshold);
    t.Choose("cmbCwLevelMode", "Auto Level");
    // The same combo is refilled rather than replaced, so the pointer taken above stays valid
    // across the mode switch.
    EXPECT_EQ(thr->currentText(), "Auto +8 dB (Normal)");

    auto* card = t.Get<QWidget>("pnlCwQualityCard");
    // A press two pixels from the left edge lands on the 5% floor and is stored at once, before
    // any move or release.
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, 60));
    EXPECT_EQ(t.Store->LoadSettings().ManualThresholdPct, 5);
    EXPECT_EQ(t.Get<QComboBox>("cmbCwLevelMode")->currentIndex(), 1);
    // Built by hand so that the left button counts as held during the move. The point lies at the
    // card's full width, where the value stops at 95%.
    QMouseEvent move(QEvent::MouseMove, QPointF(card->width(), 60), card->mapToGlobal(QPointF(card->width(), 60)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &move);
    EXPECT_EQ(t.Store->LoadSettings().ManualThresholdPct, 95);
    QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, QPoint(card->width(), 60));
    // This move still claims a held left button, so only the card's own memory of the release can
    // reject it. Mid-card would store a value well away from 95.
    QMouseEvent later(QEvent::MouseMove, QPointF(card->width() / 2.0, 60),
                      card->mapToGlobal(QPointF(card->width() / 2.0, 60)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(card, &later);
    EXPECT_EQ(t.Store->LoadSettings().ManualThresholdPct, 95) << "a released drag changes nothing more";
}

TEST(ModesCwTab, SpectrumClicksSetThePitchOrNudgeTheSimulator)
{
    TTab t;
    TModesCwController& cw = t.Cw();
    // Without Shift a click sets the pitch from its x position, and the exact value is stored
    // although the list can only show its nearest item: 850 is kept while the combo reads 800 Hz.
    cw.SpectrumMouseDown(184, 342, false);
    EXPECT_EQ(cw.Settings().TargetPitchHz, 850);
    EXPECT_EQ(t.Get<QComboBox>("cmbCwPitch")->currentText(), "800 Hz");
    EXPECT_EQ(t.Store->LoadSettings().TargetPitchHz, 850);
    // A telemetry copy with the simulator flag set is fed back in, which puts the controller in
    // its simulator state without starting the decoder.
    Model::ModesCW::TCwSignalTelemetry tel = cw.Telemetry();
    tel.UsingSimulator = true;
    cw.HandleTelemetry(tel);
    const double before = cw.Modem()->SimulatorOffsetHz();
    cw.SpectrumMouseDown(172, 342, true); // 798 Hz heard, 850 wanted: the signal moves up 52
    EXPECT_DOUBLE_EQ(cw.Modem()->SimulatorOffsetHz(), before + 52);
    EXPECT_EQ(cw.Settings().TargetPitchHz, 850) << "Shift+click leaves the pitch";
    // Pixels 172 and 184 stand for 798 and 850 Hz, about 4.3 Hz each. On that scale 342 would be
    // above 1500 Hz, so 1200 is the upper limit taking hold.
    cw.SpectrumMouseDown(342, 342, false);
    EXPECT_EQ(cw.Settings().TargetPitchHz, 1200);
}

TEST(ModesCwTab, ASpectrumRowFillsTheWaterfallAndAShortOneChangesNothing)
{
    TTab t;
    TModesCwController& cw = t.Cw();
    // 256 values is the length a row must have. Bin 10 alone is raised to 0 dB against a floor of
    // -120, so the two ends of the colour scale can be told apart side by side.
    std::vector<float> row(256, -120.0f);
    row[10] = 0;
    cw.HandleSpectrumRow(row, cw.Telemetry());
    EXPECT_EQ(cw.Waterfall().pixel(10, 0), 0xFFFDE047u);
    EXPECT_EQ(cw.Waterfall().pixel(11, 0), 0xFF050B16u);
    EXPECT_FLOAT_EQ(cw.LatestSpectrum()[10], 0);
    // One value short and all zeros: had it been taken, bin 11 would turn bright and its latest
    // value would become 0.
    cw.HandleSpectrumRow(std::vector<float>(255, 0.0f), cw.Telemetry());
    EXPECT_EQ(cw.Waterfall().pixel(10, 0), 0xFFFDE047u) << "no row was pushed";
    EXPECT_EQ(cw.Waterfall().pixel(11, 0), 0xFF050B16u);
    EXPECT_FLOAT_EQ(cw.LatestSpectrum()[11], -120);
    // New rows enter at y = 0, so the bright pixel of the first row must now be found at y = 1.
    cw.HandleSpectrumRow(std::vector<float>(256, -90.0f), cw.Telemetry());
    EXPECT_EQ(cw.Waterfall().pixel(10, 1), 0xFFFDE047u) << "rows move down";
}

TEST(ModesCwTab, SendLineLiveWordsAndMacrosFillTheTranscriptAndTheQueue)
{
    TTab t;
    auto* compose = t.Get<QLineEdit>("edtCwCompose");
    // Text passed with false goes in as it is, without the [TX: ] wrapping. Its trailing blank
    // does not survive in front of the line break that a sent line starts with.
    t.Cw().AppendTranscript(QStringLiteral("CQ DE Q9ABC "), false);
    // The blanks around the text are there to show that Send Line trims them before sending.
    compose->setText(QStringLiteral("  TEST  "));
    t.Click("btnCwSendLine");
    EXPECT_EQ(t.Transcript(), "CQ DE Q9ABC\n[TX: TEST]");
    EXPECT_TRUE(compose->text().isEmpty());
    t.Choose("cmbCwSendMode", "Send: Live Word (Space)");
    compose->setFocus();
    // In live mode each space sends the word before it and empties the line. The two words join in
    // one bracket, [TX: CQ DE ], and keep their blanks.
    QTest::keyClicks(compose, QStringLiteral("CQ DE "));
    EXPECT_EQ(t.Transcript(), "CQ DE Q9ABC\n[TX: TEST]\n[TX: CQ DE ]");
    EXPECT_TRUE(compose->text().isEmpty());
    // A staged macro lands in the compose line with the quick-log's call.
    t.Get<QLineEdit>("edtCwQsoCall")->setText(QStringLiteral("Q9XYZ"));
    t.Click("btnCwMacro2");
    EXPECT_TRUE(compose->text().contains(QStringLiteral("Q9XYZ"))) << compose->text().toStdString();
    // Esc in the compose line aborts, and is not the console's.
    QTest::keyClick(compose, Qt::Key_Escape);
    // If the key reached the console as well, the window would have closed.
    EXPECT_TRUE(t.Form->isVisible());
}

// The modem's threads queue copies of its telemetry; one taken before a start or stop
// made here arrives after it and must not undo it.
TEST(ModesCwTab, ATelemetryCopyOlderThanAStartOrStopChangesNeitherTheButtonNorTheEvents)
{
    TTab t;
    t.Choose("cmbCwInDev", "CW Signal Sim (Demo QSO)");
    // Taken before the start, so this copy still reports a stopped decoder.
    Model::ModesCW::TCwSignalTelemetry stale = t.Cw().Telemetry();
    t.Click("btnCwDecodeToggle");
    t.Cw().HandleTelemetry(stale);
    // Spectrum rows carry telemetry too, so the stale copy has to be harmless on this path as
    // well.
    t.Cw().HandleSpectrumRow(std::vector<float>(256, -90.0f), stale);
    EXPECT_EQ(t.Get<QPushButton>("btnCwDecodeToggle")->text(), "Stop Decoder");
    EXPECT_EQ(t.DecoderEvents, QList<bool>{true});
    // The opposite case: this copy is taken while the decoder runs and delivered after the stop.
    stale = t.Cw().Telemetry();
    t.Click("btnCwDecodeToggle");
    t.Cw().HandleTelemetry(stale);
    EXPECT_EQ(t.Get<QPushButton>("btnCwDecodeToggle")->text(), "Start Decoder");
    EXPECT_EQ(t.DecoderEvents, QList<bool>({true, false}));
}

TEST(ModesCwTab, SimulatorTextIsCapturedSavedLoggedAndStaysLinked)
{
    TTab t;
    t.Choose("cmbCwInDev", "CW Signal Sim (Demo QSO)");
    t.Click("btnCwDecodeToggle");
    EXPECT_EQ(t.Get<QPushButton>("btnCwDecodeToggle")->text(), "Stop Decoder");
    EXPECT_EQ(t.DecoderEvents, QList<bool>{true});
    EXPECT_TRUE(t.Form->StatusPill().Text.startsWith(QStringLiteral("CW RX DECODE")));
    // The text arrives from the modem's threads through the event loop, so the loop has to be
    // pumped. The wait ends as soon as the closing words are decoded.
    ASSERT_TRUE(PumpUntil([&] { return t.Transcript().contains(QStringLiteral("W1AW K")); },
                          std::chrono::seconds(40)))
        << t.Transcript().toStdString();
    // Stopped before capturing, so that the transcript no longer grows while it is saved and
    // logged.
    t.Click("btnCwDecodeToggle");
    EXPECT_EQ(t.DecoderEvents, QList<bool>({true, false}));

    t.Click("btnCwCaptureToLog");
    EXPECT_EQ(t.Get<QLineEdit>("edtCwQsoCall")->text(), "W1AW");
    // Capturing starts a lookup by itself. The double leaves it unanswered, so the status stays at
    // "Captured W1AW".
    ASSERT_EQ(t.Lookup.Calls.size(), 1);
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "Captured W1AW");

    t.Click("btnCwSaveConv");
    const std::int64_t id = t.Cw().ActiveConversationId();
    // An id of 0 means that no saved conversation is active, so a real one must be greater.
    ASSERT_GT(id, 0);
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), QStringLiteral("Saved CW Conversation #%1").arg(id));
    EXPECT_EQ(t.Get<QLabel>("lblCwHistTitle")->text(), "SAVED CONVERSATIONS (1)");

    // With this box checked the transcript goes into the contact's notes, which is where the "CW:
    // " prefix below comes from.
    t.Get<QCheckBox>("chkCwAttachTranscript")->setChecked(true);
    t.Click("btnCwLogQso");
    ASSERT_EQ(t.Logged.size(), 1);
    const auto& c = t.Logged.front();
    EXPECT_EQ(c.Callsign, "W1AW");
    EXPECT_EQ(c.Mode, "CW");
    EXPECT_DOUBLE_EQ(c.FrequencyKHz, 14060.0);
    EXPECT_EQ(c.Band, "20m");
    EXPECT_EQ(c.RstSent, "599");
    EXPECT_TRUE(c.Notes.startsWith(QStringLiteral("CW: "))) << c.Notes.toStdString();
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "Logged W1AW (#77)");
    EXPECT_TRUE(t.Get<QLineEdit>("edtCwQsoCall")->text().isEmpty());

    Model::ModesCW::TCwConversationRecord r;
    ASSERT_TRUE(t.Store->GetConversationById(id, r));
    // Logging writes the id returned by OnLogQso back into the conversation that was saved
    // earlier.
    EXPECT_EQ(r.LinkedContactId, 77);
    // Saving again must update the same record: the count stays at 1, and the link is not
    // overwritten with an empty one.
    t.Click("btnCwSaveConv");
    ASSERT_TRUE(t.Store->GetConversationById(id, r));
    EXPECT_EQ(r.LinkedContactId, 77) << "a later save keeps the link";
    EXPECT_EQ(t.Store->GetConversationCount(), 1);
}

TEST(ModesCwTab, OnlyTheNewestLookupFillsTheCard)
{
    TTab t;
    auto* call = t.Get<QLineEdit>("edtCwQsoCall");
    // Typed in lower case; the request goes out in capitals.
    call->setText(QStringLiteral("q9aaa"));
    t.Click("btnCwQsoLookup");
    call->setText(QStringLiteral("q9bbb"));
    t.Click("btnCwQsoLookup");
    ASSERT_EQ(t.Lookup.Calls.size(), 2);
    EXPECT_EQ(t.Lookup.Calls[0].Callsign, "Q9AAA");
    Model::Callsign::TCallsignRecord older, newer;
    older.Name = QStringLiteral("Old");
    newer.Name = QStringLiteral("New");
    newer.GridSquare = QStringLiteral("fn31");
    newer.AddressLine2 = QStringLiteral("Llanfairpwllgwyngyll-on-the-very-long-estuary Road");
    // The replies come in reverse order. The second request is answered first, and the late answer
    // to the first must then be dropped instead of replacing "New" with "Old".
    t.Lookup.Calls[1].OnSuccess(newer);
    t.Lookup.Calls[0].OnSuccess(older);
    EXPECT_EQ(t.Get<QLineEdit>("edtCwQsoName")->text(), "New");
    EXPECT_EQ(t.Get<QLineEdit>("edtCwQsoQth")->cursorPosition(), 0)
        << "a filled-in name longer than its edit shows its beginning";
    EXPECT_EQ(t.Get<QLineEdit>("edtCwQsoGrid")->text(), "FN31");
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "Resolved Q9BBB");
}

TEST(ModesCwTab, HistoryLoadDeleteExportAndEmptyStates)
{
    TTab t;
    // With nothing received or sent, saving is refused with a status text, and so is logging
    // without a callsign.
    t.Click("btnCwSaveConv");
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "Transcript is empty");
    t.Click("btnCwLogQso");
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "Enter or capture Callsign first");

    t.Cw().AppendTranscript(QStringLiteral("CQ DE Q9ABC K"), false);
    t.Click("btnCwSaveConv");
    const std::int64_t id = t.Cw().ActiveConversationId();
    // A new session empties the transcript and forgets the active id, but the saved record stays
    // in the list for loading.
    t.Click("btnCwNewSession");
    EXPECT_TRUE(t.Transcript().isEmpty());
    EXPECT_EQ(t.Cw().ActiveConversationId(), 0);

    auto* grid = t.Get<QTableWidget>("gridCwConversations");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 1)->text(), "Q9ABC");
    // Load works on the grid's current row, so one has to be made current first.
    grid->setCurrentCell(0, 1);
    t.Click("btnCwHistLoad");
    EXPECT_EQ(t.Transcript(), "CQ DE Q9ABC K");
    EXPECT_EQ(t.Cw().ActiveConversationId(), id);
    EXPECT_TRUE(t.Get<QLabel>("lblCwTranscriptTitle")->text().endsWith(QStringLiteral("Saved Session #%1").arg(id)));

    QTemporaryDir dir;
    QString suggested;
    // Replacing this hook keeps a file dialog from opening, and it also reveals the name the tab
    // proposes.
    t.Cw().PickExportPath = [&](QWidget*, const QString& AName) {
        suggested = AName;
        return dir.filePath(AName);
    };
    t.Click("btnCwHistExport");
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("CW_Q9ABC_"))) << suggested.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(suggested)));
    EXPECT_EQ(t.Get<QLabel>("lblCwQsoStatus")->text(), "Exported " + suggested);
    // A file that cannot be written ends as a status text.
    // (a folder below a file cannot be made)
    t.Cw().PickExportPath = [&](QWidget*, const QString&) { return dir.filePath(suggested) + QStringLiteral("/x.txt"); };
    t.Click("btnCwHistExport");
    EXPECT_TRUE(t.Get<QLabel>("lblCwQsoStatus")->text().startsWith(QStringLiteral("Export failed")));

    // The record deleted here is the one loaded above, so the active id and the session number in
    // the title must go with it.
    grid->setCurrentCell(0, 0);
    t.Click("btnCwHistDelete");
    EXPECT_EQ(t.Store->GetConversationCount(), 0);
    EXPECT_EQ(t.Cw().ActiveConversationId(), 0);
    EXPECT_FALSE(t.Get<QLabel>("lblCwTranscriptTitle")->text().contains(QStringLiteral("Saved Session")));
    EXPECT_EQ(t.Get<QLabel>("lblCwHistTitle")->text(), "SAVED CONVERSATIONS (0)");
}

namespace {
// A mouse event to AW at AAt in its parent's coordinates (fixed while AW moves).
void SendMouse(QWidget* AW, QEvent::Type AType, QPointF AAt, Qt::MouseButton AButton, Qt::MouseButtons AHeld)
{
    const QPointF global = AW->parentWidget()->mapToGlobal(AAt);
    // The local position is worked out anew from the global one at each call. Once the splitter
    // has moved, the same parent point gives a different local point, as with a real mouse.
    QMouseEvent e(AType, AW->mapFromGlobal(global), global, AButton, AHeld, Qt::NoModifier);
    QApplication::sendEvent(AW, &e);
}
} // namespace

TEST(ModesCwTab, DraggingTheSplitterMovesTheBoundaryBetweenTheCards)
{
    TTab t;
    auto* console = t.Get<QWidget>("pnlCwConsoleCard");
    auto* split = t.Get<QWidget>("splitterCwRight");
    auto* history = t.Get<QWidget>("pnlCwHistoryCard");
    const int consoleW = console->width(), historyW = history->width();
    // The splitter begins exactly where the console card ends, and this must hold again after the
    // drag.
    ASSERT_EQ(split->x(), console->width());
    const QPointF grip = split->geometry().center();
    // A press and two moves, to 80 and then 120 px left of the grip. The boundary must end 120 px
    // away; adding up the steps would give 200.
    SendMouse(split, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    SendMouse(split, QEvent::MouseMove, grip - QPointF(80, 0), Qt::NoButton, Qt::LeftButton);
    // Each step is measured from where the drag began, not from the moved splitter.
    SendMouse(split, QEvent::MouseMove, grip - QPointF(120, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(split, QEvent::MouseButtonRelease, grip - QPointF(120, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(console->width(), consoleW - 120);
    EXPECT_EQ(history->width(), historyW + 120);
    EXPECT_EQ(split->x(), console->width());
    EXPECT_EQ(history->x(), split->x() + split->width());

    // A released splitter stays; a later resize keeps the dragged width.
    SendMouse(split, QEvent::MouseMove, grip + QPointF(60, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(history->width(), historyW + 120);
    // The window grows by 40 px, and none of that may go to the history card once its width has
    // been dragged.
    t.Form->resize(TModesForm::KDesignWidth + 40, TModesForm::KDesignHeight);
    EXPECT_EQ(history->width(), historyW + 120);

    // Far to the right the history card keeps its floor of 250 px.
    const QPointF again = split->geometry().center();
    SendMouse(split, QEvent::MouseButtonPress, again, Qt::LeftButton, Qt::LeftButton);
    SendMouse(split, QEvent::MouseMove, again + QPointF(2000, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(split, QEvent::MouseButtonRelease, again + QPointF(2000, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(history->width(), 250);
}

TEST(ModesCwTab, TheFocusedHistoryRowIsPaintedInItsOwnBlueWithTheAccentBorder)
{
    TTab t;
    // A new session after each save makes the next text a record of its own, which gives three
    // rows.
    for (const char* call : {"Q9ABC", "Q9DEF", "Q9GHI"}) {
        t.Cw().AppendTranscript(QStringLiteral("CQ DE %1 K").arg(QLatin1String(call)), false);
        t.Click("btnCwSaveConv");
        t.Click("btnCwNewSession");
    }
    auto* grid = t.Get<QTableWidget>("gridCwConversations");
    ASSERT_EQ(grid->rowCount(), 3);
    // The middle row is made current, leaving a plain row above it for comparison.
    grid->setCurrentCell(1, 2);
    // Reads one pixel of a cell from a fresh grab of the viewport, so each call sees the present
    // theme and current row. AEdge picks the middle of the top edge, where the border runs;
    // otherwise the fill is read. The alpha bits are forced on to match the opaque constants.
    const auto pixel = [grid](int ARow, int ACol, bool AEdge) {
        const QRect r = grid->visualRect(grid->model()->index(ARow, ACol));
        const QImage img = grid->viewport()->grab().toImage();
        // The fill is read right of the text (cells keep a right margin).
        return img.pixel(AEdge ? r.center().x() : r.right() - 2, AEdge ? r.top() : r.center().y()) | 0xFF000000u;
    };
    // The expected fill of the focused row and of a plain row, for the light and then the dark
    // theme. The accent border is the same in both.
    struct
    {
        bool Dark;
        QRgb Focused, Other;
    } const themes[] = {{false, 0xFFDBEAFE, 0xFFFFFFFF}, {true, 0xFF1E3A5F, 0xFF131C2E}};
    // The dark theme comes last and stays applied, so the checks after the loop compare with the
    // dark blue.
    for (const auto& th : themes) {
        t.Cw().ApplyTheme(th.Dark);
        for (int col : {0, 1, 2}) {
            EXPECT_EQ(pixel(1, col, false), th.Focused) << th.Dark << " column " << col;
            EXPECT_EQ(pixel(1, col, true), 0xFF2563EBu) << "accent border, column " << col;
        }
        EXPECT_EQ(pixel(0, 2, false), th.Other) << th.Dark;
    }
    // Moving the current cell to another row moves the whole blue row.
    grid->setCurrentCell(2, 0);
    EXPECT_EQ(pixel(2, 2, false), 0xFF1E3A5Fu);
    EXPECT_NE(pixel(1, 2, false), 0xFF1E3A5Fu);
}
