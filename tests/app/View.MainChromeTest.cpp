/*
 * Drives the real main window through clicks, keys and timer ticks and checks what surrounds its
 * tools: menu, shortcuts, themes, start-up work, configuration banner, help requests, rig
 * definition import and added tabs. A TChromeShell builds the window and hands it callbacks that
 * turn messages, opened links, trace lines, the chosen file and the pointer position into plain
 * fields. Work the window queues takes effect when the event loop runs, so tests pump it before
 * checking the result. A TModalCloser must exist before a modal window opens, since that window
 * holds its caller until it is closed.
 */
#include "View.Main.h"

#include "App.Paths.h"
#include "Model.MainMenu.h"
#include "View.ControlHints.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Support.AppDataDir.h"
#include "Support.FakeDesktop.h"
#include "Support.Pump.h"
#include "Support.TreePaths.h"
#include "View.About.h"
#include "View.Config.h"
#include "View.RigControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace Model::MainMenu;
using Support::PumpUntil;

namespace {

// Rejects every modal window that opens while it lives and records its name.
class TModalCloser
{
public:
    // Polls every 5 ms. The timer also fires inside the nested event loop of a modal dialog, which
    // is what lets the code that opened the dialog return to the test.
    TModalCloser()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // No modal window is the normal case and the tick then does nothing. The name is taken
            // before closing, because closing may destroy the window.
            if (QWidget* m = QApplication::activeModalWidget()) {
                Seen << m->objectName();
                // A dialog gets reject() so that its caller sees a cancelled result; a modal
                // window that is no dialog has no such result and is simply closed.
                if (auto* d = qobject_cast<QDialog*>(m))
                    d->reject();
                else
                    m->close();
            }
        });
        FTimer.start();
    }
    // One name per tick that found a modal window, in order. Comparing it with a one-item list
    // therefore also shows that no second window opened.
    QStringList Seen;

private:
    // Declared after Seen, so it is destroyed first and its callback cannot write to a list that
    // is gone.
    QTimer FTimer;
};

// A main window with stand-ins for every tool window that does not exist yet,
// each counting how often it is restyled.
struct TChromeShell
{
    // Declared before Form, so the data directory is there before the window is built and remains
    // until after the window is destroyed.
    Support::TAppDataDir Data;
    // The window gets a plain pointer to this object, so it has to outlive Form. Setting Dark
    // later is how a test turns the desktop dark.
    Support::TFakeDesktop Desktop;
    QStringList Trace;
    QStringList Messages;
    QList<QUrl> Urls;
    QString PickedFile;
    // Far outside the window by default, so a help request finds no control under the pointer
    // until a test moves it.
    QPoint Cursor{-5000, -5000};
    std::unique_ptr<TMainForm> Form;
    std::map<TToolWindow, std::unique_ptr<QWidget>> StandIns;
    std::map<TToolWindow, int> Restyles;

    // A null AStoredTheme leaves the theme setting unwritten; otherwise it is stored as
    // "theme_mode" before the window exists, so the window starts in that theme. The default
    // arguments switch the splash off, which lets closing finish at once.
    explicit TChromeShell(QStringList AArgs = {"-nosplash"}, const char* AStoredTheme = nullptr)
    {
        if (AStoredTheme) {
            Storage::TBandActivityStorage settings;
            settings.SaveSetting("theme_mode", AStoredTheme);
        }
        TMainFormOptions o;
        o.Arguments = AArgs;
        o.Desktop = &Desktop;
        // These callbacks capture this, so the shell must stay at its address for as long as the
        // window can call them. The unique_ptr members already prevent copying.
        o.OnTrace = [this](const QString& s) { Trace << s; };
        o.OpenUrl = [this](const QUrl& u) { Urls << u; };
        // The prefix keeps the error flag and the text in one string: an error "x" is recorded as
        // "E:x", a plain message as "I:x".
        o.ShowMessage = [this](const QString& t, bool e) { Messages << (e ? "E:" : "I:") + t; };
        o.PickRigIniFile = [this](QWidget*) { return PickedFile; };
        o.CursorPos = [this] { return Cursor; };
        Form = std::make_unique<TMainForm>(std::move(o));
    }
    ~TChromeShell()
    {
        Form.reset();
        StandIns.clear();
    }

