/*
 * Checks the hamburger menu's shortcut matching, entry texts and geometry, and the texts and
 * button kinds of the status banners. Most tests run a table of cases through one call and compare
 * the returned value. The entry tests start from a default TMenuProgramState, set the flags a case
 * needs and pass the entry's current text along, since MenuEntryState can hand that text back.
 * Expected strings are compared in full, with their leading spaces and doubled ampersands.
 */
#include "Model.MainMenu.h"
#include "Model.StatusBanners.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Model::MainMenu;

// A shortcut is found by key code or typed character and decided by the exact set of Ctrl, Shift
// and Alt: L gives the callsign lookup with Ctrl+Shift, the remote log server with Ctrl+Alt, and
// nothing with all three. The keypad flag is ignored, and F1 gives help under each modifier set
// tried here.
TEST(MainMenu, EveryShortcutAndItsModifierRules)
{
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
    struct TCase
    {
        // A key of 0 in the two typed-character rows leaves Text as the only thing that can match;
        // in the other rows Text is empty and the key code has to do it.
        int Key;
        const char* Text;
        Qt::KeyboardModifiers Mods;
        // True in just one Ctrl+Shift+S row. The other shortcuts are tested with false, which
        // shows that they work without a rig.
        bool RigConnected;
        TShortcutAction Want;
    } cases[] = {
        {Qt::Key_L, "", C | S, false, saToggleCallsignLookup},
        {Qt::Key_A, "", C | S, false, saToggleBandActivity},
        {Qt::Key_M, "", C | A, false, saToggleModes},
        {Qt::Key_L, "", C | A, false, saToggleRemoteLogServer},
        {Qt::Key_A, "", C | A, false, saToggleAudioRecorder},
        {Qt::Key_E, "", C | A, false, saToggleAudioBridge},
        {Qt::Key_M, "", C | S, false, saToggleRigMemory},
        {Qt::Key_S, "", C | S, true, saOpenSelfSpot},
        {Qt::Key_S, "", C | S, false, saNone}, // not consumed while disconnected
        {Qt::Key_R, "", C | S, false, saToggleRigctldServer},
        {Qt::Key_E, "", C | S, false, saToggleRigIniEditor},
        {Qt::Key_B, "", C | S, false, saToggleBackupRestore},
        {Qt::Key_F1, "", Qt::NoModifier, false, saHelp},
        {Qt::Key_F1, "", C | S, false, saHelp},
        {Qt::Key_F1, "", A, false, saHelp},
        // By the typed character, either case.
        {0, "l", C | S, false, saToggleCallsignLookup},
        {0, "e", C | A, false, saToggleAudioBridge},
        // Wrong chords.
        {Qt::Key_L, "", C | S | A, false, saNone},
        {Qt::Key_L, "", C, false, saNone},
        {Qt::Key_L, "", S | A, false, saNone},
        {Qt::Key_R, "", C | A, false, saNone},
        {Qt::Key_M, "", C | S | Qt::KeypadModifier, false, saToggleRigMemory},
        {Qt::Key_X, "", C | S, false, saNone},
    };
    // EXPECT_EQ does not stop the test, so one run reports all failing rows; the streamed key,
    // text and modifiers tell which rows they were.
    for (const TCase& c : cases)
        EXPECT_EQ(MatchShortcut(c.Key, QString::fromLatin1(c.Text), c.Mods, c.RigConnected), c.Want)
            << c.Key << " " << c.Text << " " << int(c.Mods);
}

TEST(MainMenu, EntriesKeepTheirTextAndStayDisabledWithoutTheirWindow)
{
    TMenuProgramState none;
    none.VersionDisplay = "v1.2.3";
    // Relies on the entries being numbered from 0 without gaps, with meCount one past the last.
    for (int i = 0; i < meCount; ++i) {
        const auto e = TMenuEntry(i);
        // The third argument is the text the button shows now. An entry whose window is missing
        // gives it back unchanged, so About does not pick up v1.2.3 here.
        const TMenuEntryState st = MenuEntryState(e, none, "current");
        // These never change their text.
        const bool alwaysOn =
            e == meExit || e == meImportRigIni || e == meOpenConfig || e == meRefreshSpots || e == meRefreshSolar;
        if (e == meExit) {
            EXPECT_TRUE(st.Enabled);
        } else if (!alwaysOn) {
            EXPECT_FALSE(st.Enabled) << MenuEntryInfo(e).Name;
            EXPECT_EQ(st.Text, "current") << MenuEntryInfo(e).Name;
        }
    }
    EXPECT_FALSE(MenuEntryState(meImportRigIni, none, "x").Enabled);
    // Import depends on the rig service rather than on a window: with this flag alone it is
    // enabled and shows its own text, not the passed x.
    none.RigServiceExists = true;
    EXPECT_EQ(MenuEntryState(meImportRigIni, none, "x").Text, "   Import Corrix .ini File...");
    EXPECT_TRUE(MenuEntryState(meImportRigIni, none, "x").Enabled);
}

