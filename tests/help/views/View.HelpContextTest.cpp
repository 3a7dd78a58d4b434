// Which topic and control a request for help is about, on small widget trees of
// the program's window classes: the root windows, the lookup, Modes and
// configuration windows by their tabs and containers, and every main-window rule.
#include "Service.Help.h"
#include "View.Help.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace Fake {
// Named as the program's windows: the service reads the last "::" part.
#define QH_FAKE_FORM(N)                                                                                                \
    class N : public QWidget                                                                                           \
    {                                                                                                                  \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        using QWidget::QWidget;                                                                                        \
    };
// Q_OBJECT in the macro gives each class a metaobject name of its own, here Fake::TMainForm.
// Without it className() would answer QWidget and the rules that go by window class could not
// match. The metaobject code comes from the .moc file included at the end, which is needed because
// the classes are defined in a .cpp file.
QH_FAKE_FORM(TMainForm)
QH_FAKE_FORM(TModesForm)
QH_FAKE_FORM(TConfigForm)
QH_FAKE_FORM(TCallsignLookupForm)
QH_FAKE_FORM(TBandActivityForm)
QH_FAKE_FORM(TAboutForm)
QH_FAKE_FORM(TRigTelemetryForm)
QH_FAKE_FORM(TRigMemoryForm)
QH_FAKE_FORM(TSelfSpotForm)
QH_FAKE_FORM(TRigctldServerForm)
QH_FAKE_FORM(TRemoteLogServerForm)
QH_FAKE_FORM(TAudioRecorderForm)
QH_FAKE_FORM(TQuillAudioForm)
QH_FAKE_FORM(TRigIniEditorForm)
QH_FAKE_FORM(TBackupRestoreForm)
} // namespace Fake

namespace {

using Service::Help::THelpService;

// Makes a bare widget known only by its object name. Names such as cmbRigPort or gridRigActivity
// are therefore no combo or grid here, which shows that the rules go by name and parent chain, not
// by widget class. The parent owns the result; with a null parent the caller must hand it to an
// owner.
QWidget* Box(QWidget* AParent, const char* AName)
{
    auto* w = new QWidget(AParent);
    w->setObjectName(QLatin1String(AName));
    return w;
}

// Unlike Box, this gives the service something to read: a caption for the spotlight label and a
// tool tip for its description. Both are empty unless given, which stands for a control with no
// text of its own.
QPushButton* Button(QWidget* AParent, const char* AName, const char* ACaption = "", const char* AHint = "")
{
    auto* b = new QPushButton(QString::fromUtf8(ACaption), AParent);
    b->setObjectName(QLatin1String(AName));
    b->setToolTip(QString::fromUtf8(AHint));
    return b;
}

// A tab control with named pages.
QTabWidget* Tabs(QWidget* AParent, const char* AName, std::initializer_list<std::pair<const char*, const char*>> APages)
{
    // The order of APages fixes the tab indexes that the table rows select, so a page inserted in
    // the middle shifts the expected topics and signatures.
    auto* t = new QTabWidget(AParent);
    t->setObjectName(QLatin1String(AName));
    // Pages are made without a parent because addTab takes them over; from then on the tab control
    // deletes them. Each page carries the object name the rules look for, while the caption is the
    // text on the tab, where "&&" stands for one visible ampersand.
    for (const auto& [name, caption] : APages)
        t->addTab(Box(nullptr, name), QString::fromUtf8(caption));
    return t;
}

// One set of windows serves all the rows of the table test. The forms are members and own their
// children, so the raw tab pointers stay valid as long as the struct and need no delete. No window
// is ever shown, so the expected results must come from the selected tab and the parent chain, not
// from what is visible.
struct TTrees
{
    Fake::TMainForm Main;
    QTabWidget* MainTabs = nullptr;
    Fake::TModesForm Modes;
    QTabWidget* ModesTabs = nullptr;
    Fake::TConfigForm Config;
    QTabWidget* ConfigTabs = nullptr;
    Fake::TCallsignLookupForm Lookup;
    QTabWidget* LookupTabs = nullptr;
    Fake::TBandActivityForm Band;
    Fake::TAboutForm About;
    QWidget Other; // a plain widget: treated as the main window, without its tab control

