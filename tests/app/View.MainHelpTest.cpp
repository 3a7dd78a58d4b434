// Context help end to end: F1 or "?" in each window of the program goes through
// the main window's help request, the hover-hint hit test at the pointer (or the
// focus), the help service and the help window; the help follows the main tab;
// every control the help book lists for a window that exists is a widget of it.
#include "View.Main.h"

#include "Model.Help.h"
#include "Model.MainMenu.h"
#include "Service.Backup.h"
#include "Service.Help.h"
#include "Storage.BandActivity.h"
#include "Support.AppDataDir.h"
#include "Support.FakeDesktop.h"
#include "View.BackupRestore.h"
#include "View.Config.h"
#include "View.ControlHints.h"
#include "View.Help.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace Model::MainMenu;

namespace {

// One hidden main window on its own data directory, with the pointer and the desktop replaced by
// fields a test controls. Data, Desktop and Cursor stand before Form because members are built in
// declaration order and destroyed in reverse: the form keeps the address of Desktop, and its
// pointer callback reads Cursor through the captured this, so they have to outlive it.
struct THelpShell
{
    Support::TAppDataDir Data;
    Support::TFakeDesktop Desktop;
    // Global screen coordinates. The start value lies far off every window, so the hit test finds
    // no control until a test moves the pointer by assigning this field.
    QPoint Cursor{-5000, -5000};
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<Service::Backup::TBackupRestoreService> BackupService;
    std::unique_ptr<View::BackupRestore::TBackupRestoreForm> Backup;

