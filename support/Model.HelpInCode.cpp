/*
 * Builds the help topics in memory as a vector of records whose text is fixed in the source.
 * BuildHelpTopicsInCode owns the vector and one TTopicBuilder. For each topic it calls Begin,
 * which resets the builder's single working record, then fills the other fields through a
 * reference to that record, then calls AddTopic, which appends a copy. Anything set before Begin
 * is wiped, and anything set after AddTopic is not in the stored copy. Small helpers turn literals
 * into strings, control entries and links, and AttachSdrComparison gives two topics the same
 * receiver table.
 */
#include "Model.Help.h"

#include "Model.SpotFeeds.h"

namespace Model::Help {

namespace {

// Decodes a literal as UTF-8, so non-ASCII text may be typed straight into the strings as long as
// the source is saved and compiled as UTF-8. The result holds its own copy of the text and does
// not depend on the pointer afterwards. A null pointer gives a null QString.
QString S(const char* AText)
{
    return QString::fromUtf8(AText);
}

// Category names, looked up by position. The topics below pass bare numbers from 1 to 7, so the
// order is part of the contract: a name inserted in the middle would silently move later topics to
// another category, while one added at the end disturbs nothing. Entry 0 is used by no topic built
// here. Positions 1 to 7 receive 2, 4, 7, 6, 7, 2 and 5 topics.
const char* const KCategories[] = {
    "All Categories",
    "Getting Started & Shortcuts",
    "Lookup, Band Map & Logging",
    "Corrix CAT, VFO & Panadapter",
    "Modes: CW & FreeDV",
    "Audio, Memories & Rig Tools",
    "WSJT-X & 3rd-Party Servers",
    "Station & API Configuration",
};

// Turns a category number into the text stored in the topic, so a topic carries the name and not
// the number. The index is not checked: it must lie from 0 to 7, and anything else reads outside
// the array. For example, 5 gives "Audio, Memories & Rig Tools".
QString Category(int AIndex)
{
    return S(KCategories[AIndex]);
}

using C = THelpControlEntry;

// Converts the three literals of one control entry, which keeps the long control lists below
// short. The order is fixed: the control's identifier, such as btnLookup, then the label the
// reader knows it by, then a sentence on its use. All three are C strings, so the compiler accepts
// a swap without a word.
C E(const char* AName, const char* ALabel, const char* AUsage)
{
    return MakeControlEntry(S(AName), S(ALabel), S(AUsage));
}

// Makes a link to another topic. The id must equal, letter for letter, the first argument of a
// Begin call, for example "rig.vfo". Nothing here checks that, so renaming a topic means searching
// for its id in the Related lists too. The caption is free text and suits the page that links:
// config.defaults appears as "Operating Defaults", "Band Conventions & Warnings" and "SDR Follows
// Rig Setting".
THelpRelatedLink L(const char* AId, const char* ACaption)
{
    return MakeRelatedLink(S(AId), S(ACaption));
}

// The working record of one topic: cleared, filled, then appended as a copy.
struct TTopicBuilder
{
    // Refers to the caller's vector instead of owning one, so the builder must not outlive that
    // vector. The reference is bound when the builder is made and cannot be pointed elsewhere
    // later.
    std::vector<THelpTopic>& Out;
    // The one record that is reused for all topics. It keeps its address for the builder's whole
    // life, which lets BuildHelpTopicsInCode hold a single reference to it across topics.
    THelpTopic T;

    // Starts a topic and sets its six heading fields in one call. Overview, steps, tips, controls,
    // links and comparison table stay empty until the caller fills them. Five of the six
    // parameters are C strings, so a title and a subtitle given in the wrong order still compile;
    // just the category number in second place is guarded by its type.
    void Begin(const char* AId, int ACategory, const char* ATitle, const char* ASubtitle, const char* ABreadcrumb,
               const char* AKeywords)
    {
        // Replaces the whole record, not just the fields set here, so nothing leaks in from the
        // topic before. Without it the meters topic, which follows the hardware comparison topic
        // and attaches no table of its own, would be stored with that topic's eleven comparison
        // rows.
        T = THelpTopic();
        T.TopicId = S(AId);
        T.Category = Category(ACategory);
        T.Title = S(ATitle);
        T.Subtitle = S(ASubtitle);
        T.Breadcrumb = S(ABreadcrumb);
        T.Keywords = S(AKeywords);
    }
    // Stores a copy, so the next Begin can overwrite the record without touching the stored topic.
    // The record itself stays filled: a second call with no Begin in between would append the same
    // topic twice. Leaving the call out drops the topic with no error at all.
    void AddTopic() { Out.push_back(T); }
};

} // namespace


// Converts a braced list of C strings into a QStringList, keeping order, duplicates and count; an
// empty list gives an empty result. Each element becomes a string of its own, so the source
// pointers are not needed afterwards. Steps, tips, table headers and table rows all go through
// here. Unlike the helpers above, it lies outside the unnamed namespace and so has external
// linkage.
QStringList MakeStringArray(std::initializer_list<const char*> AItems)
{
    QStringList r;
    // The list's size is unsigned while reserve takes Qt's signed size type, hence the explicit
    // cast. Reserving first avoids regrowing the list while the loop appends.
    r.reserve(qsizetype(AItems.size()));
    for (const char* s : AItems)
        r << S(s);
    return r;
}


// Fills the three comparison fields of a topic: a title, eight column headers and eleven rows of
// eight cells. The panadapter page and the hardware analysis page both call it, which keeps their
// tables alike. It must run after Begin, which would wipe the fields, and before AddTopic, which
// takes the copy. The topic's other fields are not touched.
void AttachSdrComparison(THelpTopic& ATopic)
{
    // The number in the title is typed text, not counted from the rows. It agrees with the eleven
    // entries below, and the overview of rig.sdr_hardware_analysis says eleven in words, so a row
    // added or removed means changing both texts.
    ATopic.ComparisonTitle = S("DETAILED SDR HARDWARE ANALYSIS & COMPARISON TABLE (11 SUPPORTED BACKENDS)");
    // Headers and cells are matched by position alone. The fifth header belongs to the HF verdict
    // and the sixth to the VHF/UHF verdict, for example, so moving a header means moving the same
    // cell in all eleven rows.
    ATopic.ComparisonHeaders =
        MakeStringArray({"SDR Hardware Family", "Freq Range", "ADC / Dynamic Range", "Max Clean Span", "HF (160m-10m)",
                         "VHF/UHF (6m/2m/70cm)", "Key Pros & Quill Strengths", "Cons, Limits & Operational Pitfalls"});
    // Each inner list is one receiver family and must hold eight strings. Nothing checks the
    // count: a missing comma joins two neighbouring strings into one cell and leaves the row with
    // seven. The last cell of the eighth row relies on that joining, being split over two source
    // lines yet still one cell. The lists stay valid for the loop below because their storage
    // lives as long as the array.
    const std::initializer_list<const char*> rows[] = {
        {"SDRplay RSP (1/1A/1B/2/duo/dx/dx-R2)", "1 kHz - 2.0 GHz", "14-bit (~80+ dB SFDR)", "~7.2 MHz (8-10 MS/s)",
         "Excellent (11 preselectors + HDR)", "Excellent (6m, 2m, 70cm, 23cm)",
         "Wide 14-bit spans with switchable preselection and antenna ports selected from the panadapter's antenna box.",
         "Needs the maker's SDRplay API service installed and running; without it the receiver is not listed."},
        {"RTL-SDR Blog V4 (R828D + HF Upconv)", "500 kHz - 1.766 GHz", "8-bit (~48 dB DR)", "~2.0 MHz (2.4 MS/s)",
         "Good (built-in 28.8 MHz upconv + triplexer)", "Good (6m, 2m, 70cm)",
         "Cheap, small and plug-and-play through librtlsdr, with HF reception and a bias tee built in.",
         "8-bit ADC overloads near strong broadcast or local transmitters; keep the gain moderate and the span at 2 MHz."},
        {"Generic RTL-SDR V3 (R820T2)", "24 MHz - 1.766 GHz (HF via Q-ADC)", "8-bit (~48 dB DR)", "~2.0 MHz (2.4 MS/s)",
         "Poor-Fair bare; Great on Rig IF Tap", "Good (6m, 2m, 70cm)",
         "Ideal on a transceiver's IF tap with the fixed-IF frequency mode, following the rig's VFO.",
         "HF through direct sampling is deaf and full of images; dongle crystals drift, so set the PPM correction."},
        {"Nooelec NESDR SMArt v4/v5 & XTR (+Ham It Up)", "100 kHz - 1.75 GHz (XTR to 2.3 GHz)",
         "8-bit + ADE-1 diode ring mixer", "~2.0 MHz (2.4 MS/s)", "Good w/ +125 MHz Ham It Up",
         "Good (XTR reaches 23cm/13cm)",
         "Runs on the same RTL-SDR driver; with a Ham It Up converter HF appears at a fixed offset entered once.",
         "The converter's offset must be entered exactly, or every spot and click-to-tune lands off frequency."},
        {"Airspy HF+ Discovery / Dual Port", "0.5 kHz - 31 MHz & 60 - 260 MHz", "18-bit DSP (~110 dB DR, +10 dBm IP3)",
         "660 kHz (768 kS/s)", "Best-in-Class Contest / DX HF", "2m Excellent (No 6m or 70cm)",
         "Very strong-signal handling on HF through libairspyhf, ideal beside a contest or DX station.",
         "The span is narrow (under 1 MHz), so the panadapter shows part of a band at a time."},
        {"Airspy R2 / Airspy Mini", "24 MHz - 1.7 GHz (HF w/ SpyVerter)", "12-bit (~70 dB SFDR)",
         "8.0 MHz (R2) / 5.0 MHz (Mini)", "Good w/ +120 MHz SpyVerter", "Best-in-Class Wideband VHF/UHF",
         "Wide, clean VHF/UHF spans through libairspy with a bias tee for active antennas and converters.",
         "HF needs a SpyVerter and its 120 MHz offset; the full sample rate loads a USB 2.0 port heavily."},
        {"HackRF One (GSG / Nooelec RX-Only)", "1 MHz - 6.0 GHz", "8-bit MAX5864 (~45 dB DR)",
         "~16-18 MHz (up to 20 MS/s)", "Poor bare HF (use BPF or Rig RX-Out)", "Wideband VHF/UHF/SHF & Microwave IF",
         "The widest spans of the list through libhackrf, useful as a microwave IF display; used receive-only here.",
         "The 8-bit front end overloads easily on HF; never connect it where a transmitter can reach its input."},
        {"RX-888 / MkII / MkIII (LTC2208 USB 3.0 DDC)", "1 kHz - 64 MHz (ADC) + 24 MHz - 1.8 GHz",
         "16-bit LTC2208 (~105+ dB decimated)", "4.0 MHz DDC window across 0-64 MHz", "Elite 16-Bit Direct-Sampling HF",
         "Good (internal R828D VHF/UHF path)",
         "Direct 16-bit sampling of all HF through the program's own SDDC library, with no vendor driver.",
         "Requires blue USB 3.0 SuperSpeed root port (128 MB/s raw ADC fails on USB 2.0); runs warm -- maintain enclosure "
         "airflow."},
        {"Network IQ: rtl_tcp & Airspy SpyServer", "Remote SDR dependent", "8 / 12 / 16-bit TCP IQ",
         "50 kHz - 2.4 MHz (LAN/WAN)", "a remote station's small computer or an Android phone over USB OTG",
         "Remote tower / attic VHF/UHF node",
         "Puts the receiver at the antenna: the panadapter reads IQ from a host and port on the network.",
         "The span is limited by the network link; a slow or lossy link stalls or drops the waterfall."},
        {"Hermes-Lite 2 (OpenHPSDR UDP :1024)", "100 kHz - 38.4 MHz", "12-bit AD9866 (~75+ dB DR)",
         "384 kHz per FPGA DDC slice", "Excellent Open-Source LAN HF DDC", "HF / 10m only (unless transverter)",
         "Found on the local network by its discovery probe and streamed over UDP, with no driver to install.",
         "Used here as a receiver only; the probe must be switched on and the board reachable on UDP port 1024."},
        {"SoapySDR Runtime Bridge (Optional)", "Vendor module dependent", "12 - 16 bit typical",
         "Up to 10 MHz (device dependent)", "PlutoSDR (mod), LimeSDR, USRP", "Full VHF / UHF / Microwave SDRs",
         "Reaches any receiver that has a SoapySDR module installed, without a driver of its own.",
         "Needs the SoapySDR library and the device's module; its probe is optional and off until switched on."},
    };
    // Makes the function repeatable. Rows are appended, so a second call on the same topic would
    // otherwise leave 22 of them. Title and headers need no such step because they are assigned as
    // a whole.
    ATopic.ComparisonRows.clear();
    // Converts one receiver family per pass, in source order, and the inner braces make a row
    // element out of the converted list. The loop variable is a reference to the small list
    // object, and the cell texts are first copied inside MakeStringArray.
    for (const auto& r : rows)
        ATopic.ComparisonRows.push_back({MakeStringArray(r)});
}

// Builds the topics afresh on each call and returns them by value, so the caller owns the result.
// Apart from one host constant the content is literal text: a port, shortcut or caption changed
// elsewhere in the program does not reach the help until it is changed here too. The order of the
// blocks is the order of the vector, with categories running 1, 2, 3, 5, 6, 7 and then 4.
std::vector<THelpTopic> BuildHelpTopicsInCode()
{
    std::vector<THelpTopic> out;
    // One slot for each of the 33 Begin and AddTopic pairs below, so the vector does not have to
    // move topics while it grows. It is a hint and not a limit: a 34th topic would still be
    // stored, at the price of a reallocation.
    out.reserve(33);
    // Binds the builder to the result vector and gives it an empty record. Being declared after
    // the vector it is destroyed before it, so its reference does not dangle.
    TTopicBuilder b{out, {}};
    // A short name for the builder's working record. It stays valid through all the topics because
    // Begin assigns new content into the same object. It does not point into the result vector, so
    // growth of that vector cannot break it, and writing through it never changes a topic that is
    // already stored.
    THelpTopic& t = b.T;
    // Takes the default reporter host from the constant in Model::SpotFeeds, so the help names the
    // host which that code defines and not a second typed copy. Host names are plain ASCII, for
    // which Latin-1 and UTF-8 decoding give the same text. The value is converted once and used
    // twice, in the title and the keywords of modes.freedv_reporter.
    const QString freeDvHost = QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost);