    TTrees()
    {
        // Main window.
        QWidget* banner = Box(&Main, "recAppBanner");
        // Help buttons say nothing about what the operator wants help on, so the rows expect this
        // one to leave both the topic and the spotlight to the selected tab.
        Button(banner, "btnBannerHelp", "?");
        Button(banner, "btnBannerAudioRec", "Audio Rec");
        Button(banner, "btnBannerQuillAudio", "Audio EQ");
        // The service's own text wins over the caption: the expected label is "Hamburger Menu",
        // not the "Menu" left after removing the markup.
        Button(banner, "btnHamburgerMenu", "<b>Menu</b>");
        Box(banner, "cmbTheme");
        QWidget* menu = Box(&Main, "pnlHamburgerMenu");
        // All entries share one caption with leading blanks. Where a row expects "Menu Entry..."
        // the label was read from the button and trimmed; where it expects another text, as for
        // btnMenuModes, the label came from the service's own table.
        for (const char* n :
             {"btnMenuCallsignLookup", "btnMenuBandActivity", "btnMenuRefreshSpots", "btnMenuRefreshSolar", "btnMenuModes",
              "btnMenuAudioRecorder", "btnMenuQuillAudio", "btnMenuRigTelemetry", "btnMenuMemoryPresets",
              "btnMenuRigctldServer", "btnMenuRemoteLogServer", "btnMenuRigIniEditor", "btnMenuImportRigIni",
              "btnMenuOpenConfig", "btnMenuBackupRestore", "btnMenuHelp", "btnMenuAbout"})
            Button(menu, n, "   Menu Entry...");
        // The banner and its children all lead to the operator profile, so the rows ask for the
        // banner itself as well as for what lies in it.
        QWidget* warn = Box(&Main, "recStationWarnBanner");
        Button(warn, "btnStationWarnConfigure", "Open Configuration...");
        Button(warn, "btnStationWarnDismiss", "Dismiss");
        (new QLabel(QStringLiteral("Station Configuration Warning"), warn))->setObjectName("lblStationWarn");
        Box(Box(&Main, "recAppFooter"), "lblFooterStatus");
        // The third page has no topic of its own. It shows that an unknown tab index falls back to
        // the welcome topic while the signature still records main_2.
        MainTabs = Tabs(&Main, "tabMainTools", {{"tabRigControl", "Rig Control"}, {"tabContactLog", "Contact Log"},
                                                {"tabExtra", "Extra"}});
        QWidget* rig = MainTabs->widget(0);
        QWidget* toolbar = Box(rig, "recRigToolbar");
        Box(toolbar, "cmbRigPort");
        // This button lies in the toolbar, whose other controls lead to rig.connection, yet it
        // must give tool.quillaudio. The rule for the button's name has to be tried before the
        // rule for its container.
        Button(toolbar, "btnRigAudioBridge", "Audio EQ");
        // No caption and no name known to the table: only the container gives the topic, and the
        // tool tip becomes the spotlight description.
        Button(toolbar, "btnRigToolbarExtra", "", "Reads the rig again.");
        QWidget* glass = Box(rig, "pnlRigGlassDisplay");
        // Spot and Mem are exceptions inside the glass display: they lead to the self-spot and
        // memory topics, while lblVfoA beside them takes the display's topic rig.vfo. Moving the
        // container rule ahead of the name rules would break both.
        Button(glass, "btnVfoSelfSpot", "Spot");
        Button(glass, "btnVfoSaveMem", "Mem");
        Box(glass, "lblVfoA");
        // From here on each control sits in its own card, and the card's name decides the topic.
        // The control must be inside the card, since the service has to climb from the control to
        // find it.
        Box(Box(rig, "pnlRigLogCard"), "edtRigLogCallsign");
        Button(Box(rig, "pnlRigKeypad"), "btnRigSplit", "Split");
        Box(Box(rig, "pnlRigPanadapterCard"), "cmbPanDevice");
        Box(Box(rig, "pnlRigMetersCard"), "gaugeSwr");
        Box(Box(rig, "pnlRigChartCard"), "chartArea");
        Button(Box(rig, "pnlRigSolarCard"), "btnSolarRefresh", "Refresh");
        Box(Box(rig, "pnlRigActivityCard"), "gridRigActivity");
        // It lies directly on the page, outside every card, so no container rule can catch it and
        // the topic of the tab remains.
        Button(rig, "btnLooseOnRigTab", "?");
        // This stays on the second page, where the row selects tab 1 and expects log.contacts from
        // the tab alone.
        Box(MainTabs->widget(1), "edtLogCallsign");

        // Modes console.
        ModesTabs = Tabs(&Modes, "tabModesSub", {{"tabModeCW", "CW"}, {"tabModeFreeDV", "FreeDV"}, {"tabModeArqData", "ARQ Data"}});
        QWidget* cw = ModesTabs->widget(0);
        // The CW page holds two topics. The compose bar leads to the encoder through its
        // container, cmbCwTxWpm below does so by its own name, and cmbCwPitch shows that the rest
        // of the page stays with the decoder.
        Box(Box(cw, "recCwComposeBar"), "edtCwCompose");
        Box(cw, "cmbCwTxWpm");
        Box(cw, "cmbCwPitch");
        // Placed on the form and not on a page, as a help button it must again be ignored, so the
        // CW tab decides.
        Button(&Modes, "btnModesHelp", "?");
        QWidget* fdv = ModesTabs->widget(1);
        // The reporter card has a topic of its own, while cmbFdvMode next to it keeps the FreeDV
        // topic of the page.
        Box(Box(fdv, "pnlFdvReporterCard"), "gridFdvReporter");
        Box(fdv, "cmbFdvMode");
        QWidget* arq = ModesTabs->widget(2);
        // The directory card and the TNC port both lead to modes.arq_tnc_winlink, one by container
        // and one by name; btnArqPing keeps the page's modes.arq_data. The signature is
        // modes_arq_data for all of them, because it names the page and not the finer topic.
        Box(Box(arq, "pnlArqDirectoryCard"), "gridArqDirectory");
        Box(arq, "edtArqTncPort");
        Box(arq, "btnArqPing");

        // Configuration.
        ConfigTabs = Tabs(&Config, "tabConfigPages", {{"tabCfgProfile", "Operator Info"}, {"tabCfgCallsigns", "Callsigns"},
                                                      {"tabCfgLocations", "TX Locations"},
                                                      {"tabCfgServices", "Services && APIs"},
                                                      {"tabCfgDefaults", "Operating && Rig"}});
        // The widget has no text at all, so the expected label "Test Connection" and its
        // description can come only from the service's own texts.
        Box(ConfigTabs->widget(3), "btnSvcTest");

        // Lookup.
        LookupTabs = Tabs(&Lookup, "tabDetails", {{"tabLicense", "License & Location"}, {"tabJson", "Raw JSON"},
                                                  {"tabDiagnostics", "Cache Diagnostics"}});
        // The history list stands beside the tabs. It gives callsign.cache even with tab 0
        // selected, whose own topic is callsign.lookup.
        Box(Box(&Lookup, "pnlLeft"), "lbHistory");
        // The row for this label keeps tab 0 selected although the label lies on page 2. The topic
        // must then come from the card around it, and the signature still says lookup_0.
        Box(Box(LookupTabs->widget(2), "recDiagCard"), "lblDiagCount");
        // This box also lies outside the tabs and gives callsign.lookup while the JSON tab is
        // selected.
        Box(&Lookup, "edtCallsign");

        Box(&Band, "gridBandActivity");
        Button(&About, "btnAboutClose", "Close");
    }