TEST(MainMenu, EntryTextsFollowTheProgramState)
{
    struct TCase
    {
        TMenuEntry Entry;
        // Changes a default state, so each row shows which flags its text depends on.
        std::function<void(TMenuProgramState&)> Set;
        // A doubled ampersand is how a Qt button text shows one ampersand; a single one would mark
        // the next letter as a mnemonic.
        const char* Want;
    } cases[] = {
        {meCallsignLookup, [](auto& s) { s.WindowExists[twCallsignLookup] = true; },
         "   Callsign Lookup (Ctrl+Shift+L)..."},
        {meCallsignLookup, [](auto& s) { s.WindowExists[twCallsignLookup] = s.WindowVisible[twCallsignLookup] = true; },
         "   Callsign Lookup (Open) [Ctrl+Shift+L]"},
        {meModes, [](auto& s) { s.WindowExists[twModes] = s.WindowVisible[twModes] = true; },
         "   Operating Modes (Open) [Ctrl+Alt+M]"},
        {meMemoryPresets, [](auto& s) { s.WindowExists[twMemoryPresets] = s.WindowVisible[twMemoryPresets] = true; },
         "   Memory Presets (Open) [Ctrl+Shift+M]"},
        {meRigctldServer,
         [](auto& s) {
             // With the window visible and the server active, the active text with its port wins
             // over (Open), which the next row gets because RigctldActive stays false there.
             s.WindowExists[twRigctldServer] = s.WindowVisible[twRigctldServer] = true;
             s.RigctldActive = true;
             s.RigctldPort = 4533;
         },
         "   Hamlib rigctld (Active :4533)..."},
        {meRigctldServer, [](auto& s) { s.WindowExists[twRigctldServer] = s.WindowVisible[twRigctldServer] = true; },
         "   Hamlib rigctld Server (Open)..."},
        {meRemoteLogServer,
         [](auto& s) {
             // WindowVisible stays false: an active server is reported even while its window is
             // hidden.
             s.WindowExists[twRemoteLogServer] = true;
             s.RemoteLogActive = true;
         },
         "   Remote QSO Log Server (Active) [Ctrl+Alt+L]"},
        {meAudioRecorder,
         [](auto& s) {
             // Recording wins over the visible window, so the text says REC and not Open.
             s.WindowExists[twAudioRecorder] = s.WindowVisible[twAudioRecorder] = true;
             s.RecorderRecording = true;
         },
         "   TX/RX Audio Recorder (REC) [Ctrl+Alt+A]"},
        {meAudioBridge,
         [](auto& s) {
             s.WindowExists[twAudioBridge] = true;
             // Both flags are set because transmitting must win over running; with BridgeRunning
             // alone the next row expects LIVE.
             s.BridgeTransmitting = s.BridgeRunning = true;
         },
         "   Quill Audio && RX EQ (ON AIR) [Ctrl+Alt+E]"},
        {meAudioBridge,
         [](auto& s) {
             s.WindowExists[twAudioBridge] = true;
             s.BridgeRunning = true;
         },
         "   Quill Audio && RX EQ (LIVE) [Ctrl+Alt+E]"},
        {meRigIniEditor, [](auto& s) { s.WindowExists[twRigIniEditor] = s.WindowVisible[twRigIniEditor] = true; },
         "   OmniRig INI Editor (Open)..."},
        {meRigIniEditor, [](auto& s) { s.WindowExists[twRigIniEditor] = true; },
         "   OmniRig INI Editor (Ctrl+Shift+E)..."},
        {meBackupRestore, [](auto& s) { s.WindowExists[twBackupRestore] = s.WindowVisible[twBackupRestore] = true; },
         "   Backup && Restore (Open) [Ctrl+Shift+B]"},
        {meHelp, [](auto& s) { s.WindowExists[twHelp] = s.WindowVisible[twHelp] = true; },
         "   Context Help && Guide (Open) [F1]"},
        {meCheckUpdates, [](auto& s) { s.WindowExists[twUpdate] = s.UpdateServiceExists = s.UpdateDownloading = true; },
         "   Software Update (Downloading)..."},
        {meAbout, [](auto& s) { s.WindowExists[twAbout] = true; }, "   About Quillhaven (v9.8.7)..."},
        {meRigTelemetry,
         [](auto& s) {
             s.WindowExists[twTelemetry] = s.WindowVisible[twTelemetry] = true;
             s.RigTabExists = true;
         },
         "   Live Corrix Telemetry (Open)"},
    };
    for (const TCase& c : cases) {
        // A fresh state for each row keeps the flags of one case out of the next.
        TMenuProgramState s;
        s.VersionDisplay = "v9.8.7";
        c.Set(s);
        // The passed text appears in no expected string, so a row fails if the entry merely
        // returns what it was given.
        const TMenuEntryState st = MenuEntryState(c.Entry, s, "kept");
        EXPECT_EQ(st.Text, QString::fromLatin1(c.Want));
        EXPECT_TRUE(st.Enabled) << c.Want;
    }
    // Telemetry needs the rig tab as well as its window.
    TMenuProgramState s;
    s.WindowExists[twTelemetry] = true;
    EXPECT_FALSE(MenuEntryState(meRigTelemetry, s, "").Enabled);
}

