#include "Model.MainMenu.h"

#include <Qt>

namespace Model::MainMenu {

namespace {

constexpr const char* KToolWindowNames[twCount] = {
    "CallsignLookupForm", "BandActivityForm",  "RigTelemetryForm",    "RigMemoryForm",
    "SelfSpotForm",       "RigctldServerForm", "RemoteLogServerForm", "AudioRecorderForm",
    "QuillAudioForm",     "RigIniEditorForm",  "ModesForm",           "BackupRestoreForm",
    "AboutForm",          "UpdateForm",        "ConfigForm",          "HelpForm",
};

constexpr TMenuEntryInfo KEntries[meCount] = {
    {"btnMenuCallsignLookup", "   Callsign Lookup (Ctrl+Shift+L)...", bkPrimary},
    {"btnMenuBandActivity", "   Band Activity Map (Ctrl+Shift+A)...", bkPrimary},
    {"btnMenuModes", "   Operating Modes (Ctrl+Alt+M)...", bkPrimary},
    {"btnMenuRigTelemetry", "   Live Corrix Telemetry...", bkPrimary},
    {"btnMenuMemoryPresets", "   Memory Presets (Ctrl+Shift+M)...", bkPrimary},
    {"btnMenuRigctldServer", "   Hamlib rigctld CAT Server...", bkPrimary},
    {"btnMenuRemoteLogServer", "   Remote QSO Log Server (Ctrl+Alt+L)...", bkPrimary},
    {"btnMenuAudioRecorder", "   TX/RX Audio Recorder (Ctrl+Alt+A)...", bkPrimary},
    {"btnMenuQuillAudio", "   Quill Audio && RX EQ (Ctrl+Alt+E)...", bkPrimary},
    {"btnMenuRigIniEditor", "   OmniRig INI Editor (Ctrl+Shift+E)...", bkPrimary},
    {"btnMenuImportRigIni", "   Import Corrix .ini File...", bkSecondary},
    {"btnMenuOpenConfig", "   Station Configuration...", bkSecondary},
    {"btnMenuBackupRestore", "   Backup && Restore (Ctrl+Shift+B)...", bkSecondary},
    {"btnMenuRefreshSpots", "   Refresh Band Activity", bkSecondary},
    {"btnMenuRefreshSolar", "   Refresh Solar Weather", bkSecondary},
    {"btnMenuHelp", "   Context Help && Guide (F1)...", bkSecondary},
    {"btnMenuCheckUpdates", "   Check for Software Updates...", bkSecondary},
    {"btnMenuAbout", "   About Quillhaven...", bkSecondary},
    {"btnMenuExit", "   Exit Quillhaven (73)", bkDanger},
};

// A window entry: "(Open)" text while visible, the default otherwise.
struct TWindowTexts
{
    TToolWindow Window;
    const char* Open;
};

QString L(const char* AText)
{
    return QString::fromLatin1(AText);
}

} // namespace

const char* ToolWindowName(TToolWindow AWindow)
{
    return AWindow < twCount ? KToolWindowNames[AWindow] : "";
}

const TMenuEntryInfo& MenuEntryInfo(TMenuEntry AEntry)
{
    return KEntries[AEntry < meCount ? AEntry : meExit];
}

TMenuEntryState MenuEntryState(TMenuEntry AEntry, const TMenuProgramState& S, const QString& ACurrentText)
{
    const QString deflt = L(MenuEntryInfo(AEntry).DefaultText);
    const auto exists = [&](TToolWindow W) { return S.WindowExists[W]; };
    const auto visible = [&](TToolWindow W) { return S.WindowExists[W] && S.WindowVisible[W]; };
    // An entry whose window (or service) is missing keeps its text, disabled.
    const auto window = [&](TToolWindow W, const char* AOpen) -> TMenuEntryState {
        if (!exists(W))
            return {ACurrentText, false};
        return {visible(W) ? L(AOpen) : deflt, true};
    };
    switch (AEntry) {
    case meCallsignLookup:
        return window(twCallsignLookup, "   Callsign Lookup (Open) [Ctrl+Shift+L]");
    case meBandActivity:
        return window(twBandActivity, "   Band Activity Map (Open) [Ctrl+Shift+A]");
    case meModes:
        return window(twModes, "   Operating Modes (Open) [Ctrl+Alt+M]");
    case meRigTelemetry: {
        TMenuEntryState st = window(twTelemetry, "   Live Corrix Telemetry (Open)");
        // The telemetry window shows the rig tab's snapshot: nothing to open without it.
        st.Enabled = st.Enabled && S.RigTabExists;
        return st;
    }
    case meMemoryPresets:
        return window(twMemoryPresets, "   Memory Presets (Open) [Ctrl+Shift+M]");
    case meRigctldServer:
        if (exists(twRigctldServer) && S.RigctldActive)
            return {QStringLiteral("   Hamlib rigctld (Active :%1)...").arg(S.RigctldPort), true};
        return window(twRigctldServer, "   Hamlib rigctld Server (Open)...");
    case meRemoteLogServer:
        if (exists(twRemoteLogServer) && S.RemoteLogActive)
            return {L("   Remote QSO Log Server (Active) [Ctrl+Alt+L]"), true};
        return window(twRemoteLogServer, "   Remote QSO Log Server (Open) [Ctrl+Alt+L]");
    case meAudioRecorder:
        if (exists(twAudioRecorder) && S.RecorderRecording)
            return {L("   TX/RX Audio Recorder (REC) [Ctrl+Alt+A]"), true};
        return window(twAudioRecorder, "   TX/RX Audio Recorder (Open) [Ctrl+Alt+A]");
    case meAudioBridge:
        if (exists(twAudioBridge) && S.BridgeTransmitting)
            return {L("   Quill Audio && RX EQ (ON AIR) [Ctrl+Alt+E]"), true};
        if (exists(twAudioBridge) && S.BridgeRunning)
            return {L("   Quill Audio && RX EQ (LIVE) [Ctrl+Alt+E]"), true};
        return window(twAudioBridge, "   Quill Audio && RX EQ (Open) [Ctrl+Alt+E]");
    case meRigIniEditor:
        return window(twRigIniEditor, "   OmniRig INI Editor (Open)...");
    case meImportRigIni:
        return {deflt, S.RigServiceExists};
    case meOpenConfig:
        return {deflt, exists(twConfig)};
    case meBackupRestore:
        return window(twBackupRestore, "   Backup && Restore (Open) [Ctrl+Shift+B]");
    case meRefreshSpots:
        return {deflt, S.BandActivityExists};
    case meRefreshSolar:
        return {deflt, S.RigTabExists};
    case meHelp:
        return window(twHelp, "   Context Help && Guide (Open) [F1]");
    case meCheckUpdates:
        if (!S.UpdateServiceExists || !exists(twUpdate))
            return {ACurrentText, false};
        return {S.UpdateDownloading ? L("   Software Update (Downloading)...") : deflt, true};
    case meAbout:
        if (!exists(twAbout))
            return {ACurrentText, false};
        return {QStringLiteral("   About Quillhaven (%1)...").arg(S.VersionDisplay), true};
    case meExit:
    case meCount:
        break;
    }
    return {deflt, true};
}

TMenuLayout LayoutHamburgerMenu()
{
    TMenuLayout layout;
    int top = 28;
    for (QRect& r : layout.Entries) {
        r = QRect(10, top, 268, 30);
        top += 33;
    }
    layout.Footer = QRect(10, top + 3, 268, 20);
    layout.PanelHeight = top + 28;
    return layout;
}

TShortcutAction MatchShortcut(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers, bool ARigConnected)
{
    enum TChord : std::uint8_t
    {
        CtrlShift,
        CtrlAlt
    };
    struct TRow
    {
        TChord Chord;
        char Letter;
        TShortcutAction Action;
    };
    static constexpr TRow KRows[] = {
        {CtrlShift, 'L', saToggleCallsignLookup},
        {CtrlShift, 'A', saToggleBandActivity},
        {CtrlAlt, 'M', saToggleModes},
        {CtrlAlt, 'L', saToggleRemoteLogServer},
        {CtrlAlt, 'A', saToggleAudioRecorder},
        {CtrlAlt, 'E', saToggleAudioBridge},
        {CtrlShift, 'M', saToggleRigMemory},
        {CtrlShift, 'S', saOpenSelfSpot},
        {CtrlShift, 'R', saToggleRigctldServer},
        {CtrlShift, 'E', saToggleRigIniEditor},
        {CtrlShift, 'B', saToggleBackupRestore},
    };
    const bool ctrl = AModifiers.testFlag(Qt::ControlModifier);
    const bool shift = AModifiers.testFlag(Qt::ShiftModifier);
    const bool alt = AModifiers.testFlag(Qt::AltModifier);
    const bool ctrlShift = ctrl && shift && !alt;
    const bool ctrlAlt = ctrl && alt && !shift;
    for (const TRow& row : KRows) {
        if (!(row.Chord == CtrlShift ? ctrlShift : ctrlAlt))
            continue;
        const bool letter =
            AKey == row.Letter || (AText.size() == 1 && AText[0].toUpper() == QChar::fromLatin1(row.Letter));
        if (!letter)
            continue;
        if (row.Action == saOpenSelfSpot && !ARigConnected)
            continue;
        return row.Action;
    }
    if (AKey == Qt::Key_F1)
        return saHelp;
    return saNone;
}

} // namespace Model::MainMenu