    // ---- 1 Getting Started & Shortcuts
    b.Begin("overview.welcome", 1, "Welcome to Quillhaven & Console Navigation",
            "The station console at a glance: banner, hamburger menu, the two main tabs and the tool windows.",
            "QUILLHAVEN > GETTING STARTED",
            "welcome overview navigation banner hamburger menu theme dark light sqlite layout tabs version about 73 "
            "shutdown exit");
    // The adjacent literals join into one string and nothing is put between them, so each piece
    // but the last ends in a space; drop one and two words run together on the page. The two main
    // tabs named here have entries of their own below, tabRigControl and tabContactLog, so a
    // renamed tab needs both places changed.
    t.Overview = S(
        "Quillhaven brings the transceiver, the logbook, band activity and the digital modes of one station together in "
        "one main window. The banner at the top holds the hamburger menu, the audio buttons, the theme selector and the "
        "? help button; below it the Rig Control tab controls the radio and the Contact Log tab keeps the logbook. Every "
        "other tool opens as its own window from the hamburger menu or its keyboard shortcut. Everything the program "
        "keeps lives in one SQLite database in the data folder, and the window layout is remembered between runs.");
    // A comma ends a step; a line break in the source does not. Seven literals here give five
    // steps, because the fourth and the fifth step are each split over two lines.
    t.WorkflowSteps = MakeStringArray({
        "Open Station Configuration from the hamburger menu and enter your callsign, licence class and station details.",
        "Connect your transceiver on the Rig Control tab: choose the rig slot, model and port, then click Connect.",
        "Log contacts on the Contact Log tab, or with the quick entry card on the Rig Control tab.",
        "Open tool windows (Callsign Lookup, Band Activity Map, Operating Modes and the others) from the hamburger menu or "
        "their shortcuts.",
        "Close the program with Exit Quillhaven (73) in the hamburger menu, so the layout is saved and the station signs "
        "off cleanly.",
    });
    // Two statements here are repeated elsewhere: that the rig is never connected at start, in the
    // overview of rig.connection, and that Dismiss lasts for the session, in the
    // btnStationWarnDismiss entry below. A change of either behaviour has to reach both copies.
    t.TipsAndNotes = MakeStringArray({
        "Press F1 over any control, or click the ? button, to open the help for that window with the control "
        "spotlighted.",
        "The theme selector switches between the light and dark theme at once, or follows the desktop's setting.",
        "The station configuration warning banner appears while the profile is incomplete; Dismiss hides it for this "
        "session only.",
        "The rig is never connected at start: connecting is always your own action.",
        "Window positions, the selected tab and the card proportions are restored at the next start.",
    });
    // The assignment replaces the control list as a whole. btnMenuModes also has an entry in
    // modes.cw_decoder, with a slightly different label and text. A search of the vector by
    // control name from the front therefore meets this one first, as this topic is stored first.
    t.Controls = {
        E("btnHamburgerMenu", "Hamburger Menu", "Opens the main menu with every tool window, configuration, help and exit."),
        E("btnMenuCallsignLookup", "Callsign Lookup (Ctrl+Shift+L)", "Opens the callsign lookup window."),
        E("btnMenuBandActivity", "Band Activity Map (Ctrl+Shift+A)", "Opens the live band activity map and spot grid."),
        E("btnMenuModes", "Operating Modes (Ctrl+Alt+M)", "Opens the Operating Modes console with its CW, FreeDV and ARQ tabs."),
        E("recStationWarnBanner", "Station Configuration Warning Banner",
          "Says what is missing from the station configuration until it is complete."),
        E("btnStationWarnConfigure", "Open Configuration...", "Opens the station configuration window at the missing item."),
        E("btnStationWarnDismiss", "Dismiss Warning",
          "Hides the Station Configuration warning banner for the current session."),
        E("btnMenuAbout", "About Quillhaven", "Shows the program version, the data folder and the update check."),
        E("btnMenuExit", "Exit Quillhaven (73)", "Saves the window layout, stops the modes and closes the program."),
        E("btnBannerAudioRec", "Audio Rec Button (Ctrl+Alt+A)",
          "Opens the TX/RX audio recorder and shows its state on the banner."),
        E("btnBannerHelp", "? Help Button", "Opens this help for the main window and its current tab."),
        E("cmbTheme", "Theme Selector", "Switches between the light, dark and desktop-following theme."),
        E("tabRigControl", "Rig Control Tab", "Shows the transceiver controls, VFO display, meters and quick log."),
        E("tabContactLog", "Contact Log Tab", "Shows the logbook with the contact entry card, search and ADIF export."),
    };
    // All three ids name topics that are built further down. That works because L passes on just
    // the id text and a caption, never a pointer to a topic, so the order in which topics are
    // built does not matter to links.
    t.Related = {L("overview.shortcuts", "Keyboard Shortcuts & Mouse Gestures"),
                 L("modes.freedv", "FreeDV Digital Voice"), L("tool.backuprestore", "Backing Up Your Station Data")};
    b.AddTopic();

    // Repeats in one place shortcuts that also stand in titles, labels and overviews, such as
    // Ctrl+Shift+L in the lookup topic. The copies are independent text. When a key changes,
    // search the whole function for the old spelling, keywords included, where it is written in
    // lower case as in ctrl+shift+l.
    b.Begin("overview.shortcuts", 1, "Keyboard Shortcuts, Mouse Wheel & Touch Gestures",
            "Every keyboard shortcut of the console and the mouse gestures of the rig tab.",
            "QUILLHAVEN > SHORTCUTS & GESTURES",
            "shortcuts hotkeys f1 keyboard mouse wheel vfo panadapter ctrl alt shift modes cw freedv rade ptt space "
            "tuning backup restore");
    t.Overview = S(
        "The console can be driven from the keyboard: each tool window has a shortcut that opens it, and the same "
        "shortcut closes it again while it is open. The shortcuts work in the main window and in the tool windows. On "
        "the Rig Control tab the mouse wheel tunes the VFO under the pointer, and the panadapter and meters answer "
        "clicks and the wheel as described in the tips below.");
    // The steps field is used here as a reference list, one shortcut per entry in the form key,
    // colon, effect, so these entries may be reordered freely, unlike those of a real procedure.
    // The Spacebar entry carries its own condition, because it holds on the FreeDV tab while the
    // modem runs.
    t.WorkflowSteps = MakeStringArray({
        "F1: Open Context-Sensitive Help for the active window, tab, and hovered/focused control.",
        "Ctrl+Shift+L: Open or close the Callsign Lookup window.",
        "Ctrl+Shift+A: Open or close the Band Activity Map window.",
        "Ctrl+Alt+M: Open or close the Operating Modes console (CW, FreeDV, ARQ Data).",
        "Spacebar on the FreeDV tab: Key or unkey the transmitter while the FreeDV modem runs.",
        "Ctrl+Shift+M: Open or close the Memory Presets window.",
        "Ctrl+Shift+S: Open the Manual Self-Spot window.",
        "Ctrl+Shift+R: Open or close the Hamlib rigctld CAT Server window.",
        "Ctrl+Alt+L: Open or close the Remote QSO Log Server window.",
        "Ctrl+Alt+A: Open or close the TX/RX Audio Recorder.",
        "Ctrl+Shift+E: Open or close the OmniRig INI Editor.",
        "Ctrl+Shift+B: Open or close the Backup & Restore window.",
    });
    // The step sizes of Step: Auto appear again in the tips of rig.vfo and have to be changed in
    // both lists. Shift multiplies them by ten: in SSB, with its 500 Hz step, one wheel step with
    // Shift held moves the VFO by 5 kHz.
    t.TipsAndNotes = MakeStringArray({
        "Mouse wheel over a VFO of the glass display: tunes that VFO by the tuning step; with Step: Auto the step follows "
        "the mode (100 Hz for CW, RTTY and data, 500 Hz for SSB, 1 kHz for AM, 5 kHz for FM).",
        "Shift with the mouse wheel tunes ten times the step; a click on the other VFO's row selects it.",
        "Panadapter: a click on the spectrum or waterfall tunes the rig to that frequency.",
        "Power gauge: the RF power gauge shows the set-point the rig reports beside the measured output.",
        "A shortcut pressed while its window is open closes the window again.",
    });
    // Three of these four entries also exist in the topic of their own card: the glass display in
    // rig.vfo, the sensitivity in rig.panadapter and the meters in rig.meters_solar. The
    // panadapter canvas has its entry just here, so taking it out would leave that control without
    // one.
    t.Controls = {
        E("pnlRigGlassDisplay", "VFO Glass Display", "Shows VFO A and B; the mouse wheel tunes the VFO under the pointer."),
        E("pnlPanCanvas", "Panadapter Canvas", "The spectrum and waterfall; a click tunes the rig to that frequency."),
        E("pnlPanSens", "Panadapter Sensitivity", "Sets the reference level and range of the spectrum and waterfall."),
        E("pnlRigMetersCard", "Meters Card", "The analog gauges for S-meter, RF power, SWR, ALC and compression."),
    };
    t.Related = {L("rig.vfo", "VFO Glass Display & Wheel Tuning"), L("rig.panadapter", "Panadapter & Waterfall"),
                 L("overview.welcome", "Console Navigation")};
    b.AddTopic();

    // ---- 2 Lookup, Band Map & Logging
    b.Begin("callsign.lookup", 2, "Callsign Lookup Window (Ctrl+Shift+L)",
            "Looks up licence, name, location and grid of a callsign from the public callbooks.",
            "CALLSIGN LOOKUP > SEARCH & DETAILS",
            "callsign lookup window ctrl+shift+l fcc uls qrz hamqth callook international dxcc grid coordinates json");
    // Says which source answers which call: US calls come from FCC data, others from the callbooks
    // enabled in the configuration, and that second half is what the link to config.services
    // serves. The cache gets a sentence here and a full page in callsign.cache. Both pages say
    // that a cached record is shown without going online, so keep them in agreement.
    t.Overview = S(
        "The Callsign Lookup window (hamburger menu or Ctrl+Shift+L) finds the owner of a callsign. US calls are answered "
        "from the FCC licence data, international calls from the callbooks enabled under External Services in the "
        "station configuration. Every answer is kept in the local SQLite cache, so a callsign looked up once is shown "
        "again at once, even offline. The License & Location tab shows the licence, address, grid and coordinates; Raw "
        "JSON shows the record as received.");
    // The third step is there because of the cache. By the btnLookup entry, a plain lookup is
    // answered from the cache when it holds the record, so an outdated record would keep coming
    // back unless the user asks for fresh data with Force Refresh.
    t.WorkflowSteps = MakeStringArray({
        "Type a callsign into the search box and press Enter or click Lookup.",
        "Read the licence class, status, name, address and grid on the License & Location tab.",
        "Click Force Refresh whenever you want to bypass the local SQLite cache and pull fresh online registry data.",
        "Open the location on a map, the licence record or the callbook page with the link buttons.",
        "Look at the Raw JSON tab to see the record exactly as the service answered it, and copy it when needed.",
    });
    t.TipsAndNotes = MakeStringArray({
        "A callsign in the cached list on the left is shown again with one click, without going online.",
        "International lookups need an enabled callbook account under External Services in the configuration.",
    });
    // Tab pages stand beside buttons and edit boxes in this list, so each page named in the
    // overview has an entry as well. The link buttons differ in reach: the licence portal entry
    // speaks of US callsigns, while the map and callbook entries carry no such limit.
    t.Controls = {
        E("edtCallsign", "Callsign Search Box", "Takes the callsign to look up; Enter starts the lookup."),
        E("btnLookup", "Lookup", "Looks the callsign up, answering from the cache when it holds the record."),
        E("btnForceRefresh", "Force Refresh", "Looks the callsign up online even when the cache holds it."),
        E("tabLicense", "License & Location Tab", "Shows licence class, status, name, address, grid and coordinates."),
        E("tabJson", "Raw JSON Tab", "Shows the record as received from the service, read-only."),
        E("btnOpenMap", "Open Google Map", "Opens the station's coordinates on a web map."),
        E("btnOpenULS", "US License Portal", "Opens the FCC licence record of a US callsign."),
        E("btnOpenQRZ", "View on QRZ.com", "Opens the callsign's page on QRZ.com."),
    };
    t.Related = {L("callsign.cache", "Offline Cache & Diagnostics"), L("config.services", "Callbook API Accounts"),
                 L("log.contacts", "Logging the Contact")};
    b.AddTopic();

    // A second topic for the same window as callsign.lookup. That one covers searching and the
    // record pages, this one the cached list on the left and the diagnostics page. The two control
    // lists do not overlap, so a control named in one of them leads to a single page.
    b.Begin("callsign.cache", 2, "Offline SQLite Cache & Lookup Diagnostics",
            "The cached callsigns, their filter and cleanup, and the lookup database diagnostics.",
            "CALLSIGN LOOKUP > CACHE & DIAGNOSTICS",
            "cache sqlite history offline filter delete clear diagnostics database folder");
    t.Overview = S(
        "Every callsign the lookup window has answered is kept in the local SQLite cache and listed on the left of the "
        "window, newest first. The filter narrows the list as you type, and a click shows the cached record without "
        "going online. The Cache Diagnostics tab tells how many records the cache holds, where the database file lies "
        "and how the last lookups went.");
    // The two ways of removing records differ in reach: Delete Selected takes one callsign, Clear
    // All Cache takes them all. The btnClearCache entry adds that the second asks for confirmation
    // first.
    t.WorkflowSteps = MakeStringArray({
        "Type part of a callsign into the filter box to narrow the cached list.",
        "Click a callsign in the list to show its cached record at once.",
        "Select a callsign and click Delete Selected to remove it, or Clear All Cache to empty the cache.",
        "Open the Cache Diagnostics tab to check the record count and the database location, and open its folder.",
    });
    // Both tips follow from one fact, that the cache lives in the station database beside the
    // logbook, profile and presets. The first tells the reader that clearing the cache leaves
    // those alone; the second, that a backup of the database brings the cache along.
    t.TipsAndNotes = MakeStringArray({
        "Clearing the Callsign Lookup cache never deletes your logged QSOs, station profile, or VFO memory presets.",
        "The cache is part of the station database, so backups carry it too.",
    });
    t.Controls = {
        E("edtCacheFilter", "Cache Filter", "Narrows the cached-callsign list to entries containing the typed text."),
        E("lbHistory", "Cached Callsign List", "Lists the cached callsigns; a click shows the cached record."),
        E("btnDeleteCached", "Delete Selected", "Removes the selected callsign from the cache."),
        E("btnClearCache", "Clear All Cache", "Removes every cached callsign after confirmation."),
        E("tabDiagnostics", "Cache Diagnostics Tab", "Shows the cache's record count, database path and lookup state."),
        E("btnOpenCacheFolder", "Open Database Folder", "Opens the folder that holds the station database."),
    };
    t.Related = {L("callsign.lookup", "Callsign Search & Details"), L("tool.backuprestore", "Backing Up the Database")};
    b.AddTopic();

    // The only topic for the band map window. The FreeDV Reporter card and the activity grid of
    // the rig tab show some of the same stations and spots, and their topics,
    // modes.freedv_reporter and rig.meters_solar, both link back to this id.
    b.Begin("band.activity", 2, "Live Band Activity Map Window (Ctrl+Shift+A)",
            "Activation, cluster and FreeDV Reporter spots on a world map and in a sortable grid.",
            "BAND ACTIVITY > MAP & SPOT GRID",
            "band activity map window ctrl+shift+a spots pota sota rbn pskreporter dx cluster freedv reporter columns "
            "group sort rotate red out of privileges license class");
    // The red marking depends on the licence class, which is edited on the page described in
    // config.profile. The same rule is worded again in that topic, in the tips below and in
    // rig.meters_solar, so another colour or another rule means four edits in as many places.
    t.Overview = S(
        "The Band Activity Map window (hamburger menu or Ctrl+Shift+A) fetches current spots from POTA, SOTA, a DX "
        "cluster web feed and FreeDV Reporter, and shows them on a world map and in a grid. Filters for HF, band, "
        "activity type, source and a search text narrow both views. Spots outside the privileges of your licence class "
        "are marked red. The same spots feed the activity grid on the Rig Control tab.");
    t.WorkflowSteps = MakeStringArray({
        "Open the window from the hamburger menu or with Ctrl+Shift+A.",
        "Choose HF only, a band, an activity type and a source to narrow the spots.",
        "Type a callsign, reference or comment into the search box to find a spot.",
        "Switch between the map and grid layouts with the layout button.",
        "Choose the grid's columns with Columns (Hide / Order), and sort or group by clicking the column headers.",
        "Click a spot to see its details, or double-click it to look up its callsign.",
    });
    // The last tip covers a case a user can create by clearing a setting: an empty host means that
    // the feed is left out, not that some default host takes its place.
    t.TipsAndNotes = MakeStringArray({
        "Red rows are outside the privileges of the licence class set in the operator profile.",
        "Refresh Band Activity in the hamburger menu fetches the spots at once.",
        "The feed hosts are settings; an empty host leaves that feed out.",
    });
    // The first five entries are filters, and by the overview they narrow the map and the grid
    // alike. The grid entry repeats the click rules from the last two workflow steps: a header
    // click sorts, one click on a spot shows its details and a double-click looks up the callsign.
    t.Controls = {
        E("chkBaHF", "HF", "Shows only spots on the HF bands."),
        E("cmbBaBand", "Band Filter", "Shows only the spots of one band."),
        E("cmbBaActivityType", "Activity Type", "Shows only one kind of activity, such as POTA or SOTA."),
        E("cmbBaSource", "Spot Source", "Shows only spots from one source feed."),
        E("edtBaSearch", "Search", "Shows only spots whose callsign, reference or comment contains the text."),
        E("btnBaToggleLayout", "Rotate: Left / Right", "Switches between the map and grid layouts."),
        E("btnBaColumns", "Columns (Hide / Order)", "Chooses which columns the spot grid shows."),
        E("gridBandActivity", "Spot Grid", "Lists the spots; click headers to sort, a spot for its details, double-click to look up its callsign."),
    };
    t.Related = {L("modes.freedv_reporter", "FreeDV Reporter Stations"), L("rig.panadapter", "Panadapter & Waterfall"),
                 L("log.contacts", "Logging a Spotted Contact")};
    b.AddTopic();