    // Searches all levels below the form, so pages and controls deep inside cards are found too.
    // It returns null for an unknown name, which the test checks before using the result. AForm
    // must not be null; the row without a window names no control, so it never gets here.
    QWidget* Find(QWidget* AForm, const char* AName) const { return AForm->findChild<QWidget*>(QLatin1String(AName)); }
};

// One request for help and its expected answer. An empty Control asks about the window alone. An
// empty SpotName means that no spotlight may appear, whereas an empty SpotLabel or SpotDesc only
// means that the exact text is not compared.
struct TRow
{
    const char* Window; // main, modes, config, lookup, band, about, other, none, or a root class
    // Used only for the windows that have a tab control in the fixture; for the others it is
    // ignored.
    int Tab;            // selected tab of the window's tab control
    const char* Control;
    const char* Topic;
    // Window class, a bar, then the place within the window, such as TConfigForm|cfg_3.
    const char* Signature;
    const char* SpotName = "";
    const char* SpotLabel = "";
    const char* SpotDesc = "";
};

TEST(HelpContext, EveryWindowRuleOnSmallTrees)
{
    // Pointing at a tab differs by window. In the configuration window the topic follows the tab
    // pointed at, but the signature keeps the selected one: tab 3 with tabCfgDefaults gives
    // config.defaults and cfg_3. In the Modes console topic and signature change together: tab 2
    // with tabModeCW gives modes.cw_decoder and modes_cw. One row goes the other way: with FreeDV
    // selected, tabModeCW still gives FreeDV, though the spotlight names the CW tab.
    const TRow rows[] = {
        {"none", 0, "", "overview.welcome", "Global|root"},
        // Main window by tab.
        {"main", 0, "", "rig.vfo", "TMainForm|main_0"},
        {"main", 1, "", "log.contacts", "TMainForm|main_1"},
        {"main", 2, "", "overview.welcome", "TMainForm|main_2"},
        {"other", 0, "", "rig.vfo", "QWidget|main_0"},
        // The help buttons are dropped: the topic follows the tab.
        {"main", 1, "btnBannerHelp", "log.contacts", "TMainForm|main_1"},
        {"main", 0, "btnMenuHelp", "rig.vfo", "TMainForm|main_0"},
        // The 24 main-window control rules, in order.
        {"main", 0, "btnMenuCallsignLookup", "callsign.lookup", "TMainForm|main_0", "btnMenuCallsignLookup",
         "Menu Entry...", "Part of Callsign Lookup Window (Ctrl+Shift+L)."},
        {"main", 0, "btnMenuBandActivity", "band.activity", "TMainForm|main_0", "btnMenuBandActivity"},
        {"main", 0, "btnMenuRefreshSpots", "band.activity", "TMainForm|main_0", "btnMenuRefreshSpots"},
        {"main", 0, "btnMenuRefreshSolar", "rig.meters_solar", "TMainForm|main_0", "btnMenuRefreshSolar"},
        {"main", 0, "btnMenuModes", "modes.cw_decoder", "TMainForm|main_0", "btnMenuModes",
         "Operating Modes (Ctrl+Alt+M)...", "Opens the Operating Modes console."},
        {"main", 0, "btnBannerAudioRec", "tool.audiorec", "TMainForm|main_0", "btnBannerAudioRec"},
        {"main", 0, "btnMenuAudioRecorder", "tool.audiorec", "TMainForm|main_0", "btnMenuAudioRecorder"},
        {"main", 0, "btnBannerQuillAudio", "tool.quillaudio", "TMainForm|main_0", "btnBannerQuillAudio",
         "Audio EQ Banner Button", "Opens the Quill Audio window and shows the bridge's state."},
        {"main", 0, "btnMenuQuillAudio", "tool.quillaudio", "TMainForm|main_0", "btnMenuQuillAudio"},
        {"main", 0, "btnRigAudioBridge", "tool.quillaudio", "TMainForm|main_0", "btnRigAudioBridge"},
        {"main", 0, "btnMenuRigTelemetry", "tool.telemetry", "TMainForm|main_0", "btnMenuRigTelemetry"},
        {"main", 0, "btnMenuMemoryPresets", "tool.memories", "TMainForm|main_0", "btnMenuMemoryPresets"},
        {"main", 0, "btnMenuRigctldServer", "server.rigctld", "TMainForm|main_0", "btnMenuRigctldServer"},
        {"main", 0, "btnMenuRemoteLogServer", "server.remotelog", "TMainForm|main_0", "btnMenuRemoteLogServer"},
        {"main", 0, "btnMenuRigIniEditor", "tool.riginieditor", "TMainForm|main_0", "btnMenuRigIniEditor"},
        {"main", 0, "btnMenuImportRigIni", "tool.riginieditor", "TMainForm|main_0", "btnMenuImportRigIni"},
        {"main", 0, "btnMenuOpenConfig", "config.profile", "TMainForm|main_0", "btnMenuOpenConfig"},
        {"main", 0, "recStationWarnBanner", "config.profile", "TMainForm|main_0", "recStationWarnBanner"},
        {"main", 0, "btnStationWarnConfigure", "config.profile", "TMainForm|main_0", "btnStationWarnConfigure"},
        {"main", 0, "btnStationWarnDismiss", "config.profile", "TMainForm|main_0", "btnStationWarnDismiss"},
        {"main", 0, "lblStationWarn", "config.profile", "TMainForm|main_0", "lblStationWarn", "",
         "Part of Configuration: Operator Profile & License Class."},
        {"main", 0, "btnMenuBackupRestore", "tool.backuprestore", "TMainForm|main_0", "btnMenuBackupRestore"},
        {"main", 0, "tabContactLog", "log.contacts", "TMainForm|main_0", "tabContactLog", "Contact Log"},
        {"main", 1, "tabRigControl", "rig.vfo", "TMainForm|main_1", "tabRigControl", "Rig Control"},
        {"main", 1, "btnHamburgerMenu", "overview.welcome", "TMainForm|main_1", "btnHamburgerMenu", "Hamburger Menu",
         "Opens the main menu with every tool window, configuration, help and exit."},
        {"main", 0, "cmbTheme", "overview.welcome", "TMainForm|main_0", "cmbTheme", "Theme Selector"},
        {"main", 0, "btnMenuAbout", "overview.welcome", "TMainForm|main_0", "btnMenuAbout", "About Quillhaven"},
        {"main", 0, "lblFooterStatus", "overview.welcome", "TMainForm|main_0", "lblFooterStatus"},
        {"main", 0, "btnVfoSelfSpot", "tool.selfspot", "TMainForm|main_0", "btnVfoSelfSpot", "Spot"},
        {"main", 0, "btnVfoSaveMem", "tool.memories", "TMainForm|main_0", "btnVfoSaveMem", "Mem"},
        {"main", 0, "cmbRigPort", "rig.connection", "TMainForm|main_0", "cmbRigPort", "Port / TCP Selector"},
        {"main", 0, "btnRigToolbarExtra", "rig.connection", "TMainForm|main_0", "btnRigToolbarExtra", "", "Reads the rig again."},
        {"main", 0, "lblVfoA", "rig.vfo", "TMainForm|main_0", "lblVfoA", "",
         "Part of VFO A / VFO B Glass Display & Mouse-Wheel Tuning."},
        {"main", 0, "edtRigLogCallsign", "rig.quicklog", "TMainForm|main_0", "edtRigLogCallsign", "Callsign"},
        {"main", 0, "btnRigSplit", "rig.tuning_modes", "TMainForm|main_0", "btnRigSplit", "SPL"},
        {"main", 0, "cmbPanDevice", "rig.panadapter", "TMainForm|main_0", "cmbPanDevice", "SDR Device"},
        {"main", 0, "gaugeSwr", "rig.meters_solar", "TMainForm|main_0", "gaugeSwr"},
        {"main", 0, "chartArea", "rig.meters_solar", "TMainForm|main_0", "chartArea"},
        {"main", 0, "btnSolarRefresh", "rig.meters_solar", "TMainForm|main_0", "btnSolarRefresh", "Refresh"},
        {"main", 0, "gridRigActivity", "rig.meters_solar", "TMainForm|main_0", "gridRigActivity", "Activity Grid"},
        // No rule matches: the tab's topic; a "?" caption gives the name as label.
        {"main", 0, "btnLooseOnRigTab", "rig.vfo", "TMainForm|main_0", "btnLooseOnRigTab", ""},
        {"main", 1, "edtLogCallsign", "log.contacts", "TMainForm|main_1", "edtLogCallsign", "Callsign"},
        // Modes console.
        {"modes", 0, "", "modes.cw_decoder", "TModesForm|modes_cw"},
        {"modes", 0, "btnModesHelp", "modes.cw_decoder", "TModesForm|modes_cw"},
        {"modes", 0, "cmbCwPitch", "modes.cw_decoder", "TModesForm|modes_cw", "cmbCwPitch", "Pitch"},
        {"modes", 0, "edtCwCompose", "modes.cw_encoder", "TModesForm|modes_cw", "edtCwCompose", "Compose Box"},
        {"modes", 0, "cmbCwTxWpm", "modes.cw_encoder", "TModesForm|modes_cw", "cmbCwTxWpm", ""},
        {"modes", 1, "", "modes.freedv", "TModesForm|modes_freedv"},
        {"modes", 1, "cmbFdvMode", "modes.freedv", "TModesForm|modes_freedv", "cmbFdvMode", "Mode"},
        {"modes", 1, "gridFdvReporter", "modes.freedv_reporter", "TModesForm|modes_freedv", "gridFdvReporter",
         "Station Grid"},
        {"modes", 1, "tabModeArqData", "modes.arq_data", "TModesForm|modes_arq_data", "tabModeArqData",
         "ARQ Data"},
        {"modes", 1, "tabModeCW", "modes.freedv", "TModesForm|modes_freedv", "tabModeCW", "CW"},
        {"modes", 0, "tabModeFreeDV", "modes.freedv", "TModesForm|modes_freedv", "tabModeFreeDV",
         "FreeDV"},
        {"modes", 2, "tabModeCW", "modes.cw_decoder", "TModesForm|modes_cw", "tabModeCW", "CW"},
        {"modes", 2, "", "modes.arq_data", "TModesForm|modes_arq_data"},
        {"modes", 2, "btnArqPing", "modes.arq_data", "TModesForm|modes_arq_data", "btnArqPing", "Ping"},
        {"modes", 2, "gridArqDirectory", "modes.arq_tnc_winlink", "TModesForm|modes_arq_data", "gridArqDirectory",
         "Gateway Directory"},
        {"modes", 2, "edtArqTncPort", "modes.arq_tnc_winlink", "TModesForm|modes_arq_data", "edtArqTncPort", "TNC Port"},
        // Configuration.
        {"config", 0, "", "config.profile", "TConfigForm|cfg_0"},
        {"config", 1, "", "config.callsigns", "TConfigForm|cfg_1"},
        {"config", 2, "", "config.locations", "TConfigForm|cfg_2"},
        {"config", 3, "", "config.services", "TConfigForm|cfg_3"},
        {"config", 4, "", "config.defaults", "TConfigForm|cfg_4"},
        {"config", 3, "tabCfgDefaults", "config.defaults", "TConfigForm|cfg_3", "tabCfgDefaults",
         "Operating & Rig"},
        {"config", 0, "tabCfgServices", "config.services", "TConfigForm|cfg_0", "tabCfgServices",
         "Services & APIs"},
        {"config", 3, "btnSvcTest", "config.services", "TConfigForm|cfg_3", "btnSvcTest", "Test Connection",
         "Tries the service's login with the entered account."},
        // Lookup.
        {"lookup", 0, "", "callsign.lookup", "TCallsignLookupForm|lookup_0"},
        {"lookup", 1, "edtCallsign", "callsign.lookup", "TCallsignLookupForm|lookup_1", "edtCallsign",
         "Callsign Search Box"},
        {"lookup", 2, "", "callsign.cache", "TCallsignLookupForm|lookup_2"},
        {"lookup", 0, "tabDiagnostics", "callsign.cache", "TCallsignLookupForm|lookup_0", "tabDiagnostics",
         "Cache Diagnostics Tab"},
        {"lookup", 0, "lbHistory", "callsign.cache", "TCallsignLookupForm|lookup_0", "lbHistory", "Cached Callsign List"},
        {"lookup", 0, "lblDiagCount", "callsign.cache", "TCallsignLookupForm|lookup_0", "lblDiagCount"},
        // Band activity and About.
        {"band", 0, "gridBandActivity", "band.activity", "TBandActivityForm|band_activity", "gridBandActivity",
         "Spot Grid"},
        {"about", 0, "btnAboutClose", "overview.shortcuts", "TAboutForm|root", "btnAboutClose",
         "Close", "Part of Keyboard Shortcuts, Mouse Wheel & Touch Gestures."},
    };
    TTrees w;
    THelpService s;
    // The service gets its way of reading captions from the view as a function, and it must be set
    // before the first row is resolved for the expected labels to hold.
    s.SetCaptionReader(&View::Help::OperatorCaption);
    for (const TRow& r : rows) {
        SCOPED_TRACE(std::string(r.Window) + " " + std::to_string(r.Tab) + " " + r.Control);
        const QString win = QLatin1String(r.Window);
        // A name outside this list, "none" among them, yields a null form, and the service must
        // answer that with the welcome topic and Global|root.
        QWidget* form = win == u"main"     ? static_cast<QWidget*>(&w.Main)
                        : win == u"modes"  ? static_cast<QWidget*>(&w.Modes)
                        : win == u"config" ? static_cast<QWidget*>(&w.Config)
                        : win == u"lookup" ? static_cast<QWidget*>(&w.Lookup)
                        : win == u"band"   ? static_cast<QWidget*>(&w.Band)
                        : win == u"about"  ? static_cast<QWidget*>(&w.About)
                        : win == u"other"  ? &w.Other
                                           : nullptr;
        // The trees are shared between rows, so a tab chosen by an earlier row stays selected.
        // Each row therefore sets its own tab before it resolves anything, which keeps the rows
        // independent of their order.
        if (win == u"main")
            w.MainTabs->setCurrentIndex(r.Tab);
        if (win == u"modes")
            w.ModesTabs->setCurrentIndex(r.Tab);
        if (win == u"config")
            w.ConfigTabs->setCurrentIndex(r.Tab);
        if (win == u"lookup")
            w.LookupTabs->setCurrentIndex(r.Tab);
        // *r.Control is the first character, so the test is for an empty string; the pointer
        // itself is never null.
        QWidget* control = *r.Control ? w.Find(form, r.Control) : nullptr;
        // Without this stop a misspelled name would reach the service as "no control", and a row
        // expecting only the tab's topic might pass for the wrong reason. ASSERT ends the whole
        // test, so later rows are not run.
        ASSERT_TRUE(!*r.Control || control) << "fixture lacks " << r.Control;
        const Model::Help::THelpContextResult c = s.ResolveContext(form, control);
        EXPECT_EQ(c.TopicId, QLatin1String(r.Topic));
        EXPECT_EQ(c.ContextSignature, QLatin1String(r.Signature));
        Model::Help::THelpTopic t;
        // Proves that the resolved id exists in the service's topics; the breadcrumb below is
        // compared with that topic, not with a text repeated in the table.
        ASSERT_TRUE(s.TryGetTopic(c.TopicId, t));
        EXPECT_EQ(c.BreadcrumbText, t.Breadcrumb);
        // Compared in every row, also when empty: for btnBannerHelp and btnMenuHelp this is what
        // shows that the help button was dropped.
        EXPECT_EQ(c.SpotlightControlName, QLatin1String(r.SpotName));
        if (*r.SpotLabel) {
            EXPECT_EQ(c.SpotlightControlLabel, QString::fromUtf8(r.SpotLabel));
        }
        if (*r.SpotDesc) {
            EXPECT_EQ(c.SpotlightDescription, QString::fromUtf8(r.SpotDesc));
        }
        // The operator reads captions, never object names.
        if (*r.SpotName) {
            // This holds for every row with a spotlight, also where the label is not compared
            // above, as for cmbCwTxWpm. Case is ignored so that a name in other letters does not
            // slip through.
            EXPECT_FALSE(c.SpotlightControlLabel.contains(QLatin1String(r.SpotName), Qt::CaseInsensitive))
                << c.SpotlightControlLabel.toStdString();
        }
        if (!*r.SpotName) {
            // Without a spotlight the label and description must be empty too, so no text is left
            // over for a control that is not named.
            EXPECT_TRUE(c.SpotlightControlLabel.isEmpty());
            EXPECT_TRUE(c.SpotlightDescription.isEmpty());
        } else {
            // A control without a text or tool tip of its own still needs a description; lblVfoA,
            // for example, gets "Part of" and the title of its topic.
            EXPECT_FALSE(c.SpotlightDescription.isEmpty());
        }
    }
}

// These windows have one topic each, chosen by class name alone, with no tabs or inner rules.
TEST(HelpContext, RootWindowsByClassName)
{
    // The rows hold functions and not widgets, so each form is created only when its turn comes
    // and is gone before the next one.
    const std::pair<std::function<QWidget*()>, const char*> rows[] = {
        {[] { return new Fake::TRigTelemetryForm; }, "tool.telemetry"},
        {[] { return new Fake::TRigMemoryForm; }, "tool.memories"},
        {[] { return new Fake::TSelfSpotForm; }, "tool.selfspot"},
        {[] { return new Fake::TRigctldServerForm; }, "server.rigctld"},
        {[] { return new Fake::TRemoteLogServerForm; }, "server.remotelog"},
        {[] { return new Fake::TAudioRecorderForm; }, "tool.audiorec"},
        {[] { return new Fake::TQuillAudioForm; }, "tool.quillaudio"},
        {[] { return new Fake::TRigIniEditorForm; }, "tool.riginieditor"},
        {[] { return new Fake::TBackupRestoreForm; }, "tool.backuprestore"},
    };
    // No caption reader is set here, so the label expected below must come from the service's own
    // reading of the button.
    THelpService s;
    for (const auto& [make, topic] : rows) {
        // Deleting the form also deletes the box and the button made below, so neither needs an
        // owner of its own.
        std::unique_ptr<QWidget> form(make());
        // A control of the main window's names means nothing here.
        auto* b = Button(Box(form.get(), "recRigToolbar"), "btnMenuModes", "<b>Bold</b> Caption");
        // In the main window the toolbar would give rig.connection and the button's name
        // modes.cw_decoder. Here neither may count, and the window's own topic has to win.
        const auto c = s.ResolveContext(form.get(), b);
        EXPECT_EQ(c.TopicId, QLatin1String(topic));
        // The class name comes without its namespace, so the memory window gives
        // TRigMemoryForm|root.
        EXPECT_EQ(c.ContextSignature, Service::Help::ShortClassName(form.get()) + "|root");
        // The markup is removed and the button's own caption is used, not the "Operating Modes
        // (Ctrl+Alt+M)..." that the same name gets in the main window.
        EXPECT_EQ(c.SpotlightControlLabel, "Bold Caption") << topic;
        // The button has no tool tip, so the description falls back to naming the topic it belongs
        // to.
        EXPECT_TRUE(c.SpotlightDescription.startsWith("Part of ")) << topic;
    }
}

} // namespace

#include "View.HelpContextTest.moc"
