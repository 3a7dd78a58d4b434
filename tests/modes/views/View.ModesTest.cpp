// The Modes console with recording controller doubles: one mode at a time, the
// pill, every way of hiding, keys, and the order of creation and destruction.
#include "View.Modes.h"

#include "Model.RigControl.Records.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace View::Modes;
using Model::FreeDvRigLock::fdvRigLockOff;
using Model::FreeDvRigLock::fdvRigLockSsb;

namespace {

// The doubles stand in for the CW, FreeDV and ARQ controllers and write their calls as text into
// one shared log, and the form's outgoing events go into that same log, so a single list
// comparison checks what happened and in which order. A test sets a double's telemetry by hand,
// raises one of the events the form gave it or acts on the window, then compares the log and the
// pill text. The log must outlive the form, because the doubles still write to it while they are
// destroyed.
struct TCalls
{
    QStringList Log;
    void Add(const QString& AText) { Log << AText; }
};

class TCwDouble : public IModesCwController
{
public:
    // The edit field is a child of the tab, so Qt's widget tree owns it and the double keeps a
    // plain pointer. ACalls is held by reference and must outlive the double.
    TCwDouble(TCalls& ACalls, TCwControllerEvents AEvents, QWidget* ATab)
        : Calls(ACalls), Events(std::move(AEvents)), Edit(new QLineEdit(ATab))
    {
        Edit->setObjectName(QStringLiteral("edtCwDouble"));
        Calls.Add(QStringLiteral("cw create"));
    }
    ~TCwDouble() override { Calls.Add(QStringLiteral("cw free")); }
    // Clears both flags but raises no event, so any decoder event logged after this entry comes
    // from the form itself.
    void ShutdownModem() override
    {
        Calls.Add(QStringLiteral("cw ShutdownModem"));
        Tel.DecoderActive = false;
        Tel.Transmitting = false;
    }
    void ReloadConversations() override { Calls.Add(QStringLiteral("cw ReloadConversations")); }
    void ApplyResponsiveLayout() override {}
    void ApplyTheme(bool) override {}
    void RefreshFromConfig() override { Calls.Add(QStringLiteral("cw RefreshFromConfig")); }
    // Counted instead of logged, so a test can tell a suppressed update from a repeated one and
    // the log holds no rig entries.
    void UpdateRigTelemetry(const TRigTelemetryState& AState) override
    {
        Rig = AState;
        ++RigUpdates;
    }
    bool HandleTabEscapeKey() override { return TakeEscape; }
    bool IsTextInputFocused() const override { return false; }
    Model::ModesCW::TCwSignalTelemetry Telemetry() const override { return Tel; }

    TCalls& Calls;
    TCwControllerEvents Events;
    QLineEdit* Edit;
    Model::ModesCW::TCwSignalTelemetry Tel;
    TRigTelemetryState Rig;
    int RigUpdates = 0;
    bool TakeEscape = false;
};

// The two modem controllers differ in base interface and telemetry type. The name prefix keeps
// their entries apart in the shared log.
template <class TBase, class TTelemetry> class TModemDouble : public TBase
{
public:
    TModemDouble(const char* AName, TCalls& ACalls, TModemControllerEvents AEvents)
        : Name(QString::fromLatin1(AName)), Calls(ACalls), Events(std::move(AEvents))
    {
        Calls.Add(Name + QStringLiteral(" create"));
    }
    ~TModemDouble() override { Calls.Add(Name + QStringLiteral(" free")); }
    void ShutdownMode() override
    {
        Calls.Add(Name + QStringLiteral(" ShutdownMode"));
        Tel.ModemRunning = false;
        Tel.Transmitting = false;
    }
    // Unlike ShutdownMode this leaves Transmitting as it was, so a test that sets the flag can
    // tell which of the two calls was made.
    void StopModemOnly() override
    {
        Calls.Add(Name + QStringLiteral(" StopModemOnly"));
        Tel.ModemRunning = false;
    }
    void ApplyResponsiveLayout() override {}
    void ApplyTheme(bool) override {}
    void RefreshFromConfig() override { Calls.Add(Name + QStringLiteral(" RefreshFromConfig")); }
    void UpdateRigTelemetry(const TRigTelemetryState&) override {}
    bool HandleTabEscapeKey() override { return false; }
    bool IsTextInputFocused() const override { return false; }
    TTelemetry Telemetry() const override { return Tel; }

    QString Name;
    TCalls& Calls;
    TModemControllerEvents Events;
    TTelemetry Tel;
};

class TFreeDvDouble : public TModemDouble<IModesFreeDvController, Model::ModesConsole::TFreeDvPillTelemetry>
{
public:
    using TModemDouble::TModemDouble;
    void EnsureAutoConnectReporter() override { Calls.Add(QStringLiteral("fdv EnsureAutoConnectReporter")); }
    bool HandleTabKeyDown(int&, QChar&, Qt::KeyboardModifiers) override { return false; }
};
using TArqDouble = TModemDouble<IModesArqDataController, Model::ModesConsole::TArqPillTelemetry>;

// A console with the three doubles and recording event handlers.
struct TConsole
{
    // Declared before Form on purpose of order: members are destroyed in reverse, so the form and
    // its controllers write their last entries while the log still exists.
    TCalls Calls;
    // These three pointers do not own anything. The factories set them again each time the
    // controllers are created, and they dangle once Form is reset.
    TCwDouble* Cw = nullptr;
    TFreeDvDouble* Fdv = nullptr;
    TArqDouble* Arq = nullptr;
    std::unique_ptr<TModesForm> Form;