    // The central page for logging. Eight other topics link to this id, among them the quick log,
    // the audio recorder, the remote log server and the CW encoder, so renaming it means changing
    // all of those links.
    b.Begin("log.contacts", 2, "Contact Log, Auto-Lookup & ADIF Export",
            "The QSO logbook: the entry card, search, editing and ADIF 3.1.4 export.",
            "CONTACT LOG > QSO LOGBOOK", "contact log qso adif export pull rig rst utc grid pota sota edit search");
    // ADIF 3.1.4 is written out in three places of this topic: the subtitle, this text and the
    // btnLogExportAdif entry. They are plain text and not tied to the export code, so another
    // export version means editing all three.
    t.Overview = S(
        "The Contact Log tab keeps every logged contact in the station database. The entry card takes the callsign, "
        "time, frequency, band, mode and reports; the owner's name, location and grid are filled from the callsign "
        "lookup, and Pull from Rig copies frequency, band, mode and power from the connected rig. The grid below lists the "
        "contacts newest first; a search narrows it and a row opens the contact for editing. Export ADIF writes the "
        "logbook as an ADIF 3.1.4 file.");
    // Pull from Rig comes before the check and the save because it writes into the card. What it
    // copies is frequency, band, mode and power; the reports and notes have to be typed, which is
    // what the third step reminds the user of.
    t.WorkflowSteps = MakeStringArray({
        "Type the callsign into the entry card; name, location and grid are looked up for you.",
        "Click Now to stamp the current UTC time, and Pull from Rig to copy frequency, band, mode and power from the rig.",
        "Check the reports and notes, then click Save Contact to store the contact.",
        "Click New / Clear to clear the card for the next contact.",
        "Search the logbook with the search box, and click Export ADIF to write an ADIF file.",
    });
    // The merge rule with numbers: if the same call, band and mode arrive again 60 seconds after
    // the stored contact, only its empty fields are filled; if they arrive two minutes later, the
    // rule no longer applies and they count as a contact of their own. The 90 seconds stand again
    // in the tips of server.remotelog.
    t.TipsAndNotes = MakeStringArray({
        "Contacts that arrive from the remote log server or the mode tabs within 90 seconds of a stored one with the same "
        "call, band and mode fill only its empty fields instead of making a duplicate.",
    });
    // btnLogSave has two meanings. It adds a contact when the card holds a new one, and changes
    // the stored one when the card was opened from the grid. That makes btnLogNew more than a
    // convenience, as it readies the card for a new contact after an edit.
    t.Controls = {
        E("edtLogCallsign", "Callsign", "The contact's callsign; the owner's details are looked up from it."),
        E("btnLogNowUtc", "Now", "Sets the contact time to the current UTC time."),
        E("btnLogPullRig", "Pull from Rig", "Copies frequency, band, mode and power from the connected rig."),
        E("btnLogSave", "Save Contact", "Stores the contact, or the changes to an opened contact."),
        E("btnLogNew", "New / Clear", "Clears the entry card for a new contact."),
        E("edtLogSearch", "Log Search", "Narrows the logbook to contacts containing the text."),
        E("btnLogExportAdif", "Export ADIF", "Writes the logbook to an ADIF 3.1.4 file."),
    };
    t.Related = {L("server.remotelog", "Contacts from Other Programs"), L("rig.quicklog", "Rig Tab Quick Log"),
                 L("config.defaults", "Operating Defaults")};
    b.AddTopic();

    // ---- 3 Corrix CAT, VFO & Panadapter
    b.Begin("rig.connection", 3, "Corrix CAT Connection, Serial Ports & TCP Bridges",
            "Connects a transceiver over a serial port or a TCP endpoint in one of two rig slots.",
            "RIG CONTROL > CAT CONNECTION", "corrix cat connect com port baud rts dtr omnirig ini tcp slot rig1 rig2");
    t.Overview = S(
        "The rig toolbar at the top of the Rig Control tab connects the transceiver through the Corrix CAT engine. Two "
        "rig slots keep two complete setups; each holds a transceiver model (an OmniRig-format rig definition from the "
        "Rigs folder), a port, a baud rate and the RTS/DTR line levels. A port is a serial device such as /dev/ttyUSB0 "
        "or a network endpoint written tcp://host:port. Connecting is always your action: the rig is never connected "
        "at start.");
    // The slot comes first because each slot holds its own model, port, baud rate and line levels.
    // Switching the slot after the other steps would bring up the other setup in place of the
    // values just entered.
    t.WorkflowSteps = MakeStringArray({
        "Choose Rig 1 or Rig 2 in the rig slot selector.",
        "Pick your transceiver model from the list of rig definitions.",
        "Choose the serial port (click Scan to list them again) or type a tcp://host:port endpoint.",
        "Set the baud rate and the RTS/DTR lines your interface needs.",
        "Click Connect; the button reads Disconnect while the link is up.",
    });
    // Explains two states that can look like a fault. A port path that is missing is kept and
    // reported, not replaced by another port, and a link in error goes on retrying by itself, so
    // it ends just when the user clicks Disconnect.
    t.TipsAndNotes = MakeStringArray({
        "A port path that does not exist is kept and reported; a link in error keeps retrying until you click "
        "Disconnect.",
        "Edit or check a rig definition with the OmniRig INI Editor (Ctrl+Shift+E).",
    });
    // The first string must keep the control's own spelling even where the label says something
    // else: cmbRigEngine is the identifier of what the screen calls the rig slot. btnRigConnect is
    // one button with two captions, which is why its label names both.
    t.Controls = {
        E("cmbRigEngine", "Rig Slot (Rig 1 / Rig 2)", "Switches between the two saved rig setups."),
        E("cmbRigModel", "Transceiver Model", "Chooses the rig definition of your transceiver."),
        E("cmbRigPort", "Port / TCP Selector",
          "Chooses serial /dev/tty port or custom tcp://host:port network CAT endpoint."),
        E("btnRigScanPorts", "Scan Ports", "Lists the serial ports present now."),
        E("cmbRigBaud", "Baud Rate", "Sets the serial speed of the CAT link."),
        E("cmbRigLines", "RTS / DTR Lines", "Sets the levels of the RTS and DTR lines while connected."),
        E("chkRigExtMeters", "Ext Meters Checkbox", "Polls the extended meters (SWR, ALC, compression) where the rig has them."),
        E("btnRigConnect", "Connect / Disconnect", "Opens or closes the CAT link to the transceiver."),
    };
    t.Related = {L("tool.riginieditor", "Editing Rig Definitions"), L("server.rigctld", "Sharing the Rig over rigctld"),
                 L("rig.vfo", "VFO Glass Display")};
    b.AddTopic();

    // Covers the display itself: reading it, selecting a VFO and tuning with the wheel. Typed
    // frequencies, swapping and split belong to rig.tuning_modes, although swap and split are
    // among the keywords here too. The two topics link to each other.
    b.Begin("rig.vfo", 3, "VFO A / VFO B Glass Display & Mouse-Wheel Tuning",
            "The frequency display of both VFOs, wheel tuning and the spot and memory buttons.",
            "RIG CONTROL > VFO GLASS DISPLAY",
            "vfo a b select swap glass display wheel tuning step auto split dsp lock spot save memory");
    t.Overview = S(
        "The glass display shows VFO A and VFO B with their frequencies, modes and the state of the link, with the "
        "selected VFO highlighted. The mouse wheel over a VFO row tunes that VFO by the tuning step; the badge on the "
        "display tells the current wheel step. Split and mode locks are shown beside the frequencies. The two buttons "
        "on the display spot the current frequency and save it as a memory preset.");
    t.WorkflowSteps = MakeStringArray({
        "Connect the rig on the toolbar; the display follows the transceiver.",
        "Click a VFO row to select that VFO.",
        "Turn the mouse wheel over a VFO to tune it by the tuning step.",
        "Hold Shift while turning the wheel to tune ten times faster.",
        "Click Spot Me to open the self-spot window with the current frequency.",
        "Click + Save Mem to save the current VFO as a memory preset.",
    });
    // The same step sizes as in the tips of overview.shortcuts. The factor of ten with Shift is a
    // workflow step above and is not repeated here. The second tip covers the case with no rig
    // connected: the wheel still moves the frequencies shown, starting from the last ones known.
    t.TipsAndNotes = MakeStringArray({
        "With Step: Auto the wheel step follows the mode: 100 Hz for CW, RTTY and data, 500 Hz for SSB, 1 kHz for AM and "
        "5 kHz for FM.",
        "While disconnected the display keeps the last frequencies and tunes them offline.",
        "A digital mode that locks the rig shows its lock on the display.",
    });
    // Each of the two buttons opens the way to a feature with a page of its own, tool.selfspot and
    // tool.memories. Those pages mention the button without quoting its caption, whereas the
    // workflow above does quote it, so a new caption has to be changed here and in those steps.
    t.Controls = {
        E("pnlRigGlassDisplay", "VFO Glass Display", "Shows both VFOs; click selects a VFO, the wheel tunes it."),
        E("btnVfoSelfSpot", "Spot Me", "Opens the self-spot window with the current frequency and mode."),
        E("btnVfoSaveMem", "+ Save Mem", "Saves the current VFO as a new memory preset."),
    };
    t.Related = {L("rig.tuning_modes", "Tuning Keypad & Modes"), L("tool.memories", "Memory Presets"),
                 L("tool.selfspot", "Spotting Yourself")};
    b.AddTopic();

    b.Begin("rig.tuning_modes", 3, "Tuning Keypad, VFO A/B Controls & Mode Warning Policy",
            "Direct frequency entry, VFO select, swap, equalise and split, steps, modes, filters and PTT.",
            "RIG CONTROL > TUNING, AUTO-MODE & WARNINGS",
            "qsy vfo select a/b swap a<>b a=b split band conventions auto mode override warning policy disable cw data "
            "sstv rtty band buttons");
    // The mode warning policy is described in two topics because it is offered in two places, as
    // cmbRigModeWarn on this card and as cmbDefModeWarn on the configuration page. The topics link
    // to each other, so the reader of one finds the other.
    t.Overview = S(
        "The tuning keypad card holds the controls that change the rig's frequency and mode. Type a frequency to jump "
        "there, select VFO A or B, swap or equalise them and switch split. The tuning step sets the wheel and keypad "
        "step, the mode and filter boxes set the rig's mode and filter, and PTT keys the transmitter. The mode warning "
        "policy decides what happens when a new frequency lies in a part of the band whose convention calls for "
        "another mode.");
    // The direction of A=B matters: it copies from the active VFO to the other one. With A active
    // on 14.074 MHz and B on 7.074 MHz, both stand on 14.074 MHz afterwards and the old frequency
    // of B is gone. Choosing the active VFO with A/B first therefore decides which frequency
    // survives.
    t.WorkflowSteps = MakeStringArray({
        "Type a frequency in MHz or kHz into the frequency box and press Enter to tune there.",
        "Use A/B to select the VFO, A<>B to swap the two and A=B to copy the active one to the other.",
        "Click SPL to transmit on the other VFO.",
        "Choose a tuning step, or Step: Auto to let the mode choose it.",
        "Choose the mode and filter for the active VFO.",
        "Choose the mode warning policy: warn, switch the mode automatically or do nothing.",
    });
    t.TipsAndNotes = MakeStringArray({
        "Band conventions can be followed or ignored in the operating defaults of the configuration.",
        "PTT TX keys the transmitter through CAT; click again to return to receive.",
    });
    // Captions such as A<>B are stored as plain text with their angle brackets, and no escaping is
    // done in this function, so a view that renders rich text has to escape them itself.
    // lblRigKeypadTitle is a heading and not an input; its entry gives the card as a whole a place
    // in the list.
    t.Controls = {
        E("cmbRigModeWarn", "Mode Warning Policy", "Chooses what a tune into another mode's band segment does."),
        E("lblRigKeypadTitle", "Keypad Title", "Heads the tuning keypad card."),
        E("edtRigFreqInput", "Frequency Entry", "Takes a frequency in MHz or kHz; Enter tunes the rig there."),
        E("btnRigSelectVfo", "A/B", "Selects VFO A or VFO B as the active VFO."),
        E("btnRigSwapAB", "A<>B", "Swaps the frequencies and modes of VFO A and VFO B."),
        E("btnRigEqAB", "A=B", "Copies the active VFO to the other VFO."),
        E("btnRigSplit", "SPL", "Switches split operation on or off."),
        E("cmbRigTuneStep", "Tuning Step", "Sets the step of the wheel and the keypad, or Auto by mode."),
        E("cmbRigMode", "Mode", "Sets the operating mode of the active VFO."),
        E("cmbRigFilter", "Filter", "Sets the receive filter of the rig."),
        E("btnRigPtt", "PTT TX", "Keys the transmitter through CAT, or returns to receive."),
    };
    t.Related = {L("config.defaults", "Band Conventions & Warnings"), L("rig.vfo", "VFO Glass Display")};
    b.AddTopic();

    // A short page for the compact entry card. Its buttons do the same work as those in
    // log.contacts, which describes them in more detail. What is particular to this card is the
    // double-click in the activity grid, which rig.meters_solar mentions from the grid's side.
    b.Begin("rig.quicklog", 3, "Embedded Rig Control Quick QSO Log",
            "Logs a contact from the Rig Control tab without leaving the radio.",
            "RIG CONTROL > NEW CONTACT ENTRY", "quick log rig control contact entry pull rig spot double click");
    t.Overview = S(
        "The quick log card on the Rig Control tab is a compact contact entry card that writes into the same logbook as "
        "the Contact Log tab. Pull Rig copies the rig's frequency, band, mode and power, and a double-click on a spot in "
        "the activity grid looks its callsign up in the quick log. Saved contacts appear on the Contact Log tab at once.");
    t.WorkflowSteps = MakeStringArray({
        "Type the callsign, or double-click a spot in the activity grid.",
        "Click Pull Rig to fill frequency, band, mode and power from the rig.",
        "Click Save to log the contact, then Clear for the next one.",
    });
    // A single tip still has to be given as a list. The inner braces make an initializer list of
    // one string, so the field receives a QStringList with one element.
    t.TipsAndNotes = MakeStringArray({"The quick log and the Contact Log tab share one logbook."});
    // The captions are shorter than on the Contact Log tab for the same actions: Save against Save
    // Contact, Pull Rig against Pull from Rig, Clear against New / Clear. A search for one caption
    // misses the other, so look for both when such an action changes.
    t.Controls = {
        E("edtRigLogCallsign", "Callsign", "The contact's callsign; the owner's details are looked up from it."),
        E("btnRigLogPullRig", "Pull Rig", "Copies frequency, band, mode and power from the rig."),
        E("btnRigLogSave", "Save", "Stores the contact in the logbook."),
        E("btnRigLogNew", "Clear", "Clears the quick log for the next contact."),
    };
    t.Related = {L("log.contacts", "Contact Log & ADIF Export"), L("tool.audiorec", "Linking Audio Recordings to QSOs")};
    b.AddTopic();