    THelpShell()
    {
        TMainFormOptions o;
        o.Arguments = {"-nosplash"};
        o.Desktop = &Desktop;
        // The lambda reads the field at each call, so a later assignment to Cursor takes effect
        // without rebuilding the form.
        o.CursorPos = [this] { return Cursor; };
        o.OpenUrl = [](const QUrl&) {};
        o.ShowMessage = [](const QString&, bool) {};
        Form = std::make_unique<TMainForm>(std::move(o));
        // The backup window is not in the main window yet: its help request is
        // bound as the main window binds the others.
        BackupService = std::make_unique<Service::Backup::TBackupRestoreService>();
        Backup = std::make_unique<View::BackupRestore::TBackupRestoreForm>();
        // The backup window receives plain pointers to the service and to the main form's settings
        // store, and its help callback below reaches Form through this. All of them have to exist
        // before this call and stay alive as long as the window.
        Backup->AttachDependencies(BackupService.get(), Form->SettingsStorage());
        Backup->OnRequestHelp = [this](QObject* ASender) { Form->Help().HandleRequestHelp(ASender); };
        Form->Help().HintManager()->RegisterForm(Backup.get());
    }
    ~THelpShell()
    {
        // The window goes before the service and the form it points into. Spelling out the order
        // keeps it right even if the fields above are rearranged.
        Backup.reset();
        BackupService.reset();
        Form.reset();
    }
    View::Help::THelpForm* Help() const
    {
        // The cast gives null when no window is bound to twHelp or when it is of another class, so
        // the tests assert the result before using it.
        return qobject_cast<View::Help::THelpForm*>(Form->ToolWindows().Binding(twHelp).Window.data());
    }
    QWidget* Window(const char* AName) const
    {
        // Three names are answered directly; any other name is compared with the name of each tool
        // window id. The result is null for an unknown name and also for a known id whose binding
        // holds no window.
        const QString name = QLatin1String(AName);
        if (name == u"MainForm")
            return Form.get();
        if (name == u"BackupRestoreForm")
            return Backup.get();
        if (name == u"ConfigForm")
            return Form->Help().ConfigForm();
        for (int i = 0; i < twCount; ++i)
            if (name == QLatin1String(ToolWindowName(TToolWindow(i))))
                return Form->ToolWindows().Binding(TToolWindow(i)).Window;
        return nullptr;
    }
};

// A copy of what the help window shows at one moment. It is needed because a modal help has to be
// closed before the request returns, which is earlier than the checks run. Modal left at false
// also means that no modal help was caught.
struct TSeen
{
    QString Topic, Signature, Name, Label, Desc;
    bool Modal = false;
};

TSeen Read(View::Help::THelpForm* AHelp)
{
    // The values fill TSeen by position. Five of the six are strings, so swapping two of them, or
    // reordering the fields of TSeen, would still compile and compare the wrong texts.
    return {AHelp->CurrentTopic().TopicId, AHelp->LastTrackedSignature(), AHelp->SpotlightControlName(),
            AHelp->SpotlightLabel(), AHelp->SpotlightDescription(), AHelp->IsShownModally()};
}

// One help request and what it has to show. An empty string and a null pointer differ in the
// spotlight columns: "" demands an empty text, while nullptr leaves the text unchecked.
struct TRow
{
    const char* Window;
    const char* TabControl; // "" for none
    int Tab;
    const char* Control;    // under the pointer; "" for none
    const char* Ask;        // "F1", or the name of the "?" button to click
    const char* Topic;
    // The class name of the asking window, a bar, and a part for the place inside it: the main
    // window gives main_0 on its first tab and main_1 on its second, and many windows without tabs
    // give root.
    const char* Signature;
    const char* SpotName;
    const char* SpotLabel;  // nullptr: not checked
    const char* SpotDesc;   // nullptr: not checked
};

TEST(MainHelp, F1AndQuestionMarkInEveryWindowOpenTheirTopicWithTheControlSpotlighted)
{
    // The control under the pointer can outweigh the tab. On the first main tab btnRigConnect
    // leads to rig.connection and cmbTheme to overview.welcome, while a request with no control
    // there gives rig.vfo; the signature is TMainForm|main_0 in all three cases.
    const TRow rows[] = {
        {"MainForm", "tabMainTools", 0, "btnRigConnect", "F1", "rig.connection", "TMainForm|main_0", "btnRigConnect",
         "Connect / Disconnect", "Opens or closes the CAT link to the transceiver."},
        {"MainForm", "tabMainTools", 0, "cmbTheme", "F1", "overview.welcome", "TMainForm|main_0", "cmbTheme",
         "Theme Selector", "Switches between the light, dark and desktop-following theme."},
        {"MainForm", "tabMainTools", 0, "btnVfoSaveMem", "F1", "tool.memories", "TMainForm|main_0", "btnVfoSaveMem",
         nullptr, nullptr},
        {"MainForm", "tabMainTools", 0, "btnRigSplit", "F1", "rig.tuning_modes", "TMainForm|main_0", "btnRigSplit",
         "SPL", "Switches split operation on or off."},
        {"MainForm", "tabMainTools", 0, "", "btnBannerHelp", "rig.vfo", "TMainForm|main_0", "", "", ""},
        {"MainForm", "tabMainTools", 1, "edtLogSearch", "F1", "log.contacts", "TMainForm|main_1", "edtLogSearch",
         "Log Search", "Narrows the logbook to contacts containing the text."},
        {"MainForm", "tabMainTools", 1, "", "btnBannerHelp", "log.contacts", "TMainForm|main_1", "", "", ""},
        {"ConfigForm", "tabConfigPages", 3, "btnSvcTest", "F1", "config.services", "TConfigForm|cfg_3", "btnSvcTest",
         "Test Connection", "Tries the service's login with the entered account."},
        {"ConfigForm", "tabConfigPages", 4, "", "btnCfgHelp", "config.defaults", "TConfigForm|cfg_4", "", "", ""},
        {"RigMemoryForm", "", 0, "btnMemTune", "F1", "tool.memories", "TRigMemoryForm|root", "btnMemTune", "Tune Rig",
         "Sends the selected preset to the rig."},
        {"RigMemoryForm", "", 0, "", "btnMemHelp", "tool.memories", "TRigMemoryForm|root", "", "", ""},
        {"RigTelemetryForm", "", 0, "btnTelSendCat", "F1", "tool.telemetry", "TRigTelemetryForm|root", "btnTelSendCat",
         "Send CAT", "Sends the custom command and shows the rig's reply."},
        {"RigTelemetryForm", "", 0, "", "btnTelHelp", "tool.telemetry", "TRigTelemetryForm|root", "", "", ""},
        {"RigctldServerForm", "", 0, "btnRctKickClients", "F1", "server.rigctld", "TRigctldServerForm|root",
         "btnRctKickClients", "Drop Clients", "Disconnects every connected client."},
        {"RemoteLogServerForm", "", 0, "btnRlgToggleActive", "F1", "server.remotelog", "TRemoteLogServerForm|root",
         "btnRlgToggleActive", "Set Active (Start)", "Starts or stops the remote log server."},
        {"AboutForm", "", 0, "btnAboutClose", "F1", "overview.shortcuts", "TAboutForm|root", "btnAboutClose", nullptr,
         nullptr},
        {"RigIniEditorForm", "", 0, "btnRieCheckSyntax", "F1", "tool.riginieditor", "TRigIniEditorForm|root",
         "btnRieCheckSyntax", "Check Syntax", "Checks the text with the CAT engine's parser."},
        {"RigIniEditorForm", "", 0, "", "btnRieHelp", "tool.riginieditor", "TRigIniEditorForm|root", "", "", ""},
        {"BackupRestoreForm", "", 0, "btnBkpCreateNow", "F1", "tool.backuprestore", "TBackupRestoreForm|root",
         "btnBkpCreateNow", "Create Backup Now", "Makes a backup archive now."},
        {"CallsignLookupForm", "tabDetails", 0, "btnForceRefresh", "F1", "callsign.lookup",
         "TCallsignLookupForm|lookup_0", "btnForceRefresh", "Force Refresh",
         "Looks the callsign up online even when the cache holds it."},
        {"CallsignLookupForm", "tabDetails", 2, "", "F1", "callsign.cache", "TCallsignLookupForm|lookup_2", "", "", ""},
        {"BandActivityForm", "", 0, "btnBaColumns", "F1", "band.activity", "TBandActivityForm|band_activity",
         "btnBaColumns", "Columns (Hide / Order)", "Chooses which columns the spot grid shows."},
        {"ModesForm", "tabModesSub", 0, "", "btnModesHelp", "modes.cw_decoder", "TModesForm|modes_cw", "", "", ""},
        {"ModesForm", "tabModesSub", 0, "memoCwTranscript", "F1", "modes.cw_decoder", "TModesForm|modes_cw",
         "memoCwTranscript", nullptr, nullptr},
        {"QuillAudioForm", "", 0, "btnQabStartStop", "F1", "tool.quillaudio", "TQuillAudioForm|root", "btnQabStartStop",
         "Start Audio Bridge", "Starts or stops the audio bridge."},
    };
    THelpShell shell;
    shell.Form->show();
    View::Help::THelpForm* help = shell.Help();
    ASSERT_TRUE(help);
    // The topic must come from the request alone, not from the tracking timer.
    help->findChild<QCheckBox*>("chkHlpTrackActive")->setChecked(false);
    for (const TRow& r : rows) {
        SCOPED_TRACE(std::string(r.Window) + " tab " + std::to_string(r.Tab) + " " + r.Control + " " + r.Ask);
        QWidget* window = shell.Window(r.Window);
        ASSERT_TRUE(window);
        window->show();
        window->raise();
        if (*r.TabControl) {
            auto* tabs = window->findChild<QTabWidget*>(QLatin1String(r.TabControl));
            ASSERT_TRUE(tabs);
            // The page has to be current before the control is looked at, since a widget on a
            // hidden page reports isVisible() as false and would fail the check below.
            tabs->setCurrentIndex(r.Tab);
        }
        // Pending show and layout events are handled first, so that the control's rectangle is
        // final when its centre is mapped to the screen.
        QApplication::processEvents();
        // Drops the position left by the previous row, which a row without a control would
        // otherwise inherit.
        shell.Cursor = QPoint(-5000, -5000);
        if (*r.Control) {
            QWidget* c = window->findChild<QWidget*>(QLatin1String(r.Control));
            ASSERT_TRUE(c && c->isVisible()) << r.Control;
            shell.Cursor = c->mapToGlobal(c->rect().center());
        } else if (window->focusWidget()) {
            // With the pointer off every window the request can still fall back on the focused
            // widget. Clearing the focus leaves nothing to spotlight, as the rows with an empty
            // control name expect.
            window->focusWidget()->clearFocus();
        }
        // A modal asker gets a modal help: read it while it is open, then close it.
        TSeen modal;
        // A modal help runs its own event loop inside the key press or click below, so the test
        // gets no turn until it closes. This timer fires within that loop, takes the snapshot and
        // closes the window; without it a ConfigForm row would never return. For a help that is
        // not modal the handler does nothing.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (help->isVisible() && help->IsShownModally()) {
                modal = Read(help);
                // Ends the nested loop, which lets the key press or click that opened the help
                // return.
                help->reject();
            }
        });
        poll.start();
        if (QString::fromLatin1(r.Ask) == u"F1") {
            QTest::keyClick(window, Qt::Key_F1);
        } else {
            auto* b = window->findChild<QPushButton*>(QLatin1String(r.Ask));
            ASSERT_TRUE(b) << r.Ask;
            // click() does not move the faked pointer, so the "?" button itself does not become
            // the spotlighted control.
            b->click();
        }
        poll.stop();
        // A snapshot taken in the modal loop wins, because that help is closed by now. Otherwise
        // the help is still open and is read here.
        const TSeen seen = modal.Modal ? modal : Read(help);
        EXPECT_EQ(seen.Topic, QLatin1String(r.Topic));
        EXPECT_EQ(seen.Signature, QLatin1String(r.Signature));
        EXPECT_EQ(seen.Name, QLatin1String(r.SpotName));
        if (r.SpotLabel) {
            EXPECT_EQ(seen.Label, QString::fromUtf8(r.SpotLabel));
        }
        if (r.SpotDesc) {
            EXPECT_EQ(seen.Desc, QString::fromUtf8(r.SpotDesc));
        }
        // Checked in both directions: the ConfigForm rows must have been modal, and the rows of
        // the other windows must not.
        EXPECT_EQ(seen.Modal, QLatin1String(r.Window) == u"ConfigForm") << "the configuration window is modal";
        // This also covers rows whose expected description is nullptr: for btnVfoSaveMem the
        // wording is left open, but some description has to be there.
        if (*r.SpotName) {
            EXPECT_FALSE(seen.Desc.isEmpty());
            // The spotlight and the status line name the control as the operator reads it.
            for (const char* shown : {"lblHlpSpotlightHdr", "lblHlpSpotlightBody", "lblHlpFooterStatus"}) {
                auto* label = help->findChild<QLabel*>(QLatin1String(shown));
                ASSERT_TRUE(label) << shown;
                EXPECT_FALSE(label->text().contains(QLatin1String(r.SpotName), Qt::CaseInsensitive))
                    << shown << ": " << label->text().toStdString();
            }
        }
        // The next row starts with the help closed, so the visibility its timer sees comes from
        // its own request.
        help->hide();
        if (window != shell.Form.get())
            window->hide();
    }
}