    // Fills only the ids that have no window, so real tool windows keep their own bindings and
    // StandIns holds just the added ones. A second call adds nothing, because by then each id has
    // a window.
    void AddStandIns()
    {
        for (int i = 0; i < twCount; ++i) {
            const auto id = TToolWindow(i);
            if (Form->ToolWindows().Binding(id).Window)
                continue;
            auto w = std::make_unique<QWidget>();
            w->setObjectName(ToolWindowName(id));
            TToolWindowBinding b;
            b.Window = w.get();
            // Counts calls and ignores the dark flag; whether the right theme was chosen is
            // checked on the main window and the real tool windows.
            b.ApplyTheme = [this, id](bool) { ++Restyles[id]; };
            Form->ToolWindows().Register(id, b);
            // Moving the unique_ptr hands over ownership but leaves the widget where it is, so the
            // pointer registered above remains valid.
            StandIns[id] = std::move(w);
        }
    }

    // Looks through the whole object tree of the main window and gives null when the name or the
    // type does not match.
    template <typename T> T* Child(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
    QWidget* Window(TToolWindow AWindow) const { return Form->ToolWindows().Binding(AWindow).Window; }
    QPushButton* Entry(TMenuEntry AEntry) const { return Child<QPushButton>(MenuEntryInfo(AEntry).Name); }
    QWidget* Popup() const { return Child<QWidget>("popupHamburgerMenu"); }
    void OpenMenu() const { QTest::mouseClick(Child<QPushButton>("btnHamburgerMenu"), Qt::LeftButton); }
    // With AFrom taken from Trace.size() before a step, this yields just the lines that step
    // added.
    QStringList TraceFrom(qsizetype AFrom) const { return Trace.mid(AFrom); }
};

bool StartsWithThreeBlanks(const QString& AText)
{
    return AText.startsWith("   ");
}

} // namespace

// Covers the two forms of an entry's text: "(Ctrl+Shift+L)..." while its window is closed and
// "(Open) [Ctrl+Shift+L]" while it is shown. The shortcut moves from round to square brackets to
// make room for the state.
TEST(MainChrome, MenuShowsEveryEntryWithItsStateAndEntriesLightUpWithTheirWindows)
{
    TChromeShell shell;
    shell.Form->show();
    shell.OpenMenu();
    ASSERT_TRUE(shell.Popup()->isVisible());
    EXPECT_EQ(shell.Child<QLabel>("lblHamburgerTitle")->text(), "QUILLHAVEN MENU");
    for (int i = 0; i < meCount; ++i) {
        QPushButton* b = shell.Entry(TMenuEntry(i));
        // Stops here on a missing button, since the next checks dereference it.
        ASSERT_TRUE(b) << MenuEntryInfo(TMenuEntry(i)).Name;
        EXPECT_TRUE(StartsWithThreeBlanks(b->text())) << b->text().toStdString();
        // Button and layout share the index, so the enum's order and the order of
        // LayoutHamburgerMenu().Entries have to stay in step.
        EXPECT_EQ(b->geometry(), LayoutHamburgerMenu().Entries[i]);
    }
    // Every window, service and controller the entries need exists in the program,
    // so every entry works (the telemetry window and both refreshes need the rig tab
    // and the band-activity controller).
    for (int i = 0; i < meCount; ++i)
        EXPECT_TRUE(shell.Entry(TMenuEntry(i))->isEnabled()) << MenuEntryInfo(TMenuEntry(i)).Name;
    EXPECT_EQ(shell.Entry(meMemoryPresets)->text(), "   Memory Presets (Ctrl+Shift+M)...");
    EXPECT_EQ(shell.Entry(meAbout)->text(),
              QString("   About Quillhaven (%1)...").arg(App::Paths::GetAppVersionDisplay()));
    EXPECT_EQ(shell.Popup()->height(), LayoutHamburgerMenu().PanelHeight);
    const QPoint below = shell.Child<QPushButton>("btnHamburgerMenu")->mapToGlobal(QPoint(0, 34 + 4));
    EXPECT_EQ(shell.Popup()->pos(), below);

    // An entry click closes the menu first; About opens its window.
    QTest::mouseClick(shell.Entry(meAbout), Qt::LeftButton);
    EXPECT_FALSE(shell.Popup()->isVisible());
    EXPECT_TRUE(shell.Form->Help().AboutForm()->isVisible());

    // Windows that arrive later light their entries up and show their state.
    shell.AddStandIns();
    // Shown directly and not through the menu, so the entry can learn of it only by looking at the
    // window when the menu opens.
    shell.Window(twMemoryPresets)->show();
    shell.OpenMenu();
    EXPECT_TRUE(shell.Entry(meMemoryPresets)->isEnabled());
    EXPECT_EQ(shell.Entry(meMemoryPresets)->text(), "   Memory Presets (Open) [Ctrl+Shift+M]");
    EXPECT_EQ(shell.Entry(meCallsignLookup)->text(), "   Callsign Lookup (Ctrl+Shift+L)...");
    EXPECT_TRUE(shell.Entry(meCallsignLookup)->isEnabled());
    QTest::mouseClick(shell.Entry(meCallsignLookup), Qt::LeftButton);
    EXPECT_TRUE(shell.Window(twCallsignLookup)->isVisible());
    shell.OpenMenu();
    EXPECT_EQ(shell.Entry(meCallsignLookup)->text(), "   Callsign Lookup (Open) [Ctrl+Shift+L]");
    // Texts are set only when the menu opens.
    shell.Window(twCallsignLookup)->hide();
    EXPECT_EQ(shell.Entry(meCallsignLookup)->text(), "   Callsign Lookup (Open) [Ctrl+Shift+L]");

    // Exit closes the main window (here at once: no splash).
    QTest::mouseClick(shell.Entry(meExit), Qt::LeftButton);
    EXPECT_TRUE(shell.Form->ShutdownCompleted());
    EXPECT_FALSE(shell.Form->isVisible());
}