    // One of the two topics that carry the receiver table. The keywords hold receiver names,
    // libraries and protocols, including short forms such as hl2 that appear neither in the
    // overview nor in the steps.
    b.Begin("rig.panadapter", 3, "Multi-SDR Wideband Panadapter, IF-Tap & HiDPI Waterfall",
            "A spectrum and waterfall from an SDR receiver on the Rig Control tab that follows the rig.",
            "RIG CONTROL > MULTI-SDR PANADAPTER",
            "sdr sdrplay rsp rtlsdr blog v4 v3 nooelec nesdr ham it up airspy hf+ discovery r2 mini hackrf rx888 mkii "
            "sddc rtl_tcp spyserver hermes lite 2 hl2 soapysdr fixed if tap bias tee swap iq ppm panadapter waterfall");
    // Separates two ways of following the rig. With direct tuning the receiver goes to the VFO
    // frequency; on an IF tap it stays at one fixed IF while the transceiver does the tuning. The
    // frequency mode box, the IF field and the first tip all rest on that difference, so keep the
    // terms the same throughout the topic.
    t.Overview = S(
        "The panadapter card shows a live spectrum and waterfall around the rig's frequency from an SDR receiver: a USB "
        "receiver, a network IQ server (rtl_tcp, SpyServer), a Hermes-Lite 2 on the local network or a SoapySDR device. "
        "It follows the rig's VFO, either tuned directly or, on a transceiver's IF tap, at a fixed IF frequency. The "
        "configuration row holds the frequency mode, PPM correction, IQ swap, bias tee, the network host and the "
        "optional probes.");
    // The configuration step ends with Apply because the values in that row reach the receiver
    // through that button, as the btnPanApplyCfg entry says. The step is split over two literals,
    // and the space after "network host," keeps its two halves apart.
    t.WorkflowSteps = MakeStringArray({
        "Choose the receiver in the device list; click Scan to list the receivers present now.",
        "Click Start SDR to stream; choose span, antenna, gain and palette to suit the band.",
        "Adjust the sensitivity so the noise floor sits low in the waterfall.",
        "Open the configuration with SDR Cfg for frequency mode, PPM, IQ swap, bias tee and network host, "
        "then click Apply.",
        "Click on the spectrum or waterfall to tune the rig there; Expand gives the panadapter more room.",
    });
    // The last tip points to the table that AttachSdrComparison adds at the end of this topic.
    // Without that call the tip would point at nothing.
    t.TipsAndNotes = MakeStringArray({
        "On an IF tap choose the fixed-IF frequency mode and enter the IF frequency of your transceiver.",
        "Track keeps the rig's frequency centred; Peaks marks the strongest signals.",
        "Never connect a receiver where the transmitter's power can reach its input.",
        "The comparison table below helps choose a receiver for your bands.",
    });
    // The entries follow the layout of the card: the main controls up to btnPanCfg, then the row
    // which that button shows or hides, from cmbPanFreqMode to btnPanApplyCfg, and btnPanExpand
    // last. edtPanFreqMHz serves two purposes, a fixed IF or the frequency of a converter, so its
    // text names both.
    t.Controls = {
        E("cmbPanDevice", "SDR Device", "Chooses the receiver that feeds the panadapter."),
        E("btnPanScan", "Scan", "Lists the receivers present now."),
        E("btnPanStart", "Start SDR", "Starts or stops streaming from the receiver."),
        E("cmbPanSpan", "Span", "Sets the width of spectrum shown."),
        E("cmbPanAnt", "Antenna", "Chooses the receiver's antenna input."),
        E("cmbPanGain", "Gain", "Sets the receiver's gain."),
        E("cmbPanPalette", "Waterfall Palette", "Chooses the colours of the waterfall."),
        E("pnlPanSens", "Sensitivity", "Sets the reference level and range of the spectrum and waterfall."),
        E("chkPanTrack", "Track", "Keeps the panadapter centred on the rig's frequency."),
        E("chkPanPeaks", "Peaks", "Marks the strongest signals in the spectrum."),
        E("btnPanCfg", "SDR Cfg", "Shows or hides the receiver configuration row."),
        E("cmbPanFreqMode", "Frequency Mode", "Chooses direct tuning or a fixed IF frequency for an IF tap."),
        E("edtPanFreqMHz", "IF / Offset Frequency", "The fixed IF or converter frequency in MHz."),
        E("edtPanPpm", "PPM Correction", "Corrects the receiver's crystal error in parts per million."),
        E("chkPanSwapIq", "Swap IQ", "Swaps I and Q when the spectrum appears mirrored."),
        E("chkPanBiasTee", "Bias-T", "Powers an active antenna or converter through the antenna input."),
        E("edtPanNetHost", "Network Host", "The host:port of an rtl_tcp, SpyServer or Hermes-Lite 2 receiver."),
        E("chkPanProbeHl2", "HL2 UDP", "Looks for Hermes-Lite 2 boards on the local network."),
        E("chkPanProbeSoapy", "Soapy", "Lists SoapySDR devices through the SoapySDR library."),
        E("btnPanApplyCfg", "Apply", "Applies the configuration row to the receiver."),
        E("btnPanExpand", "Expand", "Gives the panadapter card more room on the tab."),
    };
    t.Related = {L("rig.sdr_hardware_analysis", "SDR Hardware Comparison"), L("rig.vfo", "VFO Glass Display"),
                 L("band.activity", "Band Activity Map")};
    // Writes just the three comparison fields, so its place among the other assignments is free as
    // long as it stays between Begin and AddTopic. The topic receives its own rows, so the result
    // holds the table twice, once here and once in rig.sdr_hardware_analysis.
    AttachSdrComparison(t);
    b.AddTopic();

    // Makes the shared table the main content of a page of its own, for a reader who is choosing a
    // receiver and not operating the card. That is why the control list holds three entries
    // against the full set in rig.panadapter.
    b.Begin("rig.sdr_hardware_analysis", 3, "SDR Hardware Analysis & Comparison Table",
            "Strengths and limits of the receiver families the panadapter supports.",
            "RIG CONTROL > SDR HARDWARE ANALYSIS",
            "sdr comparison table matrix hardware analysis pros cons pitfalls adc bits dynamic range sfdr sdrplay rtlsdr "
            "blog v4 v3 nooelec nesdr xtr e4000 ham it up airspy hf+ discovery r2 mini spyverter hackrf rx888 mkii "
            "ltc2208 usb 3.0 fx3 rtl_tcp spyserver hermes lite 2 soapysdr fixed if tap");
    // Says eleven in words, which has to agree with the rows of AttachSdrComparison and the number
    // in its title. The criteria in the second sentence follow the columns of the table: frequency
    // range, ADC, clean span, then HF and VHF/UHF.
    t.Overview = S(
        "The panadapter works with eleven families of receivers. They differ in frequency range, ADC resolution, the "
        "widest clean span and how well they cope with strong signals on HF and VHF/UHF. The table below compares them "
        "with their strengths and their pitfalls in this station, so you can choose a receiver for your bands and "
        "connect it the right way.");
    // These steps find columns by place or heading: the first column, the HF and VHF/UHF columns,
    // the limits column. Reordering or renaming columns in AttachSdrComparison therefore makes the
    // directions wrong.
    t.WorkflowSteps = MakeStringArray({
        "Find your receiver family in the first column of the table.",
        "Check its frequency range and HF and VHF/UHF columns against the bands you operate.",
        "Read the limits column before you connect it, especially on USB load and overload.",
        "Choose the receiver in the panadapter's device list and start it.",
        "Open the panadapter configuration for PPM, bias tee, IF mode or the network host where the table calls for it.",
    });
    // The table gives about 48 dB for two of the 8-bit families, which is 8 bits at roughly 6 dB
    // each. The first tip can look odd beside that figure, but on an IF tap the signal has already
    // passed the transceiver's front end, so the receiver has less to cope with than on a bare
    // antenna.
    t.TipsAndNotes = MakeStringArray({
        "An 8-bit receiver on a transceiver's IF tap often beats a better receiver on a bare antenna.",
        "Wide spans cost USB bandwidth and processor time; choose the span you need.",
        "Direct-sampling HF receivers need a good antenna filter near broadcast stations.",
        "Network receivers are limited by the link; keep the span within what the link carries.",
    });
    // The same identifiers, labels and texts as in rig.panadapter. New wording there should be
    // repeated here. These three controls are found in two topics, with the panadapter page stored
    // first.
    t.Controls = {
        E("cmbPanDevice", "SDR Device", "Chooses the receiver that feeds the panadapter."),
        E("btnPanCfg", "SDR Cfg", "Shows or hides the receiver configuration row."),
        E("cmbPanSpan", "Span", "Sets the width of spectrum shown."),
    };
    t.Related = {L("rig.panadapter", "Panadapter & Waterfall"), L("rig.connection", "CAT Connection"),
                 L("config.defaults", "SDR Follows Rig Setting")};
    // The table has to be attached again although the topic before has the same one, because Begin
    // has reset the record in between.
    AttachSdrComparison(t);
    b.AddTopic();

    // One page for four cards of the rig tab: meters, strip chart, space weather and activity
    // grid. The grid shows spots like those of the band map window, so "red out of privileges" is
    // among the keywords of both topics and this one links to band.activity.
    b.Begin("rig.meters_solar", 3, "Analog Gauges, 5s Averages, Strip Chart & Space Weather",
            "The rig's meters, their strip chart, the solar conditions and the activity grid.",
            "RIG CONTROL > METERS & SPACE WEATHER",
            "s-meter rf power swr alc comp 5s average strip chart solar weather sfi k-index a-index spot grid red out of "
            "privileges");
    // The averaging time of five seconds is typed text and occurs three times in this topic, in
    // the title, the keywords and this overview. Another averaging time means changing all three.
    t.Overview = S(
        "The meters card shows the rig's S-meter, RF power, SWR, ALC and compression as analog gauges with their "
        "averages over the last five seconds; the chart card draws them over time. The solar card shows the solar flux, "
        "K-index and A-index with the band conditions, and the activity grid lists the current spots for the rig's "
        "bands, with spots outside your privileges in red.");
    t.WorkflowSteps = MakeStringArray({
        "Connect the rig; the gauges move with its meter readings.",
        "Watch the strip chart for SWR or ALC trends while you transmit.",
        "Read the solar flux and K-index on the solar card; click Refresh to fetch them again.",
        "Look through the activity grid for spots on your band.",
        "Double-click a spot in the grid to look up its callsign in the quick log.",
    });
    // The first tip prevents a false alarm: on receive the power, SWR and ALC gauges rest at zero,
    // which is their normal state and not a sign of a lost link.
    t.TipsAndNotes = MakeStringArray({
        "The transmit meters read only while transmitting and rest at zero on receive.",
        "Extended meters appear when Ext CAT is checked and the rig supports them.",
    });
    // The grid entry says that a double-click looks up the callsign. By the last workflow step and
    // by rig.quicklog that lookup happens in the quick log card on the same tab, so the gesture is
    // described in three places that have to agree.
    t.Controls = {
        E("pnlRigMetersCard", "Meters Card", "The analog gauges for S-meter, RF power, SWR, ALC and compression."),
        E("pnlRigChartCard", "Strip Chart", "Draws the meter readings over time."),
        E("pnlRigSolarCard", "Space Weather Card", "Shows solar flux, K-index, A-index and band conditions."),
        E("btnSolarRefresh", "Refresh", "Fetches the solar conditions again."),
        E("gridRigActivity", "Activity Grid", "Lists current spots; double-click one to look up its callsign."),
    };
    t.Related = {L("band.activity", "Band Activity Map"), L("config.profile", "Licence Class & Privileges"),
                 L("tool.telemetry", "Live Telemetry")};
    b.AddTopic();

    // ---- 5 Audio, Memories & Rig Tools
    b.Begin("tool.telemetry", 5, "Live Corrix Telemetry & Custom CAT Command Window",
            "Every parameter the CAT engine reads from the rig, and a box to send your own CAT command.",
            "TOOLS > LIVE CORRIX TELEMETRY", "telemetry custom cat command monitor parameters capabilities latency");
    // The window combines two tools of different weight: a list that shows what the engine knows
    // of the rig, and a box that sends a raw command to it. The overview keeps them in separate
    // sentences, and the tip below concerns the second one alone.
    t.Overview = S(
        "The Live Corrix Telemetry window (hamburger menu) lists every value the CAT engine knows of the connected rig: "
        "frequencies, modes, meters, link state and the capabilities of the rig definition, refreshed while the rig is "
        "connected. A filter narrows the list. The custom command box sends a raw CAT command to the rig and shows the "
        "reply, for testing a rig definition or a command the program does not use.");
    t.WorkflowSteps = MakeStringArray({
        "Open Live Corrix Telemetry from the hamburger menu while the rig is connected.",
        "Type part of a parameter name into the filter to find it in the list.",
        "Type a CAT command into the custom command box and click Send CAT to see the rig's reply.",
    });
    // The caution for the one function of this window that can change the rig. The command goes
    // out as typed, so a mistyped one reaches the transceiver in that form.
    t.TipsAndNotes = MakeStringArray({"A custom command goes to the rig as typed: check it against the rig's CAT manual first."});
    // edtTelFilter matches parameter names, not their values: typing a name fragment narrows the
    // list, typing a frequency is not what it is described for. Keep the word names in its text
    // for that reason.
    t.Controls = {
        E("edtTelCustomCat", "Custom CAT Command", "Takes a raw CAT command for the connected rig."),
        E("btnTelSendCat", "Send CAT", "Sends the custom command and shows the rig's reply."),
        E("edtTelFilter", "Parameter Filter", "Narrows the parameter list to names containing the text."),
        E("gridTelParams", "Parameter Grid", "Lists every telemetry value of the rig with its state."),
    };
    t.Related = {L("rig.connection", "CAT Connection"), L("tool.riginieditor", "Editing Rig Definitions")};
    b.AddTopic();