TEST(MainHelp, TheHelpWindowIsBoundAndFollowsTheMainTab)
{
    THelpShell shell;
    View::Help::THelpForm* help = shell.Help();
    ASSERT_TRUE(help);
    // The window already exists and holds a topic while hidden; it is made with the main form and
    // not at the first request.
    EXPECT_FALSE(help->isVisible());
    EXPECT_EQ(help->CurrentTopic().TopicId, "overview.welcome");
    EXPECT_EQ(help->parentWidget(), shell.Form.get());
    shell.Form->show();
    auto* tabs = shell.Form->findChild<QTabWidget*>("tabMainTools");
    tabs->setCurrentIndex(0);

    // The menu entry is alive and opens the help for the main window.
    QTest::mouseClick(shell.Form->findChild<QPushButton*>("btnHamburgerMenu"), Qt::LeftButton);
    // The button's name is taken from the menu table, so renaming the entry there needs no change
    // here.
    auto* entry = shell.Form->findChild<QPushButton*>(MenuEntryInfo(meHelp).Name);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    // In a Qt button text a doubled ampersand shows as a single one; one alone would mark a
    // shortcut letter.
    EXPECT_EQ(entry->text(), "   Context Help && Guide (F1)...");
    entry->click();
    ASSERT_TRUE(help->isVisible());
    EXPECT_EQ(help->CurrentTopic().TopicId, "rig.vfo");
    EXPECT_TRUE(help->SpotlightControlName().isEmpty()) << "the menu's help entry is no spotlight";
    EXPECT_TRUE(help->IsTracking());

    // Switching the main tab shows its topic at once, as a new visit.
    QApplication::setActiveWindow(shell.Form.get());
    // Counted just before the switch, so that the comparison below sees the entry added by this
    // one tab change and nothing earlier.
    const qsizetype visits = help->HelpService()->History().size();
    tabs->setCurrentIndex(1);
    // No events are processed after the switch, so the topic has to change inside setCurrentIndex
    // itself and not through the tracking timer.
    EXPECT_EQ(help->CurrentTopic().TopicId, "log.contacts");
    EXPECT_EQ(help->HelpService()->History().size(), visits + 1);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(help->CurrentTopic().TopicId, "rig.vfo");

    // A theme change reaches the help window.
    shell.Form->findChild<QComboBox*>("cmbTheme")->setCurrentIndex(1);
    QApplication::processEvents();
    // Compared with the main window instead of a fixed value, so the check does not depend on
    // which theme the second entry selects.
    EXPECT_EQ(help->IsDark(), shell.Form->IsDark());

    // Its flag is stored in the settings store.
    help->findChild<QCheckBox*>("chkHlpTrackActive")->click();
    // Tracking was on above, so one click turns it off. The "0" has to be in the store right after
    // the click, with no window closed in between.
    EXPECT_EQ(shell.Form->SettingsStorage()->LoadSetting("help_track_active"), "0");
}