TEST(MainChrome, EveryShortcutReachesItsWindowAndToolWindowsHideAndShowAgain)
{
    TChromeShell shell;
    shell.AddStandIns();
    shell.Form->show();
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
    // One row per shortcut. The modifiers matter as much as the key: L with Ctrl+Shift is the
    // callsign lookup, while L with Ctrl+Alt is the remote log server.
    struct TCase
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        TToolWindow Window;
    } cases[] = {
        {Qt::Key_L, C | S, twCallsignLookup},  {Qt::Key_A, C | S, twBandActivity},  {Qt::Key_M, C | A, twModes},
        {Qt::Key_L, C | A, twRemoteLogServer}, {Qt::Key_A, C | A, twAudioRecorder}, {Qt::Key_E, C | A, twAudioBridge},
        {Qt::Key_M, C | S, twMemoryPresets},   {Qt::Key_R, C | S, twRigctldServer}, {Qt::Key_E, C | S, twRigIniEditor},
        {Qt::Key_B, C | S, twBackupRestore},
    };
    for (const TCase& c : cases) {
        QWidget* w = shell.Window(c.Window);
        ASSERT_TRUE(w) << ToolWindowName(c.Window);
        QTest::keyClick(shell.Form.get(), c.Key, c.Mods);
        EXPECT_TRUE(w->isVisible()) << ToolWindowName(c.Window);
        QTest::keyClick(shell.Form.get(), c.Key, c.Mods);
        EXPECT_FALSE(w->isVisible()) << ToolWindowName(c.Window);
        // Hidden, not destroyed: the same window shows again.
        QTest::keyClick(shell.Form.get(), c.Key, c.Mods);
        // Comparing the pointer shows that the second press hid the widget and did not replace it
        // with a new one.
        EXPECT_EQ(shell.Form->ToolWindows().Binding(c.Window).Window.data(), w);
        EXPECT_TRUE(w->isVisible());
        w->hide();
    }
    // Self-spot only while the rig is connected; here it is not.
    EXPECT_FALSE(shell.Form->KeyDown(Qt::Key_S, QString(), C | S));
    // KeyDown was called directly because its false result says the key was not used, which a
    // simulated key press would not report.
    EXPECT_FALSE(shell.Window(twSelfSpot)->isVisible());
    // F1 with any modifiers asks for help on the main window.
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(C), Qt::KeyboardModifiers(C | S)}) {
        const qsizetype at = shell.Trace.size();
        QTest::keyClick(shell.Form.get(), Qt::Key_F1, m);
        // Must stop the test when no help line was written, because first() on an empty list is
        // not allowed.
        ASSERT_FALSE(shell.TraceFrom(at).filter("help ").isEmpty());
        EXPECT_TRUE(shell.TraceFrom(at).filter("help ").first().startsWith("help MainForm "));
    }
}