    // The keywords list several names for the same kind of thing, ctcss, pl and tsql on one side
    // and dcs and dtcs on the other, because rigs and operators differ in what they call tone
    // signalling. The captions below use CTCSS and DCS.
    b.Begin("tool.memories", 5, "VFO Memory Presets & FM Repeater Manager (Ctrl+Shift+M)",
            "Stored frequencies with mode, split, repeater offset and tones, recalled with one click.",
            "TOOLS > MEMORY PRESETS",
            "memory presets channels save vfo recall split filter repeater duplex offset ctcss pl tsql dcs dtcs "
            "repeaterbook notes ctrl+shift+m");
    // Presets are kept in the station database, so two other topics speak of them: callsign.cache
    // says that clearing the cache leaves them alone, and tool.backuprestore counts them among the
    // contents of an archive. If presets moved to another store, those texts would need changing
    // too.
    t.Overview = S(
        "The Memory Presets window (hamburger menu or Ctrl+Shift+M) keeps frequencies with their mode, split and FM "
        "repeater settings in the station database. Save the current VFO as a preset, edit its name, duplex, offset "
        "and tones, add notes, and tune the rig to a preset with one click. RepeaterBook... imports nearby FM repeaters "
        "as presets.");
    t.WorkflowSteps = MakeStringArray({
        "Tune the rig and click + Save Current VFO to store it as a new preset.",
        "Select a preset in the grid and edit its name, duplex, offset, tone mode, tones and notes.",
        "Click Tune Rig to send the selected preset to the rig.",
    });
    // Read Rig and + Save Current VFO both take the rig's present state but put it in different
    // places. The first writes into the selected preset and so replaces what it held; the second
    // adds a new preset and leaves the others as they are.
    t.TipsAndNotes = MakeStringArray({
        "Read Rig copies the rig's current state into the selected preset.",
        "The memory button on the VFO display saves a preset without opening this window.",
        "Presets are part of the station database and travel with every backup.",
    });
    // The tone entries depend on one another. cmbMemToneMode decides what kind of tone is used,
    // and cmbMemCtcssRxDcs then holds either a CTCSS tone or a DCS code for the receiver, while
    // the transmit tone has a box of its own. The order of the list, mode first, follows that
    // dependence.
    t.Controls = {
        E("btnMemSaveCurrentVfo", "+ Save Current VFO", "Stores the rig's current VFO as a new preset."),
        E("edtMemName", "Preset Name", "The name shown for the preset in the grid."),
        E("cmbMemDuplex", "Duplex", "Chooses simplex, plus or minus repeater shift."),
        E("edtMemRptOffset", "Repeater Offset", "The repeater's transmit offset."),
        E("cmbMemToneMode", "Tone Mode", "Chooses no tone, CTCSS tone, tone squelch or DCS."),
        E("cmbMemCtcssTx", "CTCSS TX Tone", "The tone sent when transmitting."),
        E("cmbMemCtcssRxDcs", "CTCSS RX / DCS Code", "The tone or code the receiver listens for."),
        E("btnMemRepeaterBook", "RepeaterBook...", "Asks for a state, city or callsign and a distance, then imports the repeaters found as presets."),
        E("memoMemNotes", "Notes", "Free notes kept with the preset."),
        E("btnMemCaptureRig", "Read Rig", "Copies the rig's current state into the selected preset."),
        E("btnMemTune", "Tune Rig", "Sends the selected preset to the rig."),
        E("gridMemories", "Preset Grid", "Lists the presets; select one to edit or tune it."),
    };
    t.Related = {L("rig.vfo", "VFO Glass Display"), L("config.services", "RepeaterBook Account")};
    b.AddTopic();

    // About posting your own station; reading the spots of others is the subject of band.activity,
    // linked below. Unlike the title of the memory presets topic, this one carries no shortcut.
    // Ctrl+Shift+S stands in the overview, the first step and the keywords.
    b.Begin("tool.selfspot", 5, "Manual Self-Spotting: DX Cluster, POTA & SOTA",
            "Posts a spot of your own station to a DX cluster, POTA or SOTA.",
            "TOOLS > MANUAL SELF-SPOT", "self spot dx cluster telnet pota sota activator cq qrp qrt ctrl+shift+s");
    // Three sources meet in this window: your own frequency and mode, the licence class for the
    // privilege pill, and the active transmit location for the park or summit reference. Two of
    // them are edited on configuration pages, so a missing reference or a red pill is put right
    // there and not in this window.
    t.Overview = S(
        "The Manual Self-Spot window (Ctrl+Shift+S or the spot button on the VFO display) posts your own frequency and "
        "mode as a spot. Choose the targets, a DX cluster node, POTA or SOTA, write a short comment and send it. The "
        "privilege pill tells whether the frequency lies inside the privileges of your licence class, and the "
        "activation references come from the active transmit location.");
    t.WorkflowSteps = MakeStringArray({
        "Open the window from the spot button on the VFO display or with Ctrl+Shift+S.",
        "Check the targets DX Cluster, POTA and SOTA you want to post to, and type a comment.",
        "Click Send and read the result for each target.",
    });
    // The first tip states a precondition of two of the three targets. Without a park or summit
    // reference on the active location a POTA or SOTA spot lacks what it needs, while the DX
    // cluster target asks for no reference. The link to config.locations leads to where the
    // reference is entered.
    t.TipsAndNotes = MakeStringArray({
        "POTA and SOTA spots need a park or summit reference on the active transmit location.",
        "Never spot a frequency outside your privileges; the pill turns red there.",
    });
    t.Controls = {
        E("chkSpotDxCluster", "DX Cluster", "Posts the spot to the configured DX cluster node."),
        E("chkSpotPota", "POTA", "Posts the spot to the POTA spot list."),
        E("chkSpotSota", "SOTA", "Posts the spot to the SOTA spot list."),
        E("recSpotPrivPill", "Privilege Pill", "Tells whether the frequency is inside your licence privileges."),
        E("edtSpotComment", "Spot Comment", "The short comment sent with the spot."),
        E("btnSpotSend", "Send Spot", "Posts the spot to every checked target."),
    };
    t.Related = {L("config.locations", "Transmit Locations & References"), L("band.activity", "Band Activity Map")};
    b.AddTopic();

    // Its shortcut, Ctrl+Alt+A, differs by one modifier from Ctrl+Shift+A for the band map. The
    // same holds for Ctrl+Alt+L and Ctrl+Shift+L, and for Ctrl+Alt+E and Ctrl+Shift+E. Read such
    // pairs closely when editing shortcuts, as a slip still names a window that exists.
    b.Begin("tool.audiorec", 5, "TX/RX Audio Recorder, Rolling Pre-Buffer & Playback",
            "Records receive and transmit audio per contact with a rolling pre-buffer, and plays it back.",
            "TOOLS > TX/RX AUDIO RECORDER",
            "audio recorder player wav pre-buffer rolling tx rx codec on-air speaker qso comments ctrl+alt+a");
    // The rolling pre-buffer means that a recording begins before the button is pressed. With a
    // length of 5 seconds, a recording started at 12:00:10 opens with the sound of 12:00:05.
    t.Overview = S(
        "The TX/RX Audio Recorder (Ctrl+Alt+A or the Audio Rec banner button) records the radio's receive audio and "
        "your transmit audio as WAV files in the Recordings folder, one per contact. A rolling pre-buffer keeps the "
        "last seconds before you press Record, so the start of an over is never lost. Recordings are listed with their "
        "contact data and can be played on the PC speaker or on the air, and a recording can be logged as a QSO.");
    // The pre-buffer length is set before Record because it concerns sound that must already have
    // been collected when the button is pressed. Logging as a QSO comes after the comments, once
    // there is a finished recording that can be linked.
    t.WorkflowSteps = MakeStringArray({
        "Choose the receive input and the transmit recording mode.",
        "Set the pre-buffer length in seconds.",
        "Click Record at the start of a contact and again at its end.",
        "Add comments, then click Log as QSO to log the contact with the recording linked.",
        "Select a recording and click Play on the chosen playback target.",
    });
    // The last tip is the recorder's side of a feature whose switch is in the other window:
    // chkQabFeedRec in tool.quillaudio sends the processed audio here. The two topics link to each
    // other and should describe it alike.
    t.TipsAndNotes = MakeStringArray({
        "The banner button shows the recorder's state and the elapsed time.",
        "Playing on the air keys the transmitter only through the rig; check the frequency first.",
        "While the audio bridge feeds the recorder, the recorder takes its audio from the bridge.",
    });
    t.Controls = {
        E("cmbAudRxInput", "RX Input", "Chooses the sound device that carries the radio's receive audio."),
        E("cmbAudTxMode", "TX Recording Mode", "Chooses how transmit audio is recorded."),
        E("edtAudPreBufSec", "Pre-Buffer Seconds", "How many seconds before Record are kept."),
        E("cmbAudPlayTarget", "Playback Target", "Chooses the PC speaker or the radio for playback."),
        E("btnAudRecord", "Record", "Starts or stops a recording."),
        E("btnAudPlay", "Play", "Plays or stops the selected recording."),
        E("pnlAudScope", "Level Scope", "Shows the receive and transmit levels."),
        E("memoAudComments", "Comments", "Notes kept with the recording."),
        E("btnAudLogAsQso", "Log as QSO", "Logs the contact with this recording linked."),
    };
    t.Related = {L("tool.quillaudio", "Quill Audio Bridge"), L("log.contacts", "Contact Log"),
                 L("tool.backuprestore", "Backing Up Recordings")};
    b.AddTopic();

    // The page for ordinary voice operation. FreeDV and ARQ data choose their own sound devices,
    // and the tips of modes.freedv and modes.arq_data say that the bridge pauses while their modem
    // runs. This overview says the same from the bridge's side, so the rule stands in three
    // topics.
    b.Begin("tool.quillaudio", 5, "Quill Audio Bridge & RX Noise-Reduction EQ (Ctrl+Alt+E)",
            "Bridges the PC microphone and speaker to the radio's sound card with EQ, noise reduction and PTT.",
            "TOOLS > QUILL AUDIO BRIDGE & RX EQ",
            "quill audio bridge eq equalizer noise reduction dnr anf auto notch hpf lpf passband microphone speakers "
            "headset usb audio codec ptt vox alc limiter ctrl+alt+e");
    t.Overview = S(
        "The Quill Audio window (Ctrl+Alt+E, the banner button or Audio EQ on the rig toolbar) joins the radio's sound "
        "card to the PC's speaker and microphone. Receive audio passes high- and low-pass filters, an equaliser, noise "
        "reduction, an automatic notch and a noise limiter; in full transceive the microphone goes to the radio with "
        "PTT by CAT, a serial line or VOX. The bridge steps aside while a digital mode uses the sound card.");
    // The steps serve two modes and mark what belongs to transceive. In receive only, a radio
    // input and a speaker are enough; the microphone, the radio transmit output and the PTT method
    // come into play when the microphone feeds the radio.
    t.WorkflowSteps = MakeStringArray({
        "Choose receive only or full transceive in the mode box.",
        "Choose the radio receive input and the PC speaker, and for transceive the microphone and the radio transmit "
        "output.",
        "Click Start Audio Bridge; the banner and rig toolbar buttons show the bridge's state.",
        "Pick an EQ preset or set the filters, noise reduction, notch and band faders by ear.",
        "For transceive choose the PTT method and use PTT TX (Space) or VOX to transmit.",
    });
    t.TipsAndNotes = MakeStringArray({
        "Bypass EQ passes the receive audio untouched, to compare with the processed sound.",
        "Feed Audio Rec sends the processed audio to the audio recorder.",
        "A transmit time-out returns to receive when PTT is held too long.",
    });
    // Three of the equaliser faders have entries of their own, band 0, band 5 and band 7, for the
    // lowest, a speech presence and the highest band. The filter boxes work as a pair: with the
    // high-pass at 300 Hz and the low-pass at 2700 Hz, what lies between the two is heard.
    t.Controls = {
        E("btnBannerQuillAudio", "Audio EQ Banner Button", "Opens the Quill Audio window and shows the bridge's state."),
        E("btnRigAudioBridge", "Audio EQ", "Starts or stops the bridge from the rig toolbar."),
        E("btnQabStartStop", "Start Audio Bridge", "Starts or stops the audio bridge."),
        E("cmbQabMode", "Bridge Mode", "Chooses receive only or full transceive."),
        E("cmbQabRxIn", "Radio RX Input", "The sound device that carries the radio's receive audio."),
        E("cmbQabSpkOut", "PC Speaker Output", "The device you listen on."),
        E("cmbQabMicIn", "PC Microphone Input", "The microphone used for transmit."),
        E("cmbQabTxOut", "Radio TX Output", "The sound device that feeds the radio's transmit audio."),
        E("cmbQabPttMethod", "PTT Method", "Chooses CAT, a serial line or VOX to key the transmitter."),
        E("chkQabFeedRec", "Feed Audio Rec", "Sends the processed audio to the audio recorder."),
        E("pnlQabScopeCard", "Scope Card", "Shows the spectrum and the filter curve of the receive audio."),
        E("cmbQabPreset", "EQ Preset", "Chooses a built-in or your custom equaliser preset."),
        E("chkQabBypass", "Bypass EQ", "Passes receive audio without processing."),
        E("cmbQabHpf", "High-Pass Filter", "Cuts receive audio below the chosen frequency."),
        E("cmbQabLpf", "Low-Pass Filter", "Cuts receive audio above the chosen frequency."),
        E("cmbQabDnr", "Noise Reduction", "Sets the strength of the spectral noise reduction."),
        E("chkQabAnf", "ANF Notch", "Removes steady carriers from the receive audio."),
        E("chkQabQrnLim", "QRN Lim", "Limits impulse noise such as static crashes."),
        E("pnlQabBand0", "Lowest EQ Band", "The equaliser fader of the lowest band."),
        E("pnlQabBand5", "Presence EQ Band", "An equaliser fader in the speech presence range."),
        E("pnlQabBand7", "Highest EQ Band", "The equaliser fader of the highest band."),
        E("btnQabPtt", "PTT TX (Space)", "Keys the transmitter with the microphone audio in transceive mode."),
    };
    t.Related = {L("tool.audiorec", "Audio Recorder"), L("rig.connection", "CAT Connection for PTT"),
                 L("modes.freedv", "Digital Voice Modes")};
    b.AddTopic();

    // The page for writing rig definitions, while rig.connection is about choosing one. The two
    // meet in the rig list, which the overview says is reloaded with the saved rig. Each topic
    // links to the other.
    b.Begin("tool.riginieditor", 5, "OmniRig .ini Rig Definition Editor & Validator",
            "Writes, checks and saves rig-definition files with versioned backups.",
            "TOOLS > OMNIRIG INI EDITOR",
            "omnirig ini rig editor cat syntax check validate value format bcd hex ascii backup version ctrl+shift+e "
            "appdata");
    // The overview stresses that the check uses the same parser as the CAT engine. That is what
    // gives the result its value: a command the check reports is one the engine would stumble over
    // too, and not a mere matter of style.
    t.Overview = S(
        "The OmniRig INI Editor (Ctrl+Shift+E) edits the rig-definition files of the Rigs folder. Start from an "
        "existing rig or a template, edit the sections with the command guide and the value formats, and check the "
        "file with the same parser the CAT engine uses. Every save keeps the previous file as a numbered version in "
        "Rigs/Backups, and the rig list of the Rig Control tab reloads with the saved rig.");
    t.WorkflowSteps = MakeStringArray({
        "Choose a rig from the list, or a template for a new one.",
        "Edit the text, or fill a section from the command grid and the value format box and click Insert / Update Section in INI.",
        "Click Check Syntax and read the diagnostics grid.",
        "Click Save Rig .ini to store the file with a versioned backup.",
        "Restore an older version from the backups list when needed.",
    });
    // A failed check does not prevent saving, so the check is placed before the save as advice and
    // not as a gate. The way back is the numbered version kept in Rigs/Backups, since each save
    // keeps the file it replaces and the backups list can restore it.
    t.TipsAndNotes = MakeStringArray({
        "A file that does not pass the check can still be saved, but the engine may refuse its faulty commands.",
        "Import Corrix .ini File in the hamburger menu brings a definition from elsewhere into the editor.",
    });
    // Captions are copied exactly so that the reader can match them with the screen. The long
    // caption of btnRieApplySection is quoted in the second workflow step as well, and the two
    // must stay the same.
    t.Controls = {
        E("cmbRieRigList", "Rig List", "Chooses the rig definition to edit."),
        E("cmbRieTemplate", "Template", "Starts a new definition from a template."),
        E("cmbRieBackups", "Backups", "Lists the saved versions of the rig."),
        E("btnRieCheckSyntax", "Check Syntax", "Checks the text with the CAT engine's parser."),
        E("btnRieSaveRig", "Save Rig .ini", "Saves the file and keeps the old one as a version."),
        E("gridRieCommands", "Command Guide", "Lists the rig parameters and command fields."),
        E("cmbRieValFormat", "Value Format", "Chooses the value format of a command."),
        E("btnRieApplySection", "Insert / Update Section in INI", "Writes the edited section into the text."),
        E("gridRieDiagnostics", "Diagnostics", "Lists the errors and warnings of the last check."),
    };
    t.Related = {L("rig.connection", "CAT Connection"), L("tool.telemetry", "Testing Commands Live"),
                 L("tool.backuprestore", "Backing Up Rig Definitions")};
    b.AddTopic();

