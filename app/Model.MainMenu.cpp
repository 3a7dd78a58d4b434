/*
 * Answers from constant tables what a menu entry shows, where it sits and which action a key press
 * means. The header's enum values index the entry and window tables directly, so a new entry or
 * window needs a row at the matching position. MenuEntryState combines an entry's rule with the
 * program state handed in, looking first at missing windows or services, then at running states,
 * then at an open window, and last at the default text. Nothing is stored between calls.
 */
#include "Model.MainMenu.h"

#include <Qt>

namespace Model::MainMenu {

namespace {

// Indexed by TToolWindow. A row left out would still compile: the later names would move up one
// place and the last would become a null pointer.
constexpr const char* KToolWindowNames[twCount] = {
    "CallsignLookupForm", "BandActivityForm",  "RigTelemetryForm",    "RigMemoryForm",
    "SelfSpotForm",       "RigctldServerForm", "RemoteLogServerForm", "AudioRecorderForm",
    "QuillAudioForm",     "RigIniEditorForm",  "ModesForm",           "BackupRestoreForm",
    "AboutForm",          "UpdateForm",        "ConfigForm",          "HelpForm",
};

// In TMenuEntry order, as KRules is; both are read with the same index, so a swapped row would
// give an entry the rule of another.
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

using TFlag = bool TMenuProgramState::*;

// A text shown while its flag holds (null flag: always).
struct TStateText
{
    TFlag Flag;
    // Null marks an unused slot of States, which MenuEntryState skips.
    const char* Text;
};

// What fills a "%1" in an entry's text.
enum TTextArg : std::uint8_t
{
    taNone,
    taRigctldPort,
    taVersion
};

// How one entry reads the program state on opening.
struct TEntryRule
{
    TToolWindow Window;               // twCount: the entry has no window of its own
    TFlag Service;                    // a service it needs as well; null: none
    bool KeepsTextWhenMissing;        // without them: the current text (else the default), disabled
    TFlag EnabledOnlyIf;              // a further condition for enabling only; null: none
    std::array<TStateText, 2> States; // tried first, in order
    const char* OpenText;             // while the window is visible; null: the default
    TTextArg Arg;
};

constexpr TFlag KNoFlag = nullptr;

// In TMenuEntry order.
constexpr TEntryRule KRules[meCount] = {
    {twCallsignLookup, KNoFlag, true, KNoFlag, {}, "   Callsign Lookup (Open) [Ctrl+Shift+L]", taNone},
    {twBandActivity, KNoFlag, true, KNoFlag, {}, "   Band Activity Map (Open) [Ctrl+Shift+A]", taNone},
    {twModes, KNoFlag, true, KNoFlag, {}, "   Operating Modes (Open) [Ctrl+Alt+M]", taNone},
    // The telemetry window shows the rig tab's snapshot: nothing to open without it.
    {twTelemetry, KNoFlag, true, &TMenuProgramState::RigTabExists, {}, "   Live Corrix Telemetry (Open)", taNone},
    {twMemoryPresets, KNoFlag, true, KNoFlag, {}, "   Memory Presets (Open) [Ctrl+Shift+M]", taNone},
    {twRigctldServer,
     KNoFlag,
     true,
     KNoFlag,
     {{{&TMenuProgramState::RigctldActive, "   Hamlib rigctld (Active :%1)..."}}},
     "   Hamlib rigctld Server (Open)...",
     taRigctldPort},
    {twRemoteLogServer,
     KNoFlag,
     true,
     KNoFlag,
     {{{&TMenuProgramState::RemoteLogActive, "   Remote QSO Log Server (Active) [Ctrl+Alt+L]"}}},
     "   Remote QSO Log Server (Open) [Ctrl+Alt+L]",
     taNone},
    {twAudioRecorder,
     KNoFlag,
     true,
     KNoFlag,
     {{{&TMenuProgramState::RecorderRecording, "   TX/RX Audio Recorder (REC) [Ctrl+Alt+A]"}}},
     "   TX/RX Audio Recorder (Open) [Ctrl+Alt+A]",
     taNone},
    {twAudioBridge,
     KNoFlag,
     true,
     KNoFlag,
     {{{&TMenuProgramState::BridgeTransmitting, "   Quill Audio && RX EQ (ON AIR) [Ctrl+Alt+E]"},
       {&TMenuProgramState::BridgeRunning, "   Quill Audio && RX EQ (LIVE) [Ctrl+Alt+E]"}}},
     "   Quill Audio && RX EQ (Open) [Ctrl+Alt+E]",
     taNone},
    {twRigIniEditor, KNoFlag, true, KNoFlag, {}, "   OmniRig INI Editor (Open)...", taNone},
    {twCount, &TMenuProgramState::RigServiceExists, false, KNoFlag, {}, nullptr, taNone},
    {twConfig, KNoFlag, false, KNoFlag, {}, nullptr, taNone},
    {twBackupRestore, KNoFlag, true, KNoFlag, {}, "   Backup && Restore (Open) [Ctrl+Shift+B]", taNone},
    {twCount, &TMenuProgramState::BandActivityExists, false, KNoFlag, {}, nullptr, taNone},
    {twCount, &TMenuProgramState::RigTabExists, false, KNoFlag, {}, nullptr, taNone},
    {twHelp, KNoFlag, true, KNoFlag, {}, "   Context Help && Guide (Open) [F1]", taNone},
    {twUpdate,
     &TMenuProgramState::UpdateServiceExists,
     true,
     KNoFlag,
     {{{&TMenuProgramState::UpdateDownloading, "   Software Update (Downloading)..."}}},
     nullptr,
     taNone},
    {twAbout, KNoFlag, true, KNoFlag, {{{KNoFlag, "   About Quillhaven (%1)..."}}}, nullptr, taVersion},
    {twCount, KNoFlag, false, KNoFlag, {}, nullptr, taNone},
};

QString L(const char* AText)
{
    return QString::fromLatin1(AText);
}

// A null flag always holds.
bool Holds(const TMenuProgramState& S, TFlag AFlag)
{
    return !AFlag || S.*AFlag;
}

// Fills the %1 of a state text: port 4532 turns "(Active :%1)" into "(Active :4532)". OpenText and
// the default text do not pass through here, so a %1 in them would show as it stands.
QString WithArg(const char* AText, TTextArg AArg, const TMenuProgramState& S)
{
    switch (AArg) {
    case taRigctldPort:
        return L(AText).arg(S.RigctldPort);
    case taVersion:
        return L(AText).arg(S.VersionDisplay);
    case taNone:
        break;
    }
    return L(AText);
}

} // namespace

const char* ToolWindowName(TToolWindow AWindow)
{
    // twCount and anything above it lie outside the table, so they give an empty name.
    return AWindow < twCount ? KToolWindowNames[AWindow] : "";
}

const TMenuEntryInfo& MenuEntryInfo(TMenuEntry AEntry)
{
    return KEntries[AEntry < meCount ? AEntry : meExit];
}

TMenuEntryState MenuEntryState(TMenuEntry AEntry, const TMenuProgramState& S, const QString& ACurrentText)
{
    const TMenuEntry entry = AEntry < meCount ? AEntry : meExit;
    const TEntryRule& r = KRules[entry];
    const QString deflt = L(MenuEntryInfo(entry).DefaultText);
    // The test against twCount comes first because WindowExists has twCount elements, and using
    // twCount as an index would read past its end.
    const bool windowExists = r.Window == twCount || S.WindowExists[r.Window];
    if (!windowExists || !Holds(S, r.Service))
        return {r.KeepsTextWhenMissing ? ACurrentText : deflt, false};
    // Kept apart from the text, so an entry can show its open text and still be disabled, as
    // telemetry does when the rig tab does not exist.
    const bool enabled = Holds(S, r.EnabledOnlyIf);
    // The first state that holds wins, also over an open window. With the bridge both transmitting
    // and running the entry reads ON AIR, because that row comes first.
    for (const TStateText& st : r.States)
        if (st.Text && Holds(S, st.Flag))
            return {WithArg(st.Text, r.Arg, S), enabled};
    // Entries without a window hold twCount here too; their null OpenText stops the index from
    // being used, so it has to stay null.
    if (r.OpenText && S.WindowVisible[r.Window])
        return {L(r.OpenText), enabled};
    return {deflt, enabled};
}

TMenuLayout LayoutHamburgerMenu()
{
    TMenuLayout layout;
    int top = 28;
    for (QRect& r : layout.Entries) {
        r = QRect(10, top, 268, 30);
        top += 33;
    }
    // After nineteen steps of 33, top is 28 + 627 = 655. The footer then covers 658 to 678 and the
    // panel is 683 high, leaving 5 px under the footer.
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
    // Several letters occur under both chords, so the chord decides between them: Ctrl+Alt+L
    // passes over the first row and reaches saToggleRemoteLogServer.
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
    // A press with all three modifiers satisfies neither chord.
    const bool ctrlShift = ctrl && shift && !alt;
    const bool ctrlAlt = ctrl && alt && !shift;
    for (const TRow& row : KRows) {
        if (!(row.Chord == CtrlShift ? ctrlShift : ctrlAlt))
            continue;
        // Qt's codes for the letter keys equal the upper-case ASCII codes, so the table's char
        // compares directly. The typed text is a second chance when the key code is something
        // else; an empty or longer text is not considered.
        const bool letter =
            AKey == row.Letter || (AText.size() == 1 && AText[0].toUpper() == QChar::fromLatin1(row.Letter));
        if (!letter)
            continue;
        // No later row uses S, so without a connection this chord ends at saNone.
        if (row.Action == saOpenSelfSpot && !ARigConnected)
            continue;
        return row.Action;
    }
    if (AKey == Qt::Key_F1)
        return saHelp;
    return saNone;
}

} // namespace Model::MainMenu