TEST(MainChrome, ThemeSwitchesRestyleEveryWindowOnceAndFollowTheDesktop)
{
    TChromeShell shell({"-nosplash"}, "light");
    shell.AddStandIns();
    shell.Form->show();
    // Opened before counting, so it stands for a visible real window, while the configuration
    // window stays hidden and shows the postponed case.
    TAboutForm* about = shell.Form->Help().AboutForm();
    about->OpenWindow();
    // Opening may itself restyle the window, so later checks count from this value and not from
    // zero.
    const int aboutBefore = about->RestyleCount();
    auto* combo = shell.Child<QComboBox>("cmbTheme");
    ASSERT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(shell.Form->IsDark());

    // ATimes is the total expected since the start, not the number of calls in the latest step.
    const auto expectEachOnce = [&](int ATimes, const char* AWhen) {
        for (const auto& [id, w] : shell.StandIns)
            EXPECT_EQ(shell.Restyles[id], ATimes) << ToolWindowName(id) << " " << AWhen;
    };
    // Read afresh from storage at each call. The fallback "(none)" sets a missing value apart from
    // the mode names.
    const auto stored = [&] { return shell.Form->SettingsStorage()->LoadSetting("theme_mode", "(none)"); };

    const qsizetype darkFrom = shell.Trace.size();
    combo->setCurrentIndex(2); // Dark
    // Never inside the combo's event.
    expectEachOnce(0, "before the queued switch");
    EXPECT_FALSE(shell.Form->IsDark());
    QApplication::processEvents();
    EXPECT_TRUE(shell.Form->IsDark());
    expectEachOnce(1, "dark");
    // The windows that exist restyle once each, the hint manager too.
    for (const char* line : {"theme dark", "theme RigMemoryForm", "theme AboutForm", "theme ConfigForm", "theme hints"})
        EXPECT_EQ(shell.TraceFrom(darkFrom).count(line), 1) << line;
    EXPECT_EQ(about->RestyleCount(), aboutBefore + 1); // visible: at once
    EXPECT_TRUE(about->IsDark());
    EXPECT_TRUE(shell.Form->Help().ConfigForm()->IsDark());
    EXPECT_TRUE(shell.Form->Help().ConfigForm()->IsThemeDirty()); // hidden: at its next show
    EXPECT_TRUE(shell.Form->Help().HintManager()->IsDark());
    EXPECT_EQ(shell.Form->palette().color(QPalette::Window),
              Theme::Manager::ToQColor(Theme::Manager::GetThemePalette(true).WindowBackground));
    EXPECT_EQ(stored(), "dark");

    combo->setCurrentIndex(0); // Follow OS, the desktop is light
    QApplication::processEvents();
    EXPECT_FALSE(shell.Form->IsDark());
    EXPECT_EQ(shell.Form->ThemeMode(), Theme::Manager::tmSystem);
    expectEachOnce(2, "system");
    EXPECT_EQ(about->RestyleCount(), aboutBefore + 2);
    EXPECT_EQ(stored(), "system");

    // The watcher follows the desktop, and restyles nothing while it stays put.
    auto* watcher = shell.Form->findChild<QTimer*>("tmrThemeWatcher");
    ASSERT_TRUE(watcher->isActive());
    EXPECT_EQ(watcher->interval(), 3000);
    // QTimer::timeout is a private signal that outside code cannot emit, so it is invoked by name.
    // This gives one watcher tick without waiting the 3000 ms.
    QMetaObject::invokeMethod(watcher, "timeout");
    expectEachOnce(2, "desktop unchanged");
    shell.Desktop.Dark = true;
    QMetaObject::invokeMethod(watcher, "timeout");
    EXPECT_TRUE(shell.Form->IsDark());
    expectEachOnce(3, "desktop turned dark");
    EXPECT_EQ(stored(), "system"); // following the desktop stores nothing

    // Two quick picks apply only the last, once.
    combo->setCurrentIndex(2);
    // Replaces the pending dark pick before the event loop has run. The count goes from 3 to 4 and
    // not to 5, which shows that the dark pick was not applied on the way.
    combo->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(shell.Form->IsDark());
    expectEachOnce(4, "dark then light");
    EXPECT_EQ(stored(), "light");
    // In Light mode the desktop no longer matters.
    QMetaObject::invokeMethod(watcher, "timeout");
    // The desktop is still dark from the earlier step while the window is light, so a watcher that
    // ignored the mode would restyle here and make the count 5.
    expectEachOnce(4, "light mode ignores the desktop");
}

namespace {

// Text and fill colours of the named labels, edits, check boxes and buttons of both
// main tabs, each tab shown in turn as the operator would.
std::map<QString, std::pair<QRgb, QRgb>> TabColours(TChromeShell& AShell)
{
    // Keyed by object name, so a name used twice keeps the widget visited last. The second tab is
    // left current afterwards, and callers that need the first one have to select it.
    std::map<QString, std::pair<QRgb, QRgb>> out;
    auto* tabs = AShell.Child<QTabWidget>("tabMainTools");
    for (int tab = 0; tab < 2; ++tab) {
        tabs->setCurrentIndex(tab);
        // Lets the tab change finish, as the visibility test below skips controls whose tab is not
        // yet shown.
        QApplication::processEvents();
        for (QWidget* w : tabs->widget(tab)->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            // Names beginning with "qt_" belong to parts Qt creates inside its own widgets, and
            // unnamed widgets could not be matched between two windows.
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisible())
                continue;
            if (!qobject_cast<QLabel*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QCheckBox*>(w) &&
                !qobject_cast<QPushButton*>(w) && !qobject_cast<QComboBox*>(w))
                continue;
            // Styles are applied lazily; without this the palette could still be the one from
            // before the style reached the widget.
            w->ensurePolished();
            const QPalette p = w->palette();
            // Asks the widget which palette roles it draws with, so a label and a button are each
            // read by the colours they really use.
            out[name] = {p.color(w->foregroundRole()).rgba(), p.color(w->backgroundRole()).rgba()};
        }
    }
    return out;
}

} // namespace