    b.Begin("tool.backuprestore", 5, "Cross-Platform Backup, Restore & ~/.local/share User Data",
            "ZIP backups of the whole data folder, their check, restore, export and retention.",
            "TOOLS > BACKUP & RESTORE",
            "backup restore zip archive export import appdata user data cross-platform windows android wav audio "
            "history verify safety auto exit purge retention days ctrl+shift+b");
    // The text gives the order of a restore: the archive is checked, a safety archive of the
    // current data is made, then the data is replaced. The safety archive must come before the
    // replacement, as afterwards the old data is gone; restoring it undoes a restore of the wrong
    // archive.
    t.Overview = S(
        "The Backup & Restore window (Ctrl+Shift+B) saves the station's data folder as a ZIP archive: the database with "
        "logbook, cache, presets and settings, the engine settings, the rig definitions with their versions and, when "
        "chosen, the audio recordings. Archives are kept in the Backups folder, checked before a restore, and can be "
        "exported and imported. A restore first makes a safety archive of the current data. Automatic backups on exit "
        "and a retention purge keep the folder tidy.");
    // Verify stands before Restore because a restore replaces the current data, and a damaged
    // archive is better found before that. The optional note comes before the backup is made
    // because it becomes part of the archive's name.
    t.WorkflowSteps = MakeStringArray({
        "Type an optional note and choose whether to include the audio recordings.",
        "Click Create Backup Now; the archive appears in the archives grid.",
        "Select an archive and click Verify & Refresh to check it.",
        "Click Restore Selected to replace the current data with the archive.",
        "Use Export .zip... and Import .zip... to move archives to and from another folder or machine.",
        "Turn on the backup on exit and the automatic purge with its retention days.",
    });
    // The last tip follows the XDG rule that XDG_DATA_HOME, when set, takes the place of
    // ~/.local/share. With the variable set to /mnt/data, the program's folder lies directly below
    // /mnt/data.
    t.TipsAndNotes = MakeStringArray({
        "A restore always makes a pre-restore safety archive first.",
        "Archives contain the whole database; keep exported copies in a private place.",
        "The history grid lists every backup, restore and purge with its result.",
        "The data folder lies in ~/.local/share/Quillhaven unless XDG_DATA_HOME points elsewhere.",
    });
    // btnBkpImportZip does more than copy a file in: by its text it checks the archive and
    // restores it, so it replaces station data as Restore Selected does. The preset box and
    // edtBkpPurgeDays set one and the same period. With 30 days, an archive 31 days old falls to
    // the purge and one of 29 days stays.
    t.Controls = {
        E("recBkpStatusPill", "Status Pill", "Shows what the window is doing and the last result."),
        E("edtBkpNote", "Backup Note", "A short label added to the archive's name."),
        E("chkBkpIncludeAudio", "Include WAV Audio Recordings in .zip", "Adds the WAV recordings to the archive."),
        E("chkBkpAutoOnExit", "Automatically back up user data on exit", "Makes a backup each time the program closes."),
        E("chkBkpAutoPurge", "Auto-purge backups older than:", "Deletes managed archives older than the retention days."),
        E("cmbBkpPurgeDays", "Retention Preset", "Chooses a retention period."),
        E("edtBkpPurgeDays", "Retention Days", "The retention period in days."),
        E("btnBkpPurgeNow", "Purge Older Now", "Deletes the archives older than the retention days at once."),
        E("btnBkpCreateNow", "Create Backup Now", "Makes a backup archive now."),
        E("btnBkpExportZip", "Export .zip...", "Saves a new archive to a folder you choose."),
        E("btnBkpImportZip", "Import .zip...", "Checks an archive from elsewhere and restores it."),
        E("btnBkpOpenBackupsDir", "Backups Dir", "Opens the Backups folder."),
        E("btnBkpOpenDataDir", "AppData Dir", "Opens the data folder."),
        E("btnBkpVerifyRefresh", "Verify & Refresh", "Checks the selected archive and refreshes the list."),
        E("btnBkpRestoreSelected", "Restore Selected", "Restores the station data from the selected archive."),
        E("btnBkpSaveCopyAs", "Save Copy As...", "Copies the selected archive to another place."),
        E("btnBkpDeleteSelected", "Delete", "Deletes the selected archive."),
        E("gridBkpArchives", "Archives Grid", "Lists the archives of the Backups folder."),
        E("btnBkpClearHistory", "Clear History", "Empties the backup history."),
        E("gridBkpHistory", "History Grid", "Lists the backups, restores and purges with their results."),
    };
    // The three links mirror what an archive holds by the overview: the database, the audio
    // recordings and the rig definitions with their versions. A new kind of content would call for
    // a link here as well.
    t.Related = {L("callsign.cache", "What the Database Holds"), L("tool.audiorec", "Audio Recordings"),
                 L("tool.riginieditor", "Rig Definition Versions")};
    b.AddTopic();

    // ---- 6 WSJT-X & 3rd-Party Servers
    b.Begin("server.rigctld", 6, "Hamlib rigctld TCP CAT Server (Ctrl+Shift+R)",
            "Lets other station programs control the rig through the Hamlib rigctld protocol.",
            "SERVERS > HAMLIB RIGCTLD CAT SERVER",
            "hamlib rigctld tcp cat server 4532 wsjtx jtdx fldigi n1mm net rigctl ptt ctrl+shift+r");
    // Port 4532 is a literal default that occurs here and in the keywords; it is not read from the
    // server's settings. The default address is the loopback one, which other computers cannot
    // reach, and the first workflow step tells when to change it.
    t.Overview = S(
        "The Hamlib rigctld CAT Server window (Ctrl+Shift+R) serves the rig to other programs that speak the rigctld "
        "protocol, such as WSJT-X, JTDX or fldigi with the Hamlib NET rigctl model. It listens on 127.0.0.1 port 4532 "
        "by default. Tuning and PTT from clients can be allowed or refused, and the log shows every client and "
        "command.");
    // Address, port and permissions are chosen before the start so that they already apply to the
    // first client that connects. The client needs the same address and port as the first step, so
    // the fourth step refers back to it.
    t.WorkflowSteps = MakeStringArray({
        "Choose the bind address and port; keep 127.0.0.1 unless another computer must connect.",
        "Choose whether clients may tune the rig and key PTT.",
        "Click Set Active (Start) to start the server.",
        "In the other program choose Hamlib NET rigctl with the same address and port.",
        "Watch the log; Drop Clients disconnects every client.",
    });
    // Reading is answered from the rig state the console already holds, so ten clients asking for
    // the frequency add no traffic on the CAT link. Commands that change something are another
    // matter, and those are what the two permission boxes decide on.
    t.TipsAndNotes = MakeStringArray({
        "The server answers from the rig state the console already has, so clients never slow the CAT link.",
        "With PTT refused, clients can read but never key the transmitter.",
    });
    // The long labels are checkbox captions in full. The one for PTT also states a rule: transmit
    // is dropped when the client disconnects, so a client that ends while keying does not leave
    // the transmitter on.
    t.Controls = {
        E("btnRctToggleActive", "Set Active (Start)", "Starts or stops the rigctld server."),
        E("cmbRctBindAddr", "Bind Address", "The address the server listens on."),
        E("edtRctPort", "Port", "The TCP port the server listens on."),
        E("chkRctAllowTuning", "Allow Frequency, Mode & Split CAT writes", "Lets clients change frequency and mode."),
        E("chkRctAllowPtt", "Allow PTT TX control (drops TX on disconnect)", "Lets clients key the transmitter."),
        E("btnRctKickClients", "Drop Clients", "Disconnects every connected client."),
        E("memoRctLog", "Server Log", "Shows clients and commands."),
    };
    t.Related = {L("server.remotelog", "Remote QSO Log Server"), L("rig.connection", "CAT Connection")};
    b.AddTopic();

    // The keywords name the two ports, 2237 for WSJT-X messages and 2333 for the other formats.
    // 2237 is also a keyword of modes.freedv, where the direction is the opposite: there the
    // program sends such messages, here it receives them.
    b.Begin("server.remotelog", 6, "Remote QSO Log Server: WSJT-X & Universal ADIF",
            "Takes logged contacts from WSJT-X and other programs into the logbook.",
            "SERVERS > REMOTE QSO LOG SERVER",
            "remote log server wsjtx udp 2237 adif 2333 tcp http post jtdx gridtracker fldigi js8call ctrl+alt+l");
    // One number, 2333, can serve several ways in because UDP and TCP ports are counted
    // separately, and HTTP is carried over TCP. Contacts from both ports pass through the
    // logbook's intake, which is why the duplicate rule described in log.contacts applies to them
    // as well.
    t.Overview = S(
        "The Remote QSO Log Server window (Ctrl+Alt+L) receives contacts that other programs log: WSJT-X and JTDX "
        "messages on UDP port 2237, and ADIF, N1MM contact XML and JSON on port 2333 over UDP, TCP and HTTP. Each "
        "contact goes through the logbook's intake, which can look up the owner and stamp the station's data, so it "
        "lands in the Contact Log like one typed by hand.");
    // The last step depends on the first: both programs must use the same UDP port. With 2237 here
    // and 2238 in WSJT-X, nothing arrives. Enrichment and stamping are chosen before the start so
    // that they already apply to the first contact received.
    t.WorkflowSteps = MakeStringArray({
        "Check the WSJT-X UDP listener and the ADIF port you need, and set the WSJT-X port.",
        "Choose whether contacts are enriched by lookup and stamped with the station data.",
        "Click Set Active (Start) to start the server, or check the start-up box to start it with the program.",
        "In WSJT-X set the UDP server to 127.0.0.1 and the same port, and log a contact to test.",
    });
    // The second tip is the short form of the 90-second rule in log.contacts, where the match on
    // call, band and mode is spelled out. The first holds because a listener on the loopback
    // address cannot be reached from another machine.
    t.TipsAndNotes = MakeStringArray({
        "The listeners bind to 127.0.0.1, so only programs on this computer can log.",
        "A contact that repeats a stored one within 90 seconds only fills its empty fields.",
    });
    // The two options in the middle concern different stations: chkRlgAutoEnrich looks up the one
    // that was worked, chkRlgStampStation adds your own data. By its caption the second fills what
    // is missing, so a grid the sending program supplied is kept.
    t.Controls = {
        E("btnRlgToggleActive", "Set Active (Start)", "Starts or stops the remote log server."),
        E("chkRlgWsjtxUdp", "WSJT-X UDP", "Listens for WSJT-X logged-contact messages."),
        E("edtRlgWsjtxPort", "WSJT-X Port", "The UDP port of the WSJT-X listener."),
        E("chkRlgAdifPort", "ADIF / HTTP", "Listens for ADIF, N1MM XML and JSON contacts."),
        E("chkRlgAutoEnrich", "Auto-enrich Callbook & POTA/SOTA details", "Looks up the owner of each received contact."),
        E("chkRlgStampStation", "Fill missing My Call, Grid & TX Power", "Adds the station callsign and location to each contact."),
        E("chkRlgAutoStart", "Activate Remote Log Server on Quillhaven startup", "Starts the server when the program starts."),
    };
    t.Related = {L("server.rigctld", "Hamlib rigctld Server"), L("log.contacts", "Contact Log")};
    b.AddTopic();

    // ---- 7 Station & API Configuration
    b.Begin("config.profile", 7, "Configuration: Operator Profile & License Class",
            "Your callsign, name, licence class and the details that fill every contact.",
            "CONFIGURATION > OPERATOR PROFILE",
            "configuration operator profile callsign license class extra general technician zones auto-fill");
    // The licence class set here governs the colouring of spots described in band.activity and
    // rig.meters_solar. Each callsign on the page of config.callsigns has a class of its own, so
    // when editing either text make clear which class is meant.
    t.Overview = S(
        "The Operator Profile page of Station Configuration keeps who you are: callsign, name, licence class, address, "
        "grid and zones. The licence class decides which spots and frequencies are marked outside your privileges. "
        "Auto-Fill looks your callsign up and fills the profile from the callbook answer.");
    // Auto-Fill comes before the check because it overwrites fields: corrections typed first could
    // be replaced by the callbook's answer. Saving is a separate last step, so what the lookup
    // filled in can still be corrected before it is stored.
    t.WorkflowSteps = MakeStringArray({
        "Type your callsign and click Auto-Fill from Lookup to fill the profile from the lookup.",
        "Check the licence class and the other details.",
        "Click Save Operator Profile to store the profile.",
    });
    // The overwrite rule by example: if the callbook answers with a name and a grid but no zones,
    // name and grid are replaced and the zones typed earlier stay.
    t.TipsAndNotes = MakeStringArray({
        "The station configuration warning banner disappears once the profile is complete.",
        "The licence class colours out-of-privilege spots red on the band map and the rig tab.",
        "Auto-Fill from Lookup overwrites only the fields the lookup answers.",
    });
    t.Controls = {
        E("edtProfCallsign", "Callsign", "Your own callsign."),
        E("btnProfAutoFill", "Auto-Fill from Lookup", "Fills the profile from a lookup of your callsign."),
        E("cmbProfClass", "Licence Class", "Your licence class, used for the privilege colouring."),
        E("btnProfSave", "Save Operator Profile", "Stores the operator profile."),
    };
    t.Related = {L("band.activity", "Out-of-Privilege Spots"), L("config.callsigns", "Station Callsigns"),
                 L("config.defaults", "Operating Defaults")};
    b.AddTopic();

    // Keeps the operator, described in config.profile, apart from the call used on the air.
    // Several callsigns may be stored while one is active, and it is the active one that goes into
    // contacts.
    b.Begin("config.callsigns", 7, "Configuration: Station & Tactical Callsigns",
            "The callsigns you operate under, and which one is active.",
            "CONFIGURATION > CALLSIGNS", "station callsigns portable mobile club active callsign operator power license class");
    t.Overview = S(
        "The Callsigns page keeps every callsign you operate under: your own, portable and mobile forms, club and "
        "special-event calls, each with its licence class. The active callsign is written into every logged contact as "
        "the station callsign.");
    // Adding a callsign does not yet use it. The third step is needed, since contacts carry
    // whichever callsign has been made active.
    t.WorkflowSteps = MakeStringArray({
        "Type a callsign and choose its licence class.",
        "Add it to the list of station callsigns.",
        "Select a callsign and click Set Active to log under it.",
    });
    // The callsign is written into a contact when it is logged. After a switch from one call to
    // another, new contacts carry the new one and older ones keep theirs, so the active callsign
    // has to be right before logging starts.
    t.TipsAndNotes = MakeStringArray({
        "The active callsign is stamped into contacts from every source, including the remote log server.",
        "Changing the active callsign does not change contacts already logged.",
    });
    t.Controls = {
        E("edtCsCallsign", "Callsign", "A callsign to add to the station list."),
        E("cmbCsClass", "Licence Class", "The licence class that goes with the callsign."),
        E("btnCsSetActive", "Set Active", "Makes the selected callsign the station callsign."),
        E("gridCfgCallsigns", "Callsign Grid", "Lists the station callsigns; the active one is marked."),
    };
    t.Related = {L("config.locations", "Transmit Locations"), L("log.contacts", "Contact Log")};
    b.AddTopic();