TEST(MainMenu, LayoutStacksNineteenEntriesAndTheFooter)
{
    // Rows are 30 high with a gap of 3, so entry i starts at 28 + 33 * i: entry 1 at 61 and Exit,
    // entry 18, at 622. The footer starts at 28 + 627 + 3 = 658 and is 20 high, which leaves 5
    // below it in a panel of 683.
    const TMenuLayout l = LayoutHamburgerMenu();
    EXPECT_EQ(l.Entries[0], QRect(10, 28, 268, 30));
    EXPECT_EQ(l.Entries[1].top(), 61);
    EXPECT_EQ(l.Entries[meExit], QRect(10, 28 + 18 * 33, 268, 30));
    EXPECT_EQ(l.Footer, QRect(10, 28 + 19 * 33 + 3, 268, 20));
    EXPECT_EQ(l.PanelHeight, 28 + 19 * 33 + 28);
    // DefaultText is compared by its characters; EXPECT_EQ on two C strings would compare
    // pointers.
    EXPECT_STREQ(MenuEntryInfo(meAudioBridge).DefaultText, "   Quill Audio && RX EQ (Ctrl+Alt+E)...");
    EXPECT_EQ(MenuEntryInfo(meExit).Kind, bkDanger);
    EXPECT_EQ(MenuEntryInfo(meImportRigIni).Kind, bkSecondary);
    EXPECT_EQ(MenuEntryInfo(meRigIniEditor).Kind, bkPrimary);
}

TEST(StatusBanners, RecorderBridgeAndBusyTexts)
{
    using namespace Model::StatusBanners;
    using namespace Model::AudioRecording;
    // Sets the three fields these cases vary; the rest keep their defaults.
    const auto tel = [](TAudioRecorderState AState, int APreSec, std::int64_t AElapsedMs) {
        TAudioLiveTelemetry t;
        t.State = AState;
        t.PreBufferConfiguredSec = APreSec;
        t.ElapsedMs = AElapsedMs;
        return t;
    };
    struct TRec
    {
        // Elapsed time is cut to whole seconds, with hours in front once there are any: 65400 ms
        // is 65 s, or 01:05, and 3723000 ms is 3600 + 120 + 3 s, or 1:02:03. A negative time shows
        // as 00:00. The pre-buffer length appears while monitoring, but not while idle or
        // recording.
        TAudioLiveTelemetry T;
        const char* Text;
        TButtonKind Kind;
    } rec[] = {
        {tel(arsIdle, 5, 0), "Audio Rec", bkSecondary},
        {tel(arsMonitoringPreBuffer, 5, 0), "Audio Rec (5s)", bkSecondary},
        {tel(arsRecording, 5, 65'400), "REC 01:05", bkDanger},
        {tel(arsPaused, 0, 3'723'000), "PAUSED 1:02:03", bkPrimary},
        {tel(arsPlaying, 0, -5), "PLAY 00:00", bkPrimary},
    };
    for (const TRec& r : rec) {
        const TBannerButton b = RecorderBannerButton(r.T);
        EXPECT_EQ(b.Text, QString::fromLatin1(r.Text));
        EXPECT_EQ(b.Kind, r.Kind) << r.Text;
    }
    struct TBridge
    {
        // Transmitting wins over running and running over paused: with all three set the banner is
        // MIC TX, and the second row expects RX EQ ON although Paused is true.
        bool Tx, Running, Paused;
        const char *Banner, *Rig;
        TButtonKind Kind;
    } bridge[] = {
        {true, true, true, "MIC TX", "Mic: TX", bkDanger},
        {false, true, true, "RX EQ ON", "Audio: ON", bkPrimary},
        {false, false, true, "EQ PAUSED", "Audio: Dig", bkSecondary},
        {false, false, false, "Audio EQ", "Audio EQ", bkSecondary},
    };
    for (const TBridge& b : bridge) {
        const TBridgeButtons got = BridgeButtons(b.Tx, b.Running, b.Paused);
        EXPECT_EQ(got.BannerText, QString::fromLatin1(b.Banner));
        EXPECT_EQ(got.RigTabText, QString::fromLatin1(b.Rig));
        EXPECT_EQ(got.Kind, b.Kind);
    }
    // The first argument is recording, the second PTT; with both true the recording is named. The
    // dash needs fromUtf8, because fromLatin1 would turn its three bytes into three characters.
    EXPECT_EQ(
        UpdateBusyWarning(true, true),
        QString::fromUtf8("The audio recorder is recording \u2014 stop and save it before installing."));
    EXPECT_EQ(UpdateBusyWarning(false, true),
              QString::fromUtf8("Transceiver PTT is active \u2014 complete your transmission before installing."));
    EXPECT_EQ(UpdateBusyWarning(false, false),
              "Once verified, Quillhaven closes and opens its folder: open the package to install.");
    // A single ampersand passes through unchanged here, unlike the doubled ones in the menu texts.
    EXPECT_EQ(StationWarningText("Callsign missing; R&D grid."),
              "Station Configuration Warning: Callsign missing; R&D grid.");
}