// Control names of windows whose issues have not landed yet; each issue empties
// its part of the list.
const std::set<QString> KNotBuiltYet = {};

// Walks the help book and sorts each listed control name into found or missing, then compares both
// sets with the waiting list. A name listed under two topics and present for only one of them
// lands in both sets and therefore still fails.
TEST(MainHelp, EveryCatalogueControlOfAnExistingWindowIsOneOfItsWidgets)
{
    THelpShell shell;
    // The window of each topic area; the main window's own controls count for all.
    const std::pair<const char*, const char*> areas[] = {
        {"overview.", "MainForm"},          {"rig.", "MainForm"},
        {"log.", "MainForm"},               {"callsign.", "CallsignLookupForm"},
        {"band.", "BandActivityForm"},      {"tool.telemetry", "RigTelemetryForm"},
        {"tool.memories", "RigMemoryForm"}, {"tool.selfspot", "SelfSpotForm"},
        {"tool.audiorec", "AudioRecorderForm"}, {"tool.quillaudio", "QuillAudioForm"},
        {"tool.riginieditor", "RigIniEditorForm"}, {"tool.backuprestore", "BackupRestoreForm"},
        {"server.rigctld", "RigctldServerForm"}, {"server.remotelog", "RemoteLogServerForm"},
        {"config.", "ConfigForm"},          {"modes.", "ModesForm"},
    };
    std::set<QString> missing;
    std::set<QString> found;
    for (const Model::Help::THelpTopic& t : Model::Help::BuildHelpTopics()) {
        QWidget* window = nullptr;
        // The first matching prefix decides, and the loop stops there. A topic that matches none
        // keeps a null window, and its controls are then looked for in the main window alone.
        for (const auto& [prefix, name] : areas)
            if (t.TopicId.startsWith(QLatin1String(prefix))) {
                window = shell.Window(name);
                break;
            }
        for (const auto& c : t.Controls) {
            // The search is recursive and accepts any QObject, so a control may sit at any depth.
            // A null window counts as not found.
            const bool inWindow = window && window->findChild<QObject*>(c.ControlName);
            const bool inMain = shell.Form->findChild<QObject*>(c.ControlName) != nullptr;
            if (inWindow || inMain)
                found.insert(c.ControlName);
            else
                missing.insert(c.ControlName);
        }
    }
    std::set<QString> unexpected;
    for (const QString& n : missing)
        if (!KNotBuiltYet.count(n))
            unexpected.insert(n);
    // Copied from a sorted set, so the names in the failure message come without repeats and in
    // the same order on each run.
    QStringList u(unexpected.begin(), unexpected.end());
    EXPECT_TRUE(u.isEmpty()) << "listed but not built: " << u.join(' ').toStdString();
    // The opposite check: a name still on the waiting list although its control exists fails too,
    // which keeps the list from going stale. With the list empty this loop adds nothing.
    QStringList built;
    for (const QString& n : KNotBuiltYet)
        if (found.count(n))
            built << n;
    EXPECT_TRUE(built.isEmpty()) << "built now, drop from the waiting list: " << built.join(' ').toStdString();
}

} // namespace