    // Follows the same pattern as config.callsigns: many entries are kept, one is active, and the
    // active one supplies data to new contacts. A location also feeds self-spots, hence the link
    // to tool.selfspot.
    b.Begin("config.locations", 7, "Configuration: Transmit Locations (QTHs, POTA & SOTA)",
            "The places you transmit from, with grid, coordinates and activation references.",
            "CONFIGURATION > TRANSMIT LOCATIONS",
            "transmit locations qth maidenhead grid pota sota wwff iota coordinates elevation");
    t.Overview = S(
        "The Transmit Locations page keeps the places you operate from: home, portable sites, parks and summits. Each "
        "location has a Maidenhead grid, coordinates and, for activations, a programme and reference. The active "
        "location fills your grid and activation reference into contacts and self-spots.");
    // The grid is typed first because the button works from the grid to the coordinates. A grid
    // names an area and not a point: a six-character locator covers 5 minutes of longitude by 2.5
    // minutes of latitude, so the filled coordinates are approximate for the actual site.
    t.WorkflowSteps = MakeStringArray({
        "Type the location's Maidenhead grid.",
        "Click Sync Grid / Coords to fill the coordinates from the grid.",
        "Choose an activation programme such as POTA or SOTA and type the reference.",
        "Save the location and make it active in the grid.",
    });
    // The counterpart of the first tip in tool.selfspot, told from the page where the reference is
    // entered. Both say that the active location supplies it, so a location which is merely stored
    // has no effect on a spot.
    t.TipsAndNotes = MakeStringArray({"Self-spots to POTA and SOTA take their reference from the active location."});
    // cmbLocSig and edtLocRef belong together: the first names the programme, the second the park,
    // summit or island within it. Latitude and longitude have no entries of their own and are
    // covered by the text of btnLocSyncCoords.
    t.Controls = {
        E("edtLocGrid", "Grid Square", "The location's Maidenhead grid."),
        E("btnLocSyncCoords", "Sync Grid / Coords", "Fills latitude and longitude from the grid."),
        E("cmbLocSig", "Activation Programme", "Chooses POTA, SOTA or another programme."),
        E("edtLocRef", "Reference", "The park, summit or island reference."),
        E("gridCfgLocations", "Location Grid", "Lists the transmit locations; the active one is marked."),
    };
    t.Related = {L("tool.selfspot", "Spotting Yourself")};
    b.AddTopic();

    // The accounts behind features described on other pages: callbooks for callsign.lookup and
    // RepeaterBook for tool.memories. Both of those topics link to this id, as a lookup or import
    // that needs an account leads the reader here.
    b.Begin("config.services", 7, "Configuration: External Services & Callbook APIs",
            "Accounts and keys of the callbooks and web services the console uses.",
            "CONFIGURATION > EXTERNAL SERVICES",
            "external services qrz hamqth repeaterbook wrl lotw eqsl clublog pota sota aprsfi api key test");
    t.Overview = S(
        "The External Services page keeps the accounts and API keys of the outside services: callbooks for lookups, "
        "RepeaterBook for presets and the other web services. Passwords and keys are stored only in protected form. "
        "Each service can be switched on or off and its login tested from here.");
    // The login is tested after the account is entered because the test uses the values in the
    // fields. The portal step comes last but may be needed first, when the user has no key yet, so
    // its text gives that case as the example.
    t.WorkflowSteps = MakeStringArray({
        "Select a service in the list.",
        "Enter the user name, password or key, and check Enable Service Integration.",
        "Click Test Connection to try the login.",
        "Click Open Service Portal to open the service's web page, for example to get a key.",
    });
    // The second half of the tip matters after moving to another computer. A secret that was
    // stored on a different machine has to be typed in again, so a reader who brings the data over
    // with a backup should expect to enter the accounts anew.
    t.TipsAndNotes = MakeStringArray({
        "Secrets stay hidden unless Show Passwords is checked; a secret stored on another machine must be entered again.",
    });
    t.Controls = {
        E("lbCfgServices", "Service List", "Lists the outside services; select one to edit it."),
        E("chkSvcEnabled", "Enable Service Integration", "Switches the selected service on or off."),
        E("chkSvcShowSecrets", "Show Passwords", "Shows the password and key as text while checked."),
        E("btnSvcTest", "Test Connection", "Tries the service's login with the entered account."),
        E("btnSvcOpenPortal", "Open Service Portal", "Opens the service's web page."),
    };
    t.Related = {L("callsign.lookup", "Callsign Lookup")};
    b.AddTopic();

    // The hint delay of 1.5 seconds is typed in four places of this topic: the keywords, the
    // overview, the single tip and the caption of chkDefShowHints. None of them reads the real
    // delay, so a new value means four edits.
    b.Begin("config.defaults", 7, "Configuration: Operating, Conventions, Warnings & Hints",
            "Defaults for band, units, spot age, mode warnings, the SDR link and hover hints.",
            "CONFIGURATION > OPERATING & RIG DEFAULTS",
            "operating defaults band mode power units follow band conventions sdr connection follows rig connection mode "
            "warning policy hints tooltips 1.5s");
    t.Overview = S(
        "The Operating Defaults page sets how the console behaves: the default band, the units shown, how old a spot "
        "may be before it is dropped, the mode warning policy, whether tuning follows band conventions, whether the SDR "
        "connects with the rig, and whether hover hints appear after 1.5 seconds over a control.");
    // The third and fourth step concern the same event, a tune into a segment meant for another
    // mode. The policy box chooses the reaction, and the conventions box lets tuning select the
    // segment's mode. rig.tuning_modes describes both from the side of the rig tab.
    t.WorkflowSteps = MakeStringArray({
        "Choose the default band and the units.",
        "Choose the maximum spot age.",
        "Choose the mode warning policy for tuning into another mode's segment.",
        "Check the band-plan conventions box to let tuning select the segment's mode.",
        "Check SDR connection follows Rig connection to start and stop the panadapter with the rig link, and the hints box for hover hints.",
        "Click Save Operating Defaults to store the defaults.",
    });
    t.TipsAndNotes = MakeStringArray({"Hover hints appear after 1.5 seconds over a control and hide when the mouse moves on."});
    // The checkbox labels are full captions and must match the screen word for word. cmbDefBand is
    // a fallback and not a fixed choice: its text limits it to the time before a rig reports a
    // band of its own.
    t.Controls = {
        E("cmbDefBand", "Default Band", "The band used before a rig reports one."),
        E("cmbDefUnits", "Units", "Chooses the units of distances and sizes."),
        E("cmbDefSpotAge", "Spot Age", "How old a spot may be before it is hidden."),
        E("cmbDefModeWarn", "Mode Warning Policy", "What a tune into another mode's segment does."),
        E("chkDefFollowBandConv", "Follow band-plan conventions (auto-select CW, Data, RTTY, SSTV & Voice mode on frequency change)", "Lets tuning follow the band plan's mode segments."),
        E("chkDefSdrFollowsRig", "SDR connection follows Rig connection", "Starts and stops the panadapter with the rig link."),
        E("chkDefShowHints", "Show helpful control hints when hovering the mouse cursor for more than 1.5 seconds", "Shows hover hints over the controls."),
        E("btnDefSave", "Save Operating Defaults", "Stores the operating defaults."),
    };
    t.Related = {L("rig.tuning_modes", "Mode Warning Policy"), L("log.contacts", "Contact Log")};
    b.AddTopic();

    // ---- 4 Modes: CW & FreeDV (and ARQ Data)
    b.Begin("modes.cw_decoder", 4, "Operating Modes > CW: Real-Time DSP Decoder, Tuning & Signal Quality",
            "Decodes CW from the receiver audio with pitch, filter, threshold and speed tracking.",
            "OPERATING MODES (CTRL+ALT+M) > CW > DECODER & TUNING",
            "modes cw morse decoder encoder waterfall spectrum pitch filter bandwidth afc zero beat automatic manual "
            "threshold level gain snr wpm signal quality simulator ctrl alt m window");
    // Two corrections are described that are easily confused. AFC lets the decoder follow a
    // drifting signal within the audio and leaves the radio alone, while Zero-Beat Rig, in the
    // steps below, retunes the radio itself.
    t.Overview = S(
        "The CW tab of the Operating Modes console (Ctrl+Alt+M) decodes Morse from the receiver audio in real time. "
        "Choose the input device, the pitch and the filter bandwidth; the decoder follows the signal's level and speed, "
        "and AFC can follow a drifting signal. The spectrum shows the audio around the pitch and the quality card tells "
        "signal-to-noise and speed, so you can see why a signal copies badly.");
    // The pitch is set before tuning because both ways of tuning aim at it. With the pitch at 600
    // Hz, a signal heard at 700 Hz is 100 Hz off, and Zero-Beat Rig shifts the rig by about that
    // much. If this pitch differs from the rig's own CW pitch, a signal centred here is answered
    // off frequency.
    t.WorkflowSteps = MakeStringArray({
        "Open the Operating Modes console with Ctrl+Alt+M and select the CW tab.",
        "Choose the input device that carries the receiver audio.",
        "Set the pitch to your rig's CW pitch and choose a filter bandwidth.",
        "Click Start Decoder to start decoding.",
        "Tune the signal onto the pitch line, or click Zero-Beat Rig to bring the strongest signal onto the pitch.",
        "Leave Auto WPM on to follow the sender's speed; set the level mode, threshold and gain for weak signals.",
        "Watch the quality card for signal-to-noise and speed while copying.",
    });
    // The last tip reaches beyond this tab. The console also holds the FreeDV and ARQ Data tabs,
    // so closing it to end CW stops a modem running there as well. The btnModesClose entry says
    // the same.
    t.TipsAndNotes = MakeStringArray({
        "A narrow filter copies weak signals better but needs careful tuning.",
        "AFC follows slow drift but can jump to a stronger neighbour.",
        "The status pill shows whether the decoder runs and whether the rig is locked by the mode.",
        "Close the console to stop every mode it runs.",
    });
    // btnMenuModes, recModesStatusPill and btnModesClose belong to the console as a whole and not
    // to the CW tab. They are listed here, in the first topic of the console, and the other five
    // mode topics do not repeat them. cmbCwThresh matters when cmbCwLevelMode is set to manual.
    t.Controls = {
        E("btnMenuModes", "Operating Modes (Ctrl+Alt+M)...", "Opens the Operating Modes console."),
        E("recModesStatusPill", "Status Pill", "Shows the state of the modes and the rig lock."),
        E("btnCwDecodeToggle", "Start Decoder", "Starts or stops the CW decoder."),
        E("cmbCwInDev", "Input Device", "The sound device that carries the receiver audio."),
        E("cmbCwPitch", "Pitch", "The audio pitch of the CW signal."),
        E("cmbCwFilter", "Filter Bandwidth", "The width of the decoder's filter around the pitch."),
        E("chkCwAfc", "AFC", "Lets the decoder follow a drifting signal."),
        E("btnCwZeroBeat", "Zero-Beat Rig", "Tunes the rig so the strongest signal nearby sits on the pitch."),
        E("chkCwAutoWpm", "Auto WPM", "Follows the sender's speed."),
        E("cmbCwLevelMode", "Level Mode", "Chooses automatic or manual threshold."),
        E("cmbCwThresh", "Threshold", "The manual decision threshold."),
        E("cmbCwGain", "Gain", "The input gain of the decoder."),
        E("pnlCwSpectrumCanvas", "Spectrum", "Shows the audio spectrum around the pitch."),
        E("pnlCwQualityCard", "Signal Quality", "Shows signal-to-noise and speed."),
        E("btnModesClose", "Close", "Closes the console and stops its modes."),
    };
    t.Related = {L("modes.cw_encoder", "CW Keyer & Conversations"), L("rig.vfo", "VFO Glass Display"),
                 L("overview.shortcuts", "Keyboard Shortcuts")};
    b.AddTopic();

    // The sending half of the CW tab, split from modes.cw_decoder, with links in both directions.
    // Both keyword lists hold decoder as well as encoder, so either word fits both pages.
    b.Begin("modes.cw_encoder", 4, "Operating Modes > CW: Line Encoder, Keying, Conversations & QSO Log",
            "Sends CW by sidetone, audio, CAT keyer or serial line, with macros, saved conversations and logging.",
            "OPERATING MODES (CTRL+ALT+M) > CW > ENCODER, ARCHIVE & QUICK-LOG",
            "modes cw morse encoder decoder waterfall keyer send line sentence buffer macros prosigns ky civ dtr rts "
            "sidetone farnsworth weight save conversation database log qso ctrl alt m");
    // The four ways of keying need different settings. The audio tone needs an output device,
    // serial keying needs a port and one of two lines, the CAT keyer uses the existing rig link,
    // and sidetone only sends nothing to the radio. The first workflow step names the extra choice
    // for each case that has one.
    t.Overview = S(
        "The sending half of the CW tab keys Morse from typed text. Choose how to key: sidetone only, an audio tone to "
        "the radio, the rig's own CAT keyer, or a serial DTR or RTS line. Type a line and send it, or send while you "
        "type; macros hold your standard texts. Each conversation of decoded and sent text can be saved to the "
        "database, and a contact can be logged from it.");
    // Abort stands in the middle of the list although it is not a stage of the procedure: it
    // applies at any moment while text is being sent. Saving the conversation and logging the
    // contact are separate steps, and doing one does not do the other.
    t.WorkflowSteps = MakeStringArray({
        "Choose the transmit method and, for audio, the output device, or for serial keying the port and line.",
        "Choose the send mode: a whole line at a time or as you type.",
        "Type into the compose box and click Send Line.",
        "Click Abort (Esc) to stop sending at once.",
        "Edit your macros with Edit Macros and send them with their buttons.",
        "Click Save Conversation to keep the transcript, or Capture RX -> QSO to copy the call into the quick log.",
        "Click Log QSO to log the contact.",
    });
    t.TipsAndNotes = MakeStringArray({
        "Serial keying uses a device path such as /dev/ttyUSB0 and the line you choose.",
        "Saved conversations are listed in the grid and travel with backups.",
    });
    // The last entries cover three different results. btnCwCaptureToLog copies the call into the
    // quick log, btnCwLogQso logs the contact, and btnCwSaveConv stores the transcript, which is
    // text and not a contact.
    t.Controls = {
        E("cmbCwTxMethod", "TX Method", "Chooses sidetone, audio tone, CAT keyer or serial keying."),
        E("cmbCwOutDev", "Output Device", "The sound device for the audio tone."),
        E("cmbCwSerialPort", "Serial Port", "The serial device used for keying."),
        E("cmbCwSerialLine", "Serial Line", "Keys with DTR or RTS."),
        E("cmbCwSendMode", "Send Mode", "Sends whole lines or as you type."),
        E("edtCwCompose", "Compose Box", "The text to send."),
        E("btnCwSendLine", "Send Line", "Sends the composed text."),
        E("btnCwAbortTx", "Abort (Esc)", "Stops sending at once."),
        E("btnCwEditMacros", "Edit Macros", "Edits the macro texts."),
        E("btnCwCaptureToLog", "Capture RX -> QSO", "Copies the call from the transcript into the quick log."),
        E("btnCwSaveConv", "Save Conversation", "Saves the transcript to the database."),
        E("gridCwConversations", "Conversations", "Lists the saved conversations."),
        E("btnCwLogQso", "Log QSO", "Logs the contact of this conversation."),
    };
    t.Related = {L("modes.cw_decoder", "CW Decoder"), L("modes.freedv", "FreeDV Digital Voice"),
                 L("log.contacts", "Contact Log")};
    b.AddTopic();