// A switch while running leaves every control of both tabs as a start in that theme
// would: no caption keeps the old theme's colour on the new ground.
TEST(MainChrome, ALiveSwitchLooksLikeAFreshStartInThatTheme)
{
    for (const char* target : {"dark", "light"}) {
        // The maps outlive the two blocks below, while each block ends its shell before the next
        // one starts with its own data directory.
        std::map<QString, std::pair<QRgb, QRgb>> fresh, switched;
        {
            TChromeShell shell({"-nosplash"}, target);
            shell.Form->show();
            QApplication::processEvents();
            fresh = TabColours(shell);
        }
        {
            // The target is a plain C string, and comparing two of those with == would compare
            // addresses instead of text.
            const bool toDark = QByteArray(target) == "dark";
            TChromeShell shell({"-nosplash"}, toDark ? "light" : "dark");
            shell.Form->show();
            QApplication::processEvents();
            // Both tabs seen once in the old theme, then the switch on the rig tab.
            TabColours(shell);
            // The rig tab holds its refreshes while the windows restyle, and only then.
            std::optional<bool> rigHeld;
            // A copy of the real window's binding. It is changed and registered again, which
            // places the probe in the middle of the restyling.
            TToolWindowBinding probe = shell.Form->ToolWindows().Binding(twMemoryPresets);
            ASSERT_TRUE(probe.Window);
            // The original callback is captured by value before the assignment replaces it, so
            // calling restyle reaches the real window and not this lambda again. An empty callback
            // is skipped.
            probe.ApplyTheme = [&, restyle = probe.ApplyTheme](bool ADark) {
                rigHeld = shell.Form->Rig().RigControl()->Theme().IsThemeTransitioning();
                if (restyle)
                    restyle(ADark);
            };
            shell.Form->ToolWindows().Register(twMemoryPresets, probe);
            // TabColours left the second tab current, so the rig tab has to be selected again
            // before the switch.
            shell.Child<QTabWidget>("tabMainTools")->setCurrentIndex(0);
            shell.Child<QComboBox>("cmbTheme")->setCurrentIndex(toDark ? 2 : 1);
            QApplication::processEvents();
            ASSERT_EQ(shell.Form->IsDark(), toDark);
            // The value stays empty if the probe is never called, so this fails both when the rig
            // tab was not held and when the window was not restyled.
            EXPECT_EQ(rigHeld, std::optional<bool>(true));
            EXPECT_FALSE(shell.Form->Rig().RigControl()->Theme().IsThemeTransitioning());
            switched = TabColours(shell);
        }
        // Keeps the loop below from passing on an empty or nearly empty map.
        ASSERT_GT(fresh.size(), 40u);
        for (const auto& [name, colours] : fresh) {
            const auto it = switched.find(name);
            // The iterator is dereferenced next, so a control missing after the switch must end
            // the test here.
            ASSERT_NE(it, switched.end()) << name.toStdString();
            EXPECT_EQ(QColor::fromRgba(it->second.first).name(QColor::HexArgb).toStdString(),
                      QColor::fromRgba(colours.first).name(QColor::HexArgb).toStdString())
                << target << ": text of " << name.toStdString();
            EXPECT_EQ(QColor::fromRgba(it->second.second).name(QColor::HexArgb).toStdString(),
                      QColor::fromRgba(colours.second).name(QColor::HexArgb).toStdString())
                << target << ": ground of " << name.toStdString();
        }
    }
}

// The switch is still waiting in the event queue when the window is destroyed. Running the loop
// afterwards must neither touch the dead window nor store "dark".
TEST(MainChrome, AQueuedThemeSwitchDiesWithTheWindow)
{
    TChromeShell shell({"-nosplash"}, "light");
    shell.Form->show();
    shell.Child<QComboBox>("cmbTheme")->setCurrentIndex(2);
    shell.Form.reset();
    QApplication::processEvents();
    Storage::TBandActivityStorage settings;
    EXPECT_EQ(settings.LoadSetting("theme_mode", "(none)"), "light");
}

