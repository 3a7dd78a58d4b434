/*
 * Turns a help request or a search text into topics of the help book and walks through the visited
 * ones. ResolveContext reads the window's class, its selected tab and the target's parent chain to
 * choose a topic id, looks that id up with TryGetTopic and then fills the spotlight from the
 * topic's control entries. FilterTopics splits the query with SearchWords, scores topics with
 * ScoreTopic and sorts the hits. RecordVisit, GoBack and GoForward share one list and one index
 * into it: the first adds a topic, the other two only move the index.
 */
#include "Service.Help.h"
#include "Model.Text.h"

#include <QMetaObject>
#include <QObject>
#include <QVariant>

#include <algorithm>
#include <initializer_list>

namespace Service::Help {

using Model::Help::THelpControlEntry;

// Adds 32 to the code units of A to Z: "A" is 65 and becomes 97, while a letter such as "Ä" stays
// as it is. The result does not depend on the locale and has the length of the input.
QString AsciiLower(const QString& AText)
{
    QString r = AText;
    for (QChar& c : r)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

bool AsciiSameText(const QString& A, const QString& B)
{
    // Unequal lengths settle it before a lower-case copy is made; lowering keeps the length, so no
    // match is lost.
    return A.size() == B.size() && AsciiLower(A) == AsciiLower(B);
}

using Model::Text::TrimLow;

// A scan with one flag, not a parser: "<b>Save && Exit</b>" gives "Save & Exit". After a "<" that
// is not closed the rest of the text is dropped, so "a < b" gives "a". A single "&" stays.
QString StripHtmlTags(const QString& AText)
{
    QString r;
    r.reserve(AText.size());
    bool inTag = false;
    for (const QChar c : AText) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            r += c;
    }
    r.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return TrimLow(r);
}

QStringList SearchWords(const QString& AQuery)
{
    QStringList words;
    const QString q = AsciiLower(TrimLow(AQuery));
    QString cur;
    // Called at each separator and once more after the loop for the last word. Repeated blanks
    // leave cur empty and add nothing, so " CW  decoder " gives "cw" and "decoder". A word typed
    // twice stays in the list twice and counts twice in ScoreTopic.
    auto flush = [&] {
        const QString w = TrimLow(cur);
        if (!w.isEmpty())
            words << w;
        cur.clear();
    };
    for (const QChar c : q) {
        if (c == u' ' || c == u'\t')
            flush();
        else
            cur += c;
    }
    flush();
    return words;
}

// Gathers the topic's texts into four lower-cased groups, a to d, and looks each word up in them
// as a substring. The words must already be lower case, as SearchWords delivers them. Example:
// "cw" found in the title and the overview but nowhere else scores 100 + 10 = 110, however often
// it occurs there.
int ScoreTopic(const THelpTopic& ATopic, const QStringList& AWords)
{
    // Without words a topic passes with 1, so FilterTopics keeps it when only a category is
    // chosen.
    if (AWords.isEmpty())
        return 1;
    const QString sp = QStringLiteral(" ");
    const QString a = AsciiLower(ATopic.TopicId + sp + ATopic.Title);
    const QString b =
        AsciiLower(ATopic.Subtitle + sp + ATopic.Keywords + sp + ATopic.Category + sp + ATopic.ComparisonTitle);
    // The space after each piece keeps neighbouring texts apart, so a search word cannot match
    // across the end of one and the start of the next.
    QString c;
    for (const THelpControlEntry& e : ATopic.Controls)
        c += e.ControlName + sp + e.DisplayLabel + sp;
    c = AsciiLower(c);
    QString d = ATopic.Overview + sp;
    for (const QString& s : ATopic.WorkflowSteps)
        d += s + sp;
    for (const QString& s : ATopic.TipsAndNotes)
        d += s + sp;
    for (const QString& s : ATopic.ComparisonHeaders)
        d += s + sp;
    for (const auto& row : ATopic.ComparisonRows)
        for (const QString& s : row.Cells)
            d += s + sp;
    for (const THelpControlEntry& e : ATopic.Controls)
        d += e.UsageSummary + sp;
    d = AsciiLower(d);
    const QString all = a + sp + b + sp + c + sp + d;
    int score = 0;
    for (const QString& w : AWords) {
        // Words combine as "and": one that is missing rejects the topic, whatever the others have
        // scored.
        if (!all.contains(w))
            return 0;
        if (a.contains(w))
            score += 100;
        if (b.contains(w))
            score += 60;
        if (c.contains(w))
            score += 40;
        if (d.contains(w))
            score += 10;
    }
    // A word from SearchWords holds no space, so a hit in the joined text lies inside one group
    // and has scored at least 10. The floor of 1 matters for a caller's word with a space in it,
    // which may match across two groups and score in none.
    return std::max(score, 1);
}

QString ShortClassName(const QObject* AObject)
{
    if (!AObject)
        return {};
    const QString full = QString::fromLatin1(AObject->metaObject()->className());
    // ResolveContext compares with unqualified names, so "A::B::TFoo" is cut 2 characters past the
    // last "::" and gives "TFoo". A class outside a namespace yields -1 here and keeps its whole
    // name.
    const qsizetype at = full.lastIndexOf(QStringLiteral("::"));
    return at < 0 ? full : full.mid(at + 2);
}

namespace {

QString NameOf(const QObject* AObject)
{
    return AObject ? TrimLow(AObject->objectName()) : QString();
}

bool EndsWithAscii(const QString& AText, const QString& ATail)
{
    return AText.size() >= ATail.size() && AsciiSameText(AText.right(ATail.size()), ATail);
}

bool NameIn(const QString& AName, std::initializer_list<const char*> ANames)
{
    // An object without a name belongs to no list; this also covers a missing control and the name
    // that ResolveContext clears.
    if (AName.isEmpty())
        return false;
    for (const char* n : ANames)
        if (AsciiSameText(AName, QLatin1String(n)))
            return true;
    return false;
}

// The control or one of its parents, up to and including the window, has one of
// the names.
bool IsInsideNamedControl(const QObject* AControl, const QObject* AForm, std::initializer_list<const char*> ANames)
{
    // The name is tested before the stop at AForm, so the window's own name counts while its
    // parent's does not. If AForm is null or not an ancestor of the control, the walk goes on to
    // the topmost parent.
    for (const QObject* o = AControl; o; o = o->parent()) {
        if (NameIn(NameOf(o), ANames))
            return true;
        if (o == AForm)
            break;
    }
    return false;
}

// The selected tab of the window's tab control of that name; 0 when there is
// none or it is no tab control.
int TabOf(const QObject* AForm, const char* AName)
{
    if (!AForm)
        return 0;
    const QString name = QLatin1String(AName);
    // Compared one by one because Qt's own lookup by object name is case-sensitive. The first
    // object with the name decides. A tab widget without pages reports -1, which becomes 0.
    const QList<QObject*> all = AForm->findChildren<QObject*>();
    for (const QObject* o : all)
        if (AsciiSameText(NameOf(o), name))
            return o->inherits("QTabWidget") ? std::max(0, o->property("currentIndex").toInt()) : 0;
    return 0;
}

// The pointer leads into ATopic.Controls, so it is valid only while that topic lives unchanged. An
// unnamed control finds nothing, even if an entry has an empty name.
const THelpControlEntry* FindControlEntry(const THelpTopic& ATopic, const QString& AName)
{
    if (AName.isEmpty())
        return nullptr;
    for (const THelpControlEntry& e : ATopic.Controls)
        if (AsciiSameText(e.ControlName, AName))
            return &e;
    return nullptr;
}

// Looks for a rule that lists the target's own name (Names) or the name of a control around it
// (Inside). Without a match the topic of the selected tab, ATabTopic, stands.
QString MainWindowTopic(const QObject* AControl, const QObject* AForm, const QString& AName, const QString& ATabTopic)
{
    struct TRule
    {
        std::initializer_list<const char*> Names;
        std::initializer_list<const char*> Inside;
        const char* Topic;
    };
    // The first match wins, so a button's own rule must stand above that of a panel which may hold
    // it. btnBannerAudioRec gets "tool.audiorec" even inside recAppBanner, because the banner's
    // rule comes later.
    static const TRule rules[] = {
        {{"btnMenuCallsignLookup"}, {}, "callsign.lookup"},
        {{"btnMenuBandActivity", "btnMenuRefreshSpots"}, {}, "band.activity"},
        {{"btnMenuRefreshSolar"}, {}, "rig.meters_solar"},
        {{"btnMenuModes"}, {}, "modes.cw_decoder"},
        {{"btnBannerAudioRec", "btnMenuAudioRecorder"}, {}, "tool.audiorec"},
        {{"btnBannerQuillAudio", "btnMenuQuillAudio", "btnRigAudioBridge"}, {}, "tool.quillaudio"},
        {{"btnMenuRigTelemetry"}, {}, "tool.telemetry"},
        {{"btnMenuMemoryPresets"}, {}, "tool.memories"},
        {{"btnMenuRigctldServer"}, {}, "server.rigctld"},
        {{"btnMenuRemoteLogServer"}, {}, "server.remotelog"},
        {{"btnMenuRigIniEditor", "btnMenuImportRigIni"}, {}, "tool.riginieditor"},
        {{"btnMenuOpenConfig", "recStationWarnBanner", "btnStationWarnConfigure", "btnStationWarnDismiss"},
         {"recStationWarnBanner"},
         "config.profile"},
        {{"btnMenuBackupRestore"}, {}, "tool.backuprestore"},
        {{"tabContactLog"}, {}, "log.contacts"},
        {{"tabRigControl"}, {}, "rig.vfo"},
        {{}, {"recAppBanner", "recAppFooter", "pnlHamburgerMenu"}, "overview.welcome"},
        {{"btnVfoSelfSpot"}, {}, "tool.selfspot"},
        {{"btnVfoSaveMem"}, {}, "tool.memories"},
        {{}, {"recRigToolbar"}, "rig.connection"},
        {{}, {"pnlRigGlassDisplay"}, "rig.vfo"},
        {{}, {"pnlRigLogCard"}, "rig.quicklog"},
        {{}, {"pnlRigKeypad"}, "rig.tuning_modes"},
        {{}, {"pnlRigPanadapterCard"}, "rig.panadapter"},
        {{}, {"pnlRigMetersCard", "pnlRigChartCard", "pnlRigSolarCard", "pnlRigActivityCard"}, "rig.meters_solar"},
    };
    for (const TRule& r : rules) {
        if (NameIn(AName, r.Names) || (r.Inside.size() > 0 && IsInsideNamedControl(AControl, AForm, r.Inside)))
            return QLatin1String(r.Topic);
    }
    return ATabTopic;
}

} // namespace

// The book is built once here and only read afterwards, which lets FilterTopics hold pointers into
// it.
THelpService::THelpService() : FTopics(Model::Help::BuildHelpTopics()) {}

bool THelpService::TryGetTopic(const QString& ATopicId, THelpTopic& ATopic) const
{
    const QString id = TrimLow(ATopicId);
    for (const THelpTopic& t : FTopics)
        if (AsciiSameText(t.TopicId, id)) {
            ATopic = t;
            return true;
        }
    // Resets the caller's topic, so nothing of an earlier lookup stays in it after a failure.
    ATopic = THelpTopic();
    return false;
}

std::vector<THelpTopic> THelpService::FilterTopics(const QString& ACategory, const QString& ASearchQuery) const
{
    const QString category = TrimLow(ACategory);
    const bool anyCategory =
        category.isEmpty() || AsciiSameText(category, QLatin1String(Model::Help::KAllCategories));
    const QStringList words = SearchWords(ASearchQuery);
    // Pointers are enough while ranking; only the hits are copied, at the end.
    std::vector<std::pair<int, const THelpTopic*>> scored;
    for (const THelpTopic& t : FTopics) {
        if (!anyCategory && !AsciiSameText(t.Category, category))
            continue;
        const int s = ScoreTopic(t, words);
        if (s > 0)
            scored.emplace_back(s, &t);
    }
    // The sort is stable, so equal scores stay in book order: 60, 160, 60 becomes 160 and then the
    // two 60s as they stood. Without words each score is 1 and the order is already right.
    if (!words.isEmpty() && scored.size() > 1)
        std::stable_sort(scored.begin(), scored.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    std::vector<THelpTopic> r;
    r.reserve(scored.size());
    for (const auto& s : scored)
        r.push_back(*s.second);
    return r;
}

QString THelpService::CaptionOf(const QObject* AControl) const
{
    if (!AControl)
        return {};
    if (AControl->inherits("QPushButton") || AControl->inherits("QToolButton") || AControl->inherits("QCheckBox")) {
        // A button that shows only an icon has blank text and falls through to the caption reader,
        // as controls of other classes do.
        const QString text = AControl->property("text").toString();
        if (!TrimLow(text).isEmpty())
            return text;
    }
    return FCaptionReader ? FCaptionReader(AControl) : QString();
}

QString THelpService::BuildSpotlightLabel(const QObject* AControl, const THelpTopic& ATopic) const
{
    const QString name = NameOf(AControl);
    if (const THelpControlEntry* e = FindControlEntry(ATopic, name); e && !e->DisplayLabel.isEmpty())
        return e->DisplayLabel;
    const QString caption = StripHtmlTags(CaptionOf(AControl));
    // A caption of just "?" names nothing and counts as none.
    if (!caption.isEmpty() && caption != u"?")
        return caption;
    return {};
}

// Works from coarse to fine: the window's class, then its selected tab, then the target's name and
// surroundings. Without a window the result is the welcome topic with the signature "Global|root".
// The signature holds the class and the key, not the topic: in the main window another target
// under the same tab may change the topic but leaves the signature as it was.
THelpContextResult THelpService::ResolveContext(const QObject* AForm, const QObject* ATargetControl) const
{
    THelpContextResult r;
    QString topic = QLatin1String(Model::Help::KWelcomeTopicId);
    QString key = QStringLiteral("root");
    const QObject* control = ATargetControl;
    QString name = NameOf(control);
    // The help buttons themselves never become the spotlight.
    if (EndsWithAscii(name, QStringLiteral("Help")) || AsciiSameText(name, QStringLiteral("btnMenuHelp"))) {
        // With both cleared, the window and its tab alone decide.
        control = nullptr;
        name.clear();
    }
    QString className = QStringLiteral("Global");
    if (AForm) {
        className = ShortClassName(AForm);
        auto is = [&](const char* AClass) { return AsciiSameText(className, QLatin1String(AClass)); };
        auto inside = [&](std::initializer_list<const char*> ANames) {
            return control && IsInsideNamedControl(control, AForm, ANames);
        };
        static const std::pair<const char*, const char*> roots[] = {
            {"TRigTelemetryForm", "tool.telemetry"},    {"TRigMemoryForm", "tool.memories"},
            {"TSelfSpotForm", "tool.selfspot"},         {"TRigctldServerForm", "server.rigctld"},
            {"TRemoteLogServerForm", "server.remotelog"}, {"TAudioRecorderForm", "tool.audiorec"},
            {"TQuillAudioForm", "tool.quillaudio"},     {"TRigIniEditorForm", "tool.riginieditor"},
            {"TBackupRestoreForm", "tool.backuprestore"},
        };
        bool matched = false;
        for (const auto& [cls, id] : roots)
            if (is(cls)) {
                topic = QLatin1String(id);
                matched = true;
                break;
            }
        // Windows of the table need no finer step. The empty branch skips the chain below and
        // keeps the key at "root", as in "TRigMemoryForm|root".
        if (matched) {
        } else if (is("TCallsignLookupForm")) {
            const int tab = TabOf(AForm, "tabDetails");
            key = QStringLiteral("lookup_%1").arg(tab);
            if (tab == 2 || AsciiSameText(name, QStringLiteral("tabDiagnostics")))
                topic = QStringLiteral("callsign.cache");
            else if (inside({"pnlLeft", "recDiagCard"}))
                topic = QStringLiteral("callsign.cache");
            else
                topic = QStringLiteral("callsign.lookup");
        } else if (is("TBandActivityForm")) {
            key = QStringLiteral("band_activity");
            topic = QStringLiteral("band.activity");
        } else if (is("TModesForm")) {
            const int tab = TabOf(AForm, "tabModesSub");
            // A tab page that is itself the target can outweigh the open tab: with tab 2 open and
            // tabModeCW as the target, this test and the next one fail and the last branch gives
            // the CW topic. The lists inside the branches refine the topic but not the key.
            if (AsciiSameText(name, QStringLiteral("tabModeArqData")) ||
                (tab == 2 && !NameIn(name, {"tabModeCW", "tabModeFreeDV"}))) {
                key = QStringLiteral("modes_arq_data");
                topic = QStringLiteral("modes.arq_data");
                if (inside({"pnlArqDirectoryCard", "recArqDirHdr", "recArqDirFooter"}) ||
                    NameIn(name, {"cmbArqTncServer", "edtArqTncPort", "edtArqExtEndpoint"}))
                    topic = QStringLiteral("modes.arq_tnc_winlink");
            } else if (AsciiSameText(name, QStringLiteral("tabModeFreeDV")) || tab == 1) {
                key = QStringLiteral("modes_freedv");
                topic = QStringLiteral("modes.freedv");
                if (inside({"pnlFdvReporterCard", "recFdvRepHdr", "recFdvRepFooter"}))
                    topic = QStringLiteral("modes.freedv_reporter");
            } else {
                key = QStringLiteral("modes_cw");
                topic = QStringLiteral("modes.cw_decoder");
                if (inside({"recCwComposeBar", "recCwMacroBar", "recCwMacroEditor", "pnlCwHistoryCard",
                            "recCwQuickLog"}) ||
                    NameIn(name, {"btnCwSaveConv", "btnCwCaptureToLog", "cmbCwTxMethod", "cmbCwTxWpm"}))
                    topic = QStringLiteral("modes.cw_encoder");
            }
        } else if (is("TAboutForm")) {
            topic = QLatin1String(Model::Help::KShortcutsTopicId);
        } else if (is("TConfigForm")) {
            const int tab = TabOf(AForm, "tabConfigPages");
            key = QStringLiteral("cfg_%1").arg(tab);
            static const char* const byTab[] = {"config.profile", "config.callsigns", "config.locations",
                                                "config.services", "config.defaults"};
            // byTab has five entries, so 1 to 4 serve as an index and other values take the first.
            // The loop below lets a page that is the target override this: tab 1 with the target
            // tabCfgServices gives "config.services", while the key stays "cfg_1".
            topic = QLatin1String(tab >= 1 && tab <= 4 ? byTab[tab] : byTab[0]);
            static const std::pair<const char*, const char*> pages[] = {
                {"tabCfgProfile", "config.profile"},   {"tabCfgCallsigns", "config.callsigns"},
                {"tabCfgLocations", "config.locations"}, {"tabCfgServices", "config.services"},
                {"tabCfgDefaults", "config.defaults"},
            };
            for (const auto& [page, id] : pages)
                if (AsciiSameText(name, QLatin1String(page)))
                    topic = QLatin1String(id);
        } else {
            // The main window and classes not named above end here. TabOf also gives 0 when there
            // is no tabMainTools, so such a window starts from "rig.vfo" and "main_0".
            const int tab = TabOf(AForm, "tabMainTools");
            key = QStringLiteral("main_%1").arg(tab);
            topic = tab == 0 ? QStringLiteral("rig.vfo")
                             : tab == 1 ? QStringLiteral("log.contacts") : QLatin1String(Model::Help::KWelcomeTopicId);
            if (control)
                topic = MainWindowTopic(control, AForm, name, topic);
        }
    }
    r.TopicId = topic;
    r.ContextSignature = className + QStringLiteral("|") + key;
    THelpTopic t;
    // An id that the book lacks is still returned in TopicId, with a general breadcrumb and no
    // spotlight.
    if (!TryGetTopic(topic, t)) {
        r.BreadcrumbText = QStringLiteral("QUILLHAVEN > HELP");
        return r;
    }
    r.BreadcrumbText = t.Breadcrumb;
    // A control without an object name may steer the topic through its parents but gets no
    // spotlight.
    if (control && !name.isEmpty()) {
        r.SpotlightControlName = name;
        r.SpotlightControlLabel = BuildSpotlightLabel(control, t);
        const THelpControlEntry* e = FindControlEntry(t, name);
        const QString hint =
            TrimLow(FHintReader ? FHintReader(control) : control->property("toolTip").toString());
        // The catalogue's text comes before the hint, and the "Part of" sentence ensures that a
        // spotlighted control has some description.
        if (e && !e->UsageSummary.isEmpty())
            r.SpotlightDescription = e->UsageSummary;
        else if (!hint.isEmpty())
            r.SpotlightDescription = hint;
        else
            r.SpotlightDescription = QStringLiteral("Part of ") + t.Title + QStringLiteral(".");
    }
    return r;
}

void THelpService::RecordVisit(const QString& ATopicId)
{
    const QString id = TrimLow(ATopicId);
    if (id.isEmpty())
        return;
    // Recording the current topic again changes nothing. After GoBack the index stands on the
    // topic returned, so a caller that records what it then opens keeps the forward entries.
    if (FHistoryIndex >= 0 && FHistoryIndex < int(FHistory.size()) && AsciiSameText(FHistory.at(FHistoryIndex), id))
        return;
    // A new topic cuts off the forward part: with A, B, C and the index on B, visiting D leaves A,
    // B, D and the index at 2.
    while (int(FHistory.size()) > FHistoryIndex + 1)
        FHistory.removeLast();
    FHistory << id;
    FHistoryIndex = int(FHistory.size()) - 1;
}

bool THelpService::GoBack(QString& ATopicId)
{
    // Cleared first, so a caller that gets false also gets an empty id.
    ATopicId.clear();
    if (!CanGoBack())
        return false;
    --FHistoryIndex;
    ATopicId = FHistory.at(FHistoryIndex);
    return true;
}

bool THelpService::GoForward(QString& ATopicId)
{
    ATopicId.clear();
    if (!CanGoForward())
        return false;
    // The list stays as it is; only the index moves, so GoBack can return to the topic just left.
    ++FHistoryIndex;
    ATopicId = FHistory.at(FHistoryIndex);
    return true;
}

} // namespace Service::Help