    // The page for voice over the modem. The list of stations on the air is a card on the same tab
    // but has its own topic, modes.freedv_reporter, linked below, since it can also be used just
    // to watch.
    b.Begin("modes.freedv", 4, "Operating Modes > FreeDV: RADE V1 Neural Speech, 700D/700E/1600 & Logging",
            "Digital voice in RADE, 700D, 700E and 1600 with PTT through the rig and logging.",
            "OPERATING MODES (CTRL+ALT+M) > FREEDV > MODEM, AUDIO & LOGGING",
            "freedv rade radev1 700d 700e 1600 codec2 fargan lpcnet digital voice eoo varicode ssb usb lsb rig lock "
            "voice keyer wav digitalvoice submode wsjtx udp 2237 log4om");
    // The rig lock is there for the sideband. On the wrong one the modem signal arrives mirrored
    // in frequency and the modem finds no sync, however strong the signal. Note also that the
    // modes come from two libraries: RADE V1 from the program's own, the other three from codec2.
    t.Overview = S(
        "The FreeDV tab of the Operating Modes console runs digital voice: RADE V1 through the program's own modem "
        "library, and 700D, 700E and 1600 through the codec2 library. Choose the radio and PC sound devices, the PTT "
        "method and the rig lock, which keeps the rig on the right sideband while the modem runs. The spectrum and "
        "statistics show sync and signal-to-noise; received callsigns and contacts can be logged, also to other "
        "programs over WSJT-X UDP.");
    // DIGITALVOICE in the last step is a mode name from ADIF and is therefore written in capitals;
    // the submode narrows it down. The rig lock and PTT method are chosen before Start so that
    // they hold as soon as the modem runs.
    t.WorkflowSteps = MakeStringArray({
        "Open the console with Ctrl+Alt+M and select the FreeDV tab.",
        "Choose the mode and the audio path.",
        "Choose the radio receive input, radio transmit output, PC speaker and PC microphone.",
        "Choose the rig lock and the PTT method.",
        "Click Start; the modem decodes when a signal is in sync.",
        "Press PTT (or Spacebar) to talk, or use the voice keyer to send a recorded call.",
        "Click Log QSO to log the contact in mode DIGITALVOICE with its submode.",
    });
    t.TipsAndNotes = MakeStringArray({
        "Squelch mutes the speaker while the modem is out of sync.",
        "With UDP Log on, logged contacts are also sent as WSJT-X messages to other logging programs.",
        "The audio bridge pauses while the FreeDV modem runs.",
    });
    // The four sound devices form two paths. On receive the audio goes from the radio input
    // through the modem to the PC speaker; on transmit it goes from the PC microphone through the
    // modem to the radio output. Swapping the two outputs would send decoded speech to the radio,
    // so the labels say Radio or PC each time.
    t.Controls = {
        E("btnFdvStartStop", "Start / Stop", "Starts or stops the FreeDV modem."),
        E("cmbFdvMode", "Mode", "Chooses RADE, 700D, 700E or 1600."),
        E("cmbFdvPath", "Audio Path", "Chooses how the audio is routed."),
        E("cmbFdvRxIn", "Radio RX Input", "The device with the radio's receive audio."),
        E("cmbFdvTxOut", "Radio TX Output", "The device that feeds the radio's transmit audio."),
        E("cmbFdvSpkOut", "PC Speaker", "The device you listen on."),
        E("cmbFdvMicIn", "PC Microphone", "The microphone used for transmit."),
        E("cmbFdvRigLock", "Rig Lock", "Keeps the rig on the mode's sideband while running."),
        E("cmbFdvPttMethod", "PTT Method", "Chooses how the transmitter is keyed."),
        E("chkFdvSquelch", "Squelch", "Mutes the speaker while out of sync."),
        E("chkFdvUdpLog", "UDP Log", "Sends logged contacts as WSJT-X UDP messages."),
        E("pnlFdvSpectrumCanvas", "Spectrum", "Shows the modem signal's spectrum."),
        E("pnlFdvStatsCard", "Statistics", "Shows sync, signal-to-noise and received callsign."),
        E("btnFdvPtt", "PTT", "Keys or unkeys the transmitter."),
        E("btnFdvVoiceKeyer", "Voice Keyer", "Sends a recorded voice message."),
        E("edtFdvBeaconText", "Text Message", "The text sent with the transmission."),
        E("btnFdvLogQso", "Log QSO", "Logs the contact."),
    };
    t.Related = {L("modes.freedv_reporter", "FreeDV Reporter"), L("server.remotelog", "Logging to Other Programs"),
                 L("modes.cw_decoder", "CW Mode")};
    b.AddTopic();

    // Sets the id, category, subtitle and breadcrumb as usual. The title and the keywords of this
    // topic contain the reporter's host, which is a QString, while Begin takes C strings; they are
    // therefore assigned in the next two statements.
    b.Begin("modes.freedv_reporter", 4, "", "Stations on the air in FreeDV, live from FreeDV Reporter.",
            "OPERATING MODES (CTRL+ALT+M) > FREEDV > FREEDV REPORTER", "");
    // Has to stay after Begin, which would wipe it, and before AddTopic. The two literals supply
    // the opening and the closing bracket around the host.
    t.Title = S("Operating Modes > FreeDV: FreeDV Reporter (") + freeDvHost + S(") & QSY");
    // The space at the end of the first literal and the one at the start of the last keep the host
    // a word of its own among the keywords. Without them it would run into "reporter" on one side
    // and "auto" on the other.
    t.Keywords = S("freedv reporter ") + freeDvHost +
                 S(" auto connect live stations spots tx rx snr qsy request band activity");
    // The conditions for being listed as a station are spread over this page: the modem must be
    // running, as said here, and the card must be connected, as the tip says. The role can rule it
    // out altogether, since one choice is to watch only.
    t.Overview = S(
        "The FreeDV Reporter card of the FreeDV tab connects to the FreeDV Reporter service and lists the stations on "
        "the air with their frequency, mode, transmit state and the stations they hear with signal-to-noise. Your own "
        "station is reported while the modem runs, with a short message. A station can be tuned to, asked to QSY, or "
        "taken into the log; the stations also appear in the band activity window.");
    // QSY and Request QSY point in opposite directions. The first moves your own rig to the
    // station's frequency, the second asks the other operator to come to yours and so leaves your
    // rig where it is.
    t.WorkflowSteps = MakeStringArray({
        "Choose your role, then click Connect.",
        "Choose a band, or search for a callsign, to narrow the list.",
        "Type a message and click Set to show it beside your station.",
        "Select a station and click QSY to tune to it, or Request QSY to ask it to move.",
        "Click To Log to take the station into the contact entry.",
    });
    // The default mentioned here is the host shown in the title. The title is built from the
    // constant and not from the user's setting, so it goes on naming the default even after
    // another host has been entered.
    t.TipsAndNotes = MakeStringArray({
        "The service's host is a setting; the default is the public FreeDV Reporter.",
        "Your station is reported only while connected.",
    });
    t.Controls = {
        E("cmbFdvRepRole", "Role", "Chooses whether to report or only watch."),
        E("btnFdvRepConnect", "Connect", "Connects to or disconnects from FreeDV Reporter."),
        E("cmbFdvRepBand", "Band", "Shows only stations on one band."),
        E("edtFdvRepSearch", "Search", "Shows only stations matching the text."),
        E("edtFdvRepMsg", "Message", "Your status message."),
        E("btnFdvRepMsgSet", "Set Message", "Sends your status message."),
        E("gridFdvReporter", "Station Grid", "Lists the stations on the air."),
        E("btnFdvRepQsy", "QSY", "Tunes the rig to the selected station."),
        E("btnFdvRepReqQsy", "Request QSY", "Asks the selected station to move to your frequency."),
        E("btnFdvRepToLog", "To Log", "Copies the selected station into the contact entry."),
    };
    t.Related = {L("modes.freedv", "FreeDV Digital Voice"), L("modes.arq_data", "ARQ Data"),
                 L("band.activity", "Band Activity Map")};
    b.AddTopic();

    // The first of two ARQ Data topics. This one is about linking two stations for chat and files;
    // modes.arq_tnc_winlink is about serving other programs and reaching gateways. They share the
    // tab and the start of their titles, so the part after the colon tells them apart.
    b.Begin("modes.arq_data", 4, "Operating Modes > ARQ Data: Codec2 OFDM, ARDOP, P2P Chat & File Transfer",
            "Error-free chat and file transfer over codec2 data modes or an ARDOP TNC.",
            "OPERATING MODES (CTRL+ALT+M) > ARQ DATA > MODEM, CHAT & FILES",
            "arq data ofdm freedata datac0 datac1 datac3 datac4 datac13 ardop velmora vara mercury p2p chat file transfer "
            "ping beacon constellation waterfall ssb pkt rig lock dynamic adif");
    // Error-free rests on ARQ, automatic repeat request: a block that arrives damaged is sent
    // again until it is right. A poor path therefore shows as a slower transfer and not as wrong
    // characters, which is why the overview points to the statistics and the constellation for
    // link quality.
    t.Overview = S(
        "The ARQ Data tab of the Operating Modes console links two stations for error-free chat and file transfer. The "
        "native engine runs codec2 OFDM data modes (DATAC13, DATAC4, DATAC3, DATAC1); the program's own ARDOP TNC or an "
        "outside VARA or ARDOP TNC can be used instead. Ping a station, connect, chat and send files; the spectrum, "
        "constellation and statistics show the link's quality.");
    // Ping comes before Connect because it answers the simpler question first, whether the other
    // station hears you at all. The engine is chosen before the devices and the rig lock, since by
    // the first tip the data mode the rig is held in depends on the engine.
    t.WorkflowSteps = MakeStringArray({
        "Open the console with Ctrl+Alt+M and select the ARQ Data tab.",
        "Choose the engine and the bandwidth.",
        "Choose the radio receive input, transmit output and rig lock.",
        "Click Start to run the modem.",
        "Click Ping to check a station, then Connect to link.",
        "Type into the compose box to chat, or click Send File.",
        "Click Abort to drop the link, and Log QSO to log the contact.",
    });
    // Compression in the last tip explains why transfer times do not follow file size: a plain
    // text file shrinks a good deal, while a file that is already packed, such as a ZIP or a JPEG,
    // hardly gets smaller.
    t.TipsAndNotes = MakeStringArray({
        "The rig lock keeps the rig in the data mode the engine needs.",
        "The audio bridge pauses while the ARQ modem runs.",
        "Files are compressed before they are sent.",
    });
    // btnArqAbort and btnArqStartStop end different things. Abort drops the link to the other
    // station, while Start / Stop ends the modem itself and with it the ability to take a new
    // link.
    t.Controls = {
        E("btnArqStartStop", "Start / Stop", "Starts or stops the ARQ modem."),
        E("cmbArqEngine", "Engine", "Chooses the native modem, the managed ARDOP or an outside TNC."),
        E("cmbArqBandwidth", "Bandwidth", "The bandwidth of the data mode."),
        E("cmbArqRxIn", "Radio RX Input", "The device with the radio's receive audio."),
        E("cmbArqTxOut", "Radio TX Output", "The device that feeds the radio's transmit audio."),
        E("cmbArqRigLock", "Rig Lock", "Keeps the rig in the data mode while running."),
        E("pnlArqSpectrumCanvas", "Spectrum", "Shows the modem's audio spectrum."),
        E("pnlArqConstellationCard", "Constellation", "Shows the received symbols."),
        E("pnlArqStatsCard", "Statistics", "Shows the link's speed and quality."),
        E("btnArqPing", "Ping", "Checks whether a station hears you."),
        E("btnArqConnect", "Connect", "Links to the station."),
        E("btnArqAbort", "Abort", "Drops the link at once."),
        E("edtArqCompose", "Compose Box", "The chat text to send."),
        E("btnArqSendFile", "Send File", "Sends a file over the link."),
        E("btnArqLogQso", "Log QSO", "Logs the contact."),
    };
    t.Related = {L("modes.arq_tnc_winlink", "Winlink & TNC Bridge"), L("modes.freedv", "FreeDV Digital Voice"),
                 L("modes.cw_decoder", "CW Mode")};
    b.AddTopic();

    b.Begin("modes.arq_tnc_winlink", 4, "Operating Modes > ARQ Data: Winlink HF RMS & External TCP TNC Bridge",
            "Serves the station as a TNC to other programs, and lists Winlink gateways.",
            "OPERATING MODES (CTRL+ALT+M) > ARQ DATA > WINLINK & TNC BRIDGE",
            "winlink rms pat winlink express radiomail varac tnc tcp bridge 8300 8301 8515 8100 kiss vara ardop mercury");
    // The data port is the control port plus one: 8300 gives 8301, and the managed ARDOP TNC on
    // 8515 has its data on 8516. When choosing a port for such a server, the next number up must
    // be free as well.
    t.Overview = S(
        "The TNC bridge lets other programs use the station as a TNC on 127.0.0.1: a VARA-compatible server with its "
        "control port and the data port one above it (8300 and 8301 by default), or KISS over TCP. An outside TNC is "
        "reached at its endpoint. The gateway directory lists Winlink RMS stations by band, so a gateway can be tuned "
        "to and connected.");
    // The second step depends on the first, as the client must be given the port chosen there. The
    // third concerns another way of working, where the TNC is outside and this program is its
    // client, and can be skipped when serving others.
    t.WorkflowSteps = MakeStringArray({
        "Choose the TNC server kind and its port.",
        "Point the Winlink client at 127.0.0.1 and the same port.",
        "For an outside TNC type its endpoint as host:port.",
        "Choose a band and filter in the gateway directory.",
        "Select a gateway and click QSY, then Connect.",
    });
    // The server's reach follows from its loopback address. The rigctld server described in
    // server.rigctld differs in this, as its bind address can be chosen; here the text offers the
    // port alone.
    t.TipsAndNotes = MakeStringArray({
        "The TNC server binds to 127.0.0.1, so only programs on this computer can use it.",
        "The managed ARDOP TNC listens on port 8515 and its data port one above.",
    });
    // Two entries look alike but belong to opposite roles: edtArqTncPort is where this program
    // listens as a TNC, edtArqExtEndpoint is where it connects to one. The first is therefore just
    // a port and the second a host with a port.
    t.Controls = {
        E("cmbArqTncServer", "TNC Server", "Chooses the VARA-compatible or KISS server, or none."),
        E("edtArqTncPort", "TNC Port", "The control port of the TNC server."),
        E("edtArqExtEndpoint", "External TNC Endpoint", "The host:port of an outside TNC."),
        E("cmbArqDirBand", "Directory Band", "Shows only gateways on one band."),
        E("cmbArqDirFilter", "Directory Filter", "Narrows the gateway list."),
        E("gridArqDirectory", "Gateway Directory", "Lists the gateways."),
        E("btnArqDirQsy", "QSY", "Tunes the rig to the selected gateway."),
        E("btnArqDirConnect", "Connect", "Connects to the selected gateway."),
    };
    t.Related = {L("modes.arq_data", "ARQ Data"), L("server.rigctld", "rigctld for Winlink Clients")};
    b.AddTopic();

    // At this point the vector holds 33 topics in the order of the AddTopic calls. Returning it by
    // name lets the compiler build it in place or move it. The builder still refers to the local
    // vector but is not used again, so the handover does not disturb it.
    return out;
}

} // namespace Model::Help