    TConsole()
    {
        TModesControllerFactories f;
        // The factories and event handlers capture this, so a TConsole must stay where it was
        // built; a moved one would leave them pointing at the old object.
        f.Cw = [this](const TModesTabHost& AHost, const TModesDependencies&, TCwControllerEvents AEvents) {
            auto c = std::make_unique<TCwDouble>(Calls, std::move(AEvents), AHost.Tab);
            Cw = c.get();
            return c;
        };
        f.FreeDv = [this](const TModesTabHost&, const TModesDependencies&, TModemControllerEvents AEvents) {
            auto c = std::make_unique<TFreeDvDouble>("fdv", Calls, std::move(AEvents));
            Fdv = c.get();
            return c;
        };
        f.Arq = [this](const TModesTabHost&, const TModesDependencies&, TModemControllerEvents AEvents) {
            auto c = std::make_unique<TArqDouble>("arq", Calls, std::move(AEvents));
            Arq = c.get();
            return c;
        };
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        // Runs the factories before it returns, so the three pointers can be used from here on.
        // The doubles ignore the dependencies, which is why null will do.
        Form->AttachDependencies(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        Form->OnDecoderActiveChanged = [this](bool AActive) {
            Calls.Add(QStringLiteral("event decoder %1").arg(AActive));
        };
        Form->OnFreeDvRigLockChanged = [this](bool AActive, TFreeDvRigLockPolicy APolicy) {
            // The first arg call fills %1 with the flag as 0 or 1, the second fills %2 with the
            // policy's number.
            Calls.Add(QStringLiteral("event fdv lock %1 %2").arg(AActive).arg(int(APolicy)));
        };
        Form->OnArqRigLockChanged = [this](bool AActive, TFreeDvRigLockPolicy APolicy) {
            Calls.Add(QStringLiteral("event arq lock %1 %2").arg(AActive).arg(int(APolicy)));
        };
        // Drops the create entries, so each test starts from an empty log.
        Calls.Log.clear();
    }
    QString Pill() const { return Form->findChild<QLabel*>(QStringLiteral("lblModesStatusPill"))->text(); }
    void Show()
    {
        Form->OpenWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // Whatever opening the window logged is dropped, so the next entry belongs to the action
        // under test.
        Calls.Log.clear();
    }
};

// The three shutdowns come first, then the three events with flag 0. The doubles raise no events
// when shut down, so the form sends these itself, even for modes that were not running.
const QStringList KDisableAll = {
    "cw ShutdownModem",           "fdv ShutdownMode", "arq ShutdownMode", "event decoder 0",
    QStringLiteral("event fdv lock 0 %1").arg(int(fdvRigLockOff)),
    QStringLiteral("event arq lock 0 %1").arg(int(fdvRigLockOff)),
};

TEST(ModesConsole, WindowCaptionsAndNames)
{
    TModesForm form;
    EXPECT_EQ(form.windowTitle(), "Quillhaven - Operating Modes Console");
    EXPECT_EQ(form.findChild<QLabel*>("lblModesTitle")->text(), "Operating Modes Console");
    EXPECT_EQ(form.findChild<QLabel*>("lblModesStatusPill")->text(), "IDLE  |  MODES OFF");
    EXPECT_TRUE(form.findChild<QLabel*>("lblModesSubtitle")->text().contains("Digital Voice & Unified ARQ"));
    auto* tabs = form.findChild<QTabWidget*>("tabModesSub");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "ARQ Data");
    for (const char* n : {"tabModeCW", "tabModeFreeDV", "tabModeArqData", "splitterCwRight", "splitterFdvRight",
                          "splitterArqRight", "recModesBanner", "recModesFooter", "btnModesHelp", "btnModesClose",
                          "lblModesFooterHint", "recModesStatusPill"})
        EXPECT_TRUE(form.findChild<QWidget*>(n)) << n;
    // Without factories no controller is made and the tabs stay empty.
    form.AttachDependencies(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(form.ModesCW(), nullptr);
    EXPECT_EQ(form.ModesFreeDV(), nullptr);
}

TEST(ModesConsole, CwDecoderStopsRunningModemsFreeDvFirst)
{
    TConsole c;
    // Setting the flags directly notifies nobody, which allows a state with two modems running at
    // once.
    c.Fdv->Tel.ModemRunning = true;
    c.Arq->Tel.ModemRunning = true;
    c.Arq->Tel.EngineShortName = QStringLiteral("OFDM");
    c.Cw->Tel.DecoderActive = true;
    // The pill below shows 400 Hz for this 350, so it does not print the raw pitch.
    c.Cw->Tel.DetectedPitchHz = 350;
    // The event carries only a flag; the pitch in the pill has to come from Telemetry(), so the
    // telemetry must be set before the event is raised.
    c.Cw->Events.OnDecoderActiveChanged(true);
    // The owner hears of the decoder only after both modems have stopped.
    EXPECT_EQ(c.Calls.Log, (QStringList{"fdv StopModemOnly", "arq StopModemOnly", "event decoder 1"}));
    EXPECT_EQ(c.Pill(), "CW RX DECODE  |  400 Hz");
    c.Calls.Log.clear();
    c.Cw->Tel.DecoderActive = false;
    c.Cw->Events.OnDecoderActiveChanged(false);
    EXPECT_EQ(c.Calls.Log, QStringList{"event decoder 0"}) << "stopping the decoder stops nothing";
    EXPECT_EQ(c.Pill(), "IDLE  |  MODES OFF");
}

TEST(ModesConsole, FreeDvAndArqStartsStopTheOthers)
{
    TConsole c;
    c.Cw->Tel.DecoderActive = true;
    c.Arq->Tel.ModemRunning = false;
    c.Fdv->Events.OnRequestStopOtherModes();
    EXPECT_EQ(c.Calls.Log, (QStringList{"cw ShutdownModem", "event decoder 0"})) << "ARQ is not running";
    c.Calls.Log.clear();
    c.Fdv->Tel.ModemRunning = true;
    c.Fdv->Tel.ModeName = QStringLiteral("700D");
    // One event does two things: the pill is refreshed from the telemetry set above, and the lock
    // is passed on with its policy.
    c.Fdv->Events.OnRigLockStateChanged(true, fdvRigLockSsb);
    EXPECT_EQ(c.Pill(), "FDV RX  |  700D");
    EXPECT_EQ(c.Calls.Log, QStringList{QStringLiteral("event fdv lock 1 %1").arg(int(fdvRigLockSsb))});
    c.Calls.Log.clear();
    // A CW keyer sending with the decoder off is left alone.
    c.Cw->Tel.Transmitting = true;
    // ShutdownModem cleared DecoderActive earlier in this test and FreeDV has been marked as
    // running, so FreeDV is the only mode to stop.
    c.Arq->Events.OnRequestStopOtherModes();
    EXPECT_EQ(c.Calls.Log, QStringList{"fdv StopModemOnly"});
    // QSY and log requests are forwarded unchanged.
    double qsy = 0;
    QString qsyMode;
    c.Form->OnRequestQsy = [&](double AFreq, const QString& AMode) {
        qsy = AFreq;
        qsyMode = AMode;
    };
    c.Arq->Events.OnRequestQsy(7047.5, QStringLiteral("PKTUSB"));
    EXPECT_EQ(qsy, 7047.5);
    EXPECT_EQ(qsyMode, "PKTUSB");
    TContactRecord contact;
    EXPECT_EQ(c.Cw->Events.OnLogQso(contact), 0) << "unassigned: not logged";
    // Assigned long after the controllers received their events and still reached, so the form
    // looks its handler up at call time.
    c.Form->OnLogQso = [](TContactRecord& AContact) {
        AContact.Notes = QStringLiteral("seen");
        return std::int64_t(41);
    };
    // The handler's return value comes back to the controller, and its change to Notes shows in
    // the caller's record, so the record travels by reference all the way.
    EXPECT_EQ(c.Fdv->Events.OnLogQso(contact), 41);
    EXPECT_EQ(contact.Notes, "seen");
}

TEST(ModesConsole, EveryWayOfHidingDisablesAllModesFirst)
{
    TConsole c;
    const std::vector<std::pair<const char*, std::function<void(TConsole&)>>> ways = {
        {"close box", [](TConsole& C) { C.Form->close(); }},
        {"Close button", [](TConsole& C) { QTest::mouseClick(C.Form->findChild<QPushButton*>("btnModesClose"), Qt::LeftButton); }},
        {"hide", [](TConsole& C) { C.Form->hide(); }},
        {"CloseWindow", [](TConsole& C) { C.Form->CloseWindow(); }},
        {"Ctrl+Alt+M", [](TConsole& C) { QTest::keyClick(C.Form.get(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier); }},
        {"Esc",
         [](TConsole& C) {
             // Focus must be outside a text field, where Escape would not close the window.
             C.Form->findChild<QTabWidget*>("tabModesSub")->setFocus();
             QTest::keyClick(C.Form.get(), Qt::Key_Escape);
         }},
        {"toggle", [](TConsole& C) { C.Form->ToggleWindow(); }},
    };
    // One console serves all the ways, so each hide must leave a window that can be opened again.
    // The toggle hides only because Show has just made the window visible.
    for (const auto& [name, hide] : ways) {
        c.Show();
        c.Fdv->Tel.ModemRunning = true;
        // StopModemOnly would leave this flag set, so the check after hiding proves a full
        // shutdown.
        c.Fdv->Tel.Transmitting = true;
        hide(c);
        EXPECT_FALSE(c.Form->isVisible()) << name;
        ASSERT_GE(c.Calls.Log.size(), KDisableAll.size()) << name;
        // Only the first six entries are compared; further entries may follow them, but none may
        // come before or between.
        EXPECT_EQ(c.Calls.Log.mid(0, KDisableAll.size()), KDisableAll) << name;
        EXPECT_FALSE(c.Fdv->Tel.Transmitting) << name;
        EXPECT_EQ(c.Pill(), "IDLE  |  MODES OFF") << name;
    }
}

TEST(ModesConsole, EscapeInATextFieldOrTakenByATabLeavesTheWindowOpen)
{
    TConsole c;
    c.Show();
    c.Cw->Edit->setFocus();
    QTest::keyClick(c.Cw->Edit, Qt::Key_Escape);
    EXPECT_TRUE(c.Form->isVisible());
    EXPECT_TRUE(c.Calls.Log.isEmpty());
    c.Cw->TakeEscape = true;
    // Moving the focus off the edit field leaves TakeEscape as the only reason for the window to
    // stay open.
    c.Form->findChild<QTabWidget*>("tabModesSub")->setFocus();
    QTest::keyClick(c.Form.get(), Qt::Key_Escape);
    EXPECT_TRUE(c.Form->isVisible());
    c.Cw->TakeEscape = false;
    // Same key and same focus, but now the tab declines it, so the window closes.
    QTest::keyClick(c.Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(c.Form->isVisible());
}

TEST(ModesConsole, HelpByButtonAndF1)
{
    TConsole c;
    c.Show();
    QStringList senders;
    c.Form->OnRequestHelp = [&](QObject* ASender) { senders << ASender->objectName(); };
    QTest::mouseClick(c.Form->findChild<QPushButton*>("btnModesHelp"), Qt::LeftButton);
    QTest::keyClick(c.Form.get(), Qt::Key_F1);
    // The button passes itself as sender, while F1 passes the form.
    EXPECT_EQ(senders, (QStringList{"btnModesHelp", "ModesForm"}));
    EXPECT_TRUE(c.Form->isVisible());
}

TEST(ModesConsole, AttachRecreatesInOrderAndDestructionDisablesFirst)
{
    TConsole c;
    c.Form->AttachDependencies(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Teardown runs in reverse order of creation, each controller being shut down right before it
    // is freed, and the form sends no events here. The new ones are then made in the order CW,
    // FreeDV, ARQ.
    EXPECT_EQ(c.Calls.Log, (QStringList{"arq ShutdownMode", "arq free", "fdv ShutdownMode", "fdv free",
                                        "cw ShutdownModem", "cw free", "cw create", "fdv create", "arq create"}));
    c.Calls.Log.clear();
    // Here all three modes are disabled and the events sent before the first controller is freed:
    // six entries, then three frees. The handlers are therefore still called during destruction.
    c.Form.reset();
    QStringList expected = KDisableAll;
    expected << "arq free" << "fdv free" << "cw free";
    EXPECT_EQ(c.Calls.Log, expected);
}

TEST(ModesConsole, RigStateReachesTheTabs)
{
    TConsole c;
    Model::RigControl::TRigSnapshot snap = Model::RigControl::TRigSnapshot::CreateDefault();
    snap.State = Model::RigControl::rcsConnected;
    // The snapshot is in Hz and the tabs get kHz: 7030000 becomes 7030, which gives the band 40m.
    // The 5.2 W below reaches them as the text 5.
    snap.FreqAHz = 7030000;
    snap.ModeA = QStringLiteral("CW");
    snap.RfPowerWatts = 5.2;
    c.Form->UpdateRigSnapshot(snap);
    EXPECT_TRUE(c.Cw->Rig.Connected);
    EXPECT_EQ(c.Cw->Rig.FreqKHz, 7030);
    EXPECT_EQ(c.Cw->Rig.Band, "40m");
    EXPECT_EQ(c.Cw->Rig.Mode, "CW");
    EXPECT_EQ(c.Cw->Rig.PowerWatts, "5");
    // A zero frequency and empty or blank texts do not overwrite the last known 7030 and CW, but
    // the power is cleared.
    c.Form->UpdateRigTelemetry(false, 0, QString(), QStringLiteral("  "), QString());
    EXPECT_FALSE(c.Cw->Rig.Connected);
    EXPECT_EQ(c.Cw->Rig.FreqKHz, 7030);
    EXPECT_EQ(c.Cw->Rig.Mode, "CW");
    EXPECT_TRUE(c.Cw->Rig.PowerWatts.isEmpty());
    c.Form->RefreshFromConfig();
    c.Form->ReloadConversations();
    EXPECT_EQ(c.Calls.Log, (QStringList{"cw RefreshFromConfig", "fdv RefreshFromConfig", "arq RefreshFromConfig",
                                        "cw ReloadConversations"}));

    // The same state again, as every poll of an idle radio brings it, is not
    // passed on; a change is.
    const int updates = c.Cw->RigUpdates;
    for (int i = 0; i < 3; ++i)
        c.Form->UpdateRigTelemetry(false, 0, QString(), QStringLiteral("  "), QString());
    EXPECT_EQ(c.Cw->RigUpdates, updates);
    // Only the power differs from the last call, so it takes part in the comparison that decides
    // whether an update is passed on.
    c.Form->UpdateRigTelemetry(false, 0, QString(), QStringLiteral("  "), QStringLiteral("10"));
    EXPECT_EQ(c.Cw->RigUpdates, updates + 1);
    EXPECT_EQ(c.Cw->Rig.PowerWatts, "10");
}

} // namespace