// Arguments are accepted with "-" or "/" and in capitals. The start-up steps run one after
// another: tab, modal configuration, then the callsign lookup, which is why the lookup's trace
// line is the one to wait for.
TEST(MainChrome, FirstShowSelectsTheStartTabAndOpensTheConfigurationAfterTheShow)
{
    // Has to be running before the show, or the configuration window would wait for a user.
    TModalCloser closer;
    TChromeShell shell({"-log", "/CONFIG", "-rig", "-nosplash", "-lookup", "-check-update-now", "-noupdatecheck"});
    shell.AddStandIns();
    auto* tabs = shell.Child<QTabWidget>("tabMainTools");
    // Starts on the other tab, so index 0 after the show can only come from the arguments.
    tabs->setCurrentIndex(1);
    const qsizetype at = shell.Trace.size();
    shell.Form->show();
    EXPECT_EQ(tabs->currentIndex(), 0); // "rig" wins
    // Nothing opens inside the show itself.
    EXPECT_TRUE(closer.Seen.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return shell.TraceFrom(at).contains("open CallsignLookupForm"); }));
    EXPECT_EQ(closer.Seen, QStringList{"ConfigForm"});
    const QStringList after = shell.TraceFrom(at);
    // The configuration is modal: the lookup opens once it is closed; one
    // automatic update check is made, "noupdatecheck" notwithstanding.
    EXPECT_LT(after.indexOf("config page 0"), after.indexOf("open CallsignLookupForm"));
    EXPECT_EQ(after.count("startup update check"), 1);
    QMetaObject::invokeMethod(shell.Form->findChild<QTimer*>("tmrThemeWatcher"), "timeout");
    EXPECT_EQ(shell.TraceFrom(at).count("startup update check"), 1);
}

// Ticks the watcher once while hidden and twice while shown. The hidden tick must not use up the
// check, and the second visible one must not repeat it.
TEST(MainChrome, TheStartupUpdateCheckIsMadeOnceAtTheFirstVisibleTick)
{
    TChromeShell shell;
    auto* watcher = shell.Form->findChild<QTimer*>("tmrThemeWatcher");
    QMetaObject::invokeMethod(watcher, "timeout"); // hidden: not yet
    EXPECT_EQ(shell.Trace.count("startup update check"), 0);
    shell.Form->show();
    QMetaObject::invokeMethod(watcher, "timeout");
    QMetaObject::invokeMethod(watcher, "timeout");
    EXPECT_EQ(shell.Trace.count("startup update check"), 1);
}

// Walks the banner through incomplete, dismissed, still incomplete, valid and invalid again. The
// dismissal lasts until the configuration has been valid once.
TEST(MainChrome, WarningBannerFollowsTheConfigurationAndItsDismissal)
{
    TModalCloser closer;
    TChromeShell shell;
    shell.Form->show();
    auto* banner = shell.Child<QWidget>("recStationWarnBanner");
    auto* text = shell.Child<QLabel>("lblStationWarnText");
    // isVisibleTo asks about the banner's own state relative to the window, apart from whether the
    // window itself is on screen.
    ASSERT_TRUE(banner->isVisibleTo(shell.Form.get()));
    EXPECT_EQ(shell.Child<QLabel>("lblStationWarnBadge")->text(), "CONFIG INCOMPLETE");
    EXPECT_TRUE(text->text().startsWith("Station Configuration Warning: Station Callsign is not set"))
        << text->text().toStdString();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);

    // "Open Configuration..." opens the page the validation suggests.
    Storage::TConfigStorage* store = shell.Form->ConfigStorage();
    // Taken from the validation and not written as a number, so the check holds whichever page is
    // suggested.
    const int suggested = store->ValidateStationConfiguration().SuggestedConfigPageIndex;
    QTest::mouseClick(shell.Child<QPushButton>("btnStationWarnConfigure"), Qt::LeftButton);
    EXPECT_TRUE(shell.Trace.contains(QString("config page %1").arg(suggested)));
    EXPECT_EQ(closer.Seen, QStringList{"ConfigForm"});

    QTest::mouseClick(shell.Child<QPushButton>("btnStationWarnDismiss"), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisibleTo(shell.Form.get()));
    // A still invalid configuration keeps it hidden.
    Model::Config::TOperatorProfile p = store->LoadProfile();
    p.PrimaryCallsign = "Q9XYZ";
    store->SaveProfile(p);
    // Saving writes to storage but tells the window nothing, so the test raises the notice itself.
    // The first pair of brackets fetches the signal and the second one calls it.
    emit shell.Form->Help().ConfigForm()->OnConfigurationChanged()();
    EXPECT_FALSE(banner->isVisibleTo(shell.Form.get()));
    EXPECT_EQ(shell.Form->windowTitle(),
              QString("Quillhaven v%1 - Amateur Radio Suite  [Q9XYZ]").arg(App::Paths::GetAppVersion()));

    // Valid clears the dismissal; invalid again shows it.
    p.LicenseClass = "Extra";
    store->SaveProfile(p);
    Model::Config::TTransmitLocation home;
    home.Name = "Home";
    home.GridSquare = "FN31pr";
    home.IsActive = true;
    store->SaveLocation(home);
    // Confirms that the licence class and an active location complete the configuration. Without a
    // valid state in between, the banner's return below would prove nothing.
    ASSERT_TRUE(store->ValidateStationConfiguration().IsValid);
    emit shell.Form->Help().ConfigForm()->OnConfigurationChanged()();
    EXPECT_FALSE(banner->isVisibleTo(shell.Form.get()));
    p.LicenseClass = "R&D";
    store->SaveProfile(p);
    emit shell.Form->Help().ConfigForm()->OnConfigurationChanged()();
    EXPECT_TRUE(banner->isVisibleTo(shell.Form.get()));
    EXPECT_TRUE(text->text().contains("\"R&D\"")) << text->text().toStdString(); // one "&": the label draws it as is
}

// Uses the About window alone, without a main window, so its handlers start out empty and it
// begins in the dark theme.
TEST(MainChrome, AboutButtonsAndKeys)
{
    TAboutForm about;
    int checks = 0, helps = 0;
    QStringList urls;
    auto* check = about.findChild<QPushButton*>("btnAboutCheckUpdates");
    auto* visit = about.findChild<QPushButton*>("btnAboutWebsite");
    auto* close = about.findChild<QPushButton*>("btnAboutClose");
    ASSERT_TRUE(check && visit && close);
    EXPECT_EQ(about.size(), QSize(492, 304));
    EXPECT_EQ(about.windowTitle(), QString("About Quillhaven (v%1)").arg(App::Paths::GetAppVersion()));
    EXPECT_EQ(visit->text(), "Visit quillhaven.example");
    EXPECT_TRUE(about.IsDark());

    // Without handlers nothing happens.
    about.OpenWindow();
    QTest::mouseClick(visit, Qt::LeftButton);
    EXPECT_TRUE(about.isVisible());

    about.OnOpenUrl = [&](const QString& u) { urls << u; };
    about.OnCheckUpdates = [&](QObject* s) {
        EXPECT_EQ(s, &about);
        EXPECT_FALSE(about.isVisible()); // hidden before the check starts
        ++checks;
    };
    about.OnRequestHelp = [&](QObject*) { ++helps; };
    QTest::mouseClick(visit, Qt::LeftButton);
    QTest::mouseClick(about.findChild<QLabel*>("lblAboutWebsite"), Qt::LeftButton);
    EXPECT_EQ(urls, QStringList({"https://quillhaven.example", "https://quillhaven.example"}));
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(checks, 1);

    // Each pass opens the window, asks for help, which must leave it open, then closes it with one
    // of the keys. Three passes give the three help requests counted below.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        about.OpenWindow();
        QTest::keyClick(&about, Qt::Key_F1);
        EXPECT_TRUE(about.isVisible());
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible()) << key;
    }
    EXPECT_EQ(helps, 3);
    about.OpenWindow();
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());

    // A theme change while hidden waits for the next show.
    const int before = about.RestyleCount();
    // The window was closed just above, so the new theme is only noted. The next open applies it
    // and a further open finds nothing left to do, so the count rises by one in all.
    about.ApplyTheme(false);
    EXPECT_EQ(about.RestyleCount(), before);
    about.OpenWindow();
    EXPECT_EQ(about.RestyleCount(), before + 1);
    EXPECT_FALSE(about.IsDark());
    about.OpenWindow();
    EXPECT_EQ(about.RestyleCount(), before + 1);
}

TEST(MainChrome, AboutInTheMainWindowOpensOnlyWebPagesAndChecksForUpdates)
{
    TChromeShell shell;
    shell.Form->show();
    TAboutForm* about = shell.Form->Help().AboutForm();
    EXPECT_TRUE(about->findChild<QPushButton*>("btnAboutCheckUpdates")->isEnabled());
    about->OpenWindow();
    QTest::mouseClick(about->findChild<QPushButton*>("btnAboutWebsite"), Qt::LeftButton);
    QTest::mouseClick(shell.Child<QPushButton>("btnFooterWebsite"), Qt::LeftButton);
    EXPECT_EQ(shell.Urls, QList<QUrl>({QUrl("https://quillhaven.example"), QUrl("https://quillhaven.example")}));
}

// A help line reads "help", window name, control name, with "-" where no control was found. The
// target is sought under the pointer first and then at the keyboard focus.
TEST(MainChrome, HelpRequestsFindTheWindowAndTheControl)
{
    TChromeShell shell;
    shell.Form->show();
    auto* help = shell.Child<QPushButton>("btnBannerHelp");
    const auto last = [&] { return shell.Trace.filter("help ").last(); };

    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(last(), "help MainForm btnBannerHelp");
    // F1 with the pointer over a control that has a hint: that control.
    auto* combo = shell.Child<QComboBox>("cmbTheme");
    // The callback reports screen coordinates, so the centre of the control has to be mapped from
    // its own.
    shell.Cursor = combo->mapToGlobal(combo->rect().center());
    QTest::keyClick(shell.Form.get(), Qt::Key_F1);
    EXPECT_EQ(last(), "help MainForm cmbTheme");
    // With the pointer outside the window: the focused control.
    shell.Cursor = QPoint(-5000, -5000);
    shell.Child<QPushButton>("btnStationWarnDismiss")->setFocus();
    shell.Form->Help().HandleRequestHelp(shell.Form.get());
    EXPECT_EQ(last(), "help MainForm btnStationWarnDismiss");

    // A request from a control inside a tool window is help for that window.
    TAboutForm* about = shell.Form->Help().AboutForm();
    about->OpenWindow();
    shell.Form->Help().HandleRequestHelp(about->findChild<QPushButton*>("btnAboutClose"));
    EXPECT_EQ(last(), "help AboutForm btnAboutClose");
    // F1 in the About window goes through its own request.
    QTest::keyClick(about, Qt::Key_F1);
    EXPECT_TRUE(last().startsWith("help AboutForm ")) << last().toStdString();
    // Anything else: the main window without a target.
    QObject other;
    shell.Form->Help().HandleRequestHelp(&other);
    EXPECT_EQ(last(), "help MainForm -");
}

// Starts on the second tab because a good import switches to the first and a bad one stays, which
// makes the two outcomes differ in the tab as well as in the message.
TEST(MainChrome, RigDefinitionImportReportsSuccessAndBadFiles)
{
    TChromeShell shell;
    shell.Form->show();
    auto* tabs = shell.Child<QTabWidget>("tabMainTools");
    tabs->setCurrentIndex(1);

    const QString bad = QDir(shell.Data.Root()).filePath("broken.ini");
    {
        // The inner block closes the file, and so writes it out, before the import reads it.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[STATUS1]\nCommand=(FA;\nReplyLength=x\n");
    }
    shell.PickedFile = bad;
    shell.OpenMenu();
    QTest::mouseClick(shell.Entry(meImportRigIni), Qt::LeftButton);
    // The import reports after the click has returned, so the test waits for a message, for at
    // most 20 seconds.
    ASSERT_TRUE(PumpUntil([&] { return !shell.Messages.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(shell.Messages.last().startsWith("E:Corrix Import Error:\n")) << shell.Messages.last().toStdString();
    EXPECT_EQ(tabs->currentIndex(), 1);

    shell.Messages.clear();
    shell.PickedFile = QDir(Support::SourceDir()).filePath("resources/rigs/FT-450D.ini");
    ASSERT_TRUE(QFile::exists(shell.PickedFile));
    shell.OpenMenu();
    QTest::mouseClick(shell.Entry(meImportRigIni), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !shell.Messages.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(shell.Messages.last().startsWith("I:Imported Corrix definition \"FT-450D\" ("))
        << shell.Messages.last().toStdString();
    EXPECT_TRUE(shell.Messages.last().endsWith(" radio models loaded)."));
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Picking nothing imports nothing.
    shell.Messages.clear();
    shell.PickedFile.clear();
    shell.OpenMenu();
    QTest::mouseClick(shell.Entry(meImportRigIni), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(shell.Messages.isEmpty());
}

TEST(MainChrome, ToolTabsCanBeRegistered)
{
    TChromeShell shell;
    // Created without a parent. Registering puts it inside the new tab page, and from then on Qt
    // deletes it together with the page.
    auto* content = new QLabel("content");
    QWidget* tab = shell.Form->RegisterToolTab("Extra Tools", content);
    auto* tabs = shell.Child<QTabWidget>("tabMainTools");
    // The two built-in tabs plus the new one; the new tab is appended, so its index is 2.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "Extra Tools");
    EXPECT_EQ(content->parentWidget(), tab);
    EXPECT_EQ(tabs->findChildren<QObject*>(Theme::Manager::kModernTabHookName).size(), 1);
    // Null content is allowed and still yields a tab page.
    EXPECT_NE(shell.Form->RegisterToolTab("Empty", nullptr), nullptr);
}
