// The help book: its topics in catalogue order with their categories, counts and
// links, plain-text content, the comparison table on its two topics; and the help
// service's search, ranking, history and caption cleaning.
#include "Model.Help.h"
#include "Model.SpotFeeds.h"
#include "Service.Help.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace Model::Help;
using Service::Help::THelpService;

// One expected topic of the embedded catalogue: its id, its category as a number and how many
// steps, tips and controls it has. The rows are matched to the topics by position, so adding,
// moving or removing a topic means the same change here.
struct TTopicRow
{
    const char* Id;
    // An index into GetHelpCategories(), where 0 is "All Categories"; a topic therefore uses 1 to
    // 7.
    int Category;
    int Steps;
    int Tips;
    int Controls;
    std::vector<const char*> Related;
};

// The catalogue order with each topic's category number and counts.
const TTopicRow KRows[] = {
    {"overview.welcome", 1, 5, 5, 14, {"overview.shortcuts", "modes.freedv", "tool.backuprestore"}},
    {"overview.shortcuts", 1, 12, 5, 4, {"rig.vfo", "rig.panadapter", "overview.welcome"}},
    {"callsign.lookup", 2, 5, 2, 8, {"callsign.cache", "config.services", "log.contacts"}},
    {"callsign.cache", 2, 4, 2, 6, {"callsign.lookup", "tool.backuprestore"}},
    {"band.activity", 2, 6, 3, 8, {"modes.freedv_reporter", "rig.panadapter", "log.contacts"}},
    {"log.contacts", 2, 5, 1, 7, {"server.remotelog", "rig.quicklog", "config.defaults"}},
    {"rig.connection", 3, 5, 2, 8, {"tool.riginieditor", "server.rigctld", "rig.vfo"}},
    {"rig.vfo", 3, 6, 3, 3, {"rig.tuning_modes", "tool.memories", "tool.selfspot"}},
    {"rig.tuning_modes", 3, 6, 2, 11, {"config.defaults", "rig.vfo"}},
    {"rig.quicklog", 3, 3, 1, 4, {"log.contacts", "tool.audiorec"}},
    {"rig.panadapter", 3, 5, 4, 21, {"rig.sdr_hardware_analysis", "rig.vfo", "band.activity"}},
    {"rig.sdr_hardware_analysis", 3, 5, 4, 3, {"rig.panadapter", "rig.connection", "config.defaults"}},
    {"rig.meters_solar", 3, 5, 2, 5, {"band.activity", "config.profile", "tool.telemetry"}},
    {"tool.telemetry", 5, 3, 1, 4, {"rig.connection", "tool.riginieditor"}},
    {"tool.memories", 5, 3, 3, 12, {"rig.vfo", "config.services"}},
    {"tool.selfspot", 5, 3, 2, 6, {"config.locations", "band.activity"}},
    {"tool.audiorec", 5, 5, 3, 9, {"tool.quillaudio", "log.contacts", "tool.backuprestore"}},
    {"tool.quillaudio", 5, 5, 3, 22, {"tool.audiorec", "rig.connection", "modes.freedv"}},
    {"tool.riginieditor", 5, 5, 2, 9, {"rig.connection", "tool.telemetry", "tool.backuprestore"}},
    {"tool.backuprestore", 5, 6, 4, 20, {"callsign.cache", "tool.audiorec", "tool.riginieditor"}},
    {"server.rigctld", 6, 5, 2, 7, {"server.remotelog", "rig.connection"}},
    {"server.remotelog", 6, 4, 2, 7, {"server.rigctld", "log.contacts"}},
    {"config.profile", 7, 3, 3, 4, {"band.activity", "config.callsigns", "config.defaults"}},
    {"config.callsigns", 7, 3, 2, 4, {"config.locations", "log.contacts"}},
    {"config.locations", 7, 4, 1, 5, {"tool.selfspot"}},
    {"config.services", 7, 4, 1, 5, {"callsign.lookup"}},
    {"config.defaults", 7, 6, 1, 8, {"rig.tuning_modes", "log.contacts"}},
    {"modes.cw_decoder", 4, 7, 4, 15, {"modes.cw_encoder", "rig.vfo", "overview.shortcuts"}},
    {"modes.cw_encoder", 4, 7, 2, 13, {"modes.cw_decoder", "modes.freedv", "log.contacts"}},
    {"modes.freedv", 4, 7, 3, 17, {"modes.freedv_reporter", "server.remotelog", "modes.cw_decoder"}},
    {"modes.freedv_reporter", 4, 5, 2, 10, {"modes.freedv", "modes.arq_data", "band.activity"}},
    {"modes.arq_data", 4, 7, 3, 15, {"modes.arq_tnc_winlink", "modes.freedv", "modes.cw_decoder"}},
    {"modes.arq_tnc_winlink", 4, 5, 2, 8, {"modes.arq_data", "server.rigctld"}},
};

TEST(HelpCatalogue, TopicsStandInCatalogueOrderWithTheirCategoriesCountsAndLinks)
{
    // The embedded file reads: every topic parses and every related link resolves.
    QString error;
    EmbeddedHelpCatalogue(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const std::vector<THelpTopic> topics = BuildHelpTopics();
    const QStringList categories = GetHelpCategories();
    // The seven categories that topics belong to, plus "All Categories" in front.
    ASSERT_EQ(categories.size(), 8);
    EXPECT_EQ(categories.front(), "All Categories");
    EXPECT_EQ(categories.at(4), "Modes: CW & FreeDV");
    // Asserted, not just expected, because the loop reads KRows at the topic's index and would run
    // past its end with one topic more.
    ASSERT_EQ(topics.size(), std::size(KRows));
    QSet<QString> ids;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const THelpTopic& t = topics[i];
        const TTopicRow& row = KRows[i];
        SCOPED_TRACE(row.Id);
        EXPECT_EQ(t.TopicId, row.Id);
        EXPECT_EQ(t.TopicId, t.TopicId.toLower());
        // TryGetTopic finds ids without regard to case, so two ids that differ only in case could
        // not be told apart there.
        EXPECT_FALSE(ids.contains(t.TopicId.toLower())) << "ids are unique without regard to case";
        ids.insert(t.TopicId.toLower());
        EXPECT_EQ(t.Category, categories.at(row.Category));
        EXPECT_EQ(t.WorkflowSteps.size(), row.Steps);
        EXPECT_EQ(t.TipsAndNotes.size(), row.Tips);
        EXPECT_EQ(int(t.Controls.size()), row.Controls);
        ASSERT_EQ(t.Related.size(), row.Related.size());
        for (std::size_t k = 0; k < row.Related.size(); ++k) {
            EXPECT_EQ(t.Related[k].TopicId, row.Related[k]);
            EXPECT_FALSE(t.Related[k].Caption.trimmed().isEmpty());
        }
        EXPECT_FALSE(t.Title.isEmpty());
        EXPECT_FALSE(t.Subtitle.isEmpty());
        // Equality with the upper-cased or lower-cased copy shows that the text is already stored
        // that way: breadcrumbs in capitals, keywords in small letters.
        EXPECT_EQ(t.Breadcrumb, t.Breadcrumb.toUpper());
        EXPECT_EQ(t.Keywords, t.Keywords.toLower());
        EXPECT_FALSE(t.Keywords.contains(QStringLiteral("  ")));
        EXPECT_GE(t.Overview.size(), 170);
        EXPECT_LE(t.Overview.size(), 898);
        // The set is new for each topic, so a control may be described in several topics but only
        // once in one.
        QSet<QString> names;
        for (const THelpControlEntry& c : t.Controls) {
            EXPECT_FALSE(names.contains(c.ControlName.toLower())) << "twice in one topic: " << c.ControlName.toStdString();
            names.insert(c.ControlName.toLower());
            EXPECT_FALSE(c.DisplayLabel.isEmpty()) << c.ControlName.toStdString();
            EXPECT_FALSE(c.UsageSummary.isEmpty()) << c.ControlName.toStdString();
        }
        // Two topics carry the hardware table, with 11 rows of 8 cells under 8 headers. For the
        // others title, headers and rows must all be empty, so a table linked to a third topic by
        // mistake is caught.
        const bool hasTable = t.TopicId == u"rig.panadapter" || t.TopicId == u"rig.sdr_hardware_analysis";
        EXPECT_EQ(!t.ComparisonTitle.isEmpty(), hasTable);
        EXPECT_EQ(t.ComparisonHeaders.size(), hasTable ? 8 : 0);
        EXPECT_EQ(t.ComparisonRows.size(), hasTable ? 11u : 0u);
        for (const THelpComparisonRow& r : t.ComparisonRows)
            EXPECT_EQ(r.Cells.size(), 8);
    }
}

TEST(HelpCatalogue, TextsArePlainAndSpeakOfThisPlatform)
{
    // Finds the start of a tag such as "<b" or "</", a named entity such as "&amp;" and a doubled
    // ampersand. A single "&" between spaces, as in "CW & FreeDV", passes, and so does "<" before
    // a space or digit.
    static const QRegularExpression markup(QStringLiteral("<[a-zA-Z/!]|&[a-zA-Z#]+;|&&"));
    // The word boundary and the digit keep ordinary words out: "COM3" and "COM 3" match,
    // "COMPARISON" does not.
    static const QRegularExpression windowsWords(QStringLiteral("%APPDATA%|\\bCOM\\s?\\d|\\bCOM port|\\.dll\\b|Zadig|Win64"));
    for (const THelpTopic& t : BuildHelpTopics()) {
        // Gathers titles, prose, table cells, control texts and link captions into one list for
        // both patterns; keywords and control names are not included.
        QStringList texts{t.Title, t.Subtitle, t.Breadcrumb, t.Overview, t.ComparisonTitle};
        texts << t.WorkflowSteps << t.TipsAndNotes << t.ComparisonHeaders;
        for (const auto& r : t.ComparisonRows)
            texts << r.Cells;
        for (const auto& c : t.Controls)
            texts << c.DisplayLabel << c.UsageSummary;
        for (const auto& l : t.Related)
            texts << l.Caption;
        for (const QString& s : texts) {
            EXPECT_FALSE(markup.match(s).hasMatch()) << t.TopicId.toStdString() << ": " << s.toStdString();
            EXPECT_FALSE(windowsWords.match(s).hasMatch()) << t.TopicId.toStdString() << ": " << s.toStdString();
        }
    }
}

TEST(HelpCatalogue, FixedTextsAndTheShortcutKeyOrder)
{
    const std::vector<THelpTopic> topics = BuildHelpTopics();
    // Looks a topic up by its exact id. An id not found is reported by name and gives an empty
    // topic; both returns must have the type THelpTopic for the lambda's return type to be
    // deduced.
    auto topic = [&](const char* AId) {
        for (const auto& t : topics)
            if (t.TopicId == QLatin1String(AId))
                return t;
        ADD_FAILURE() << AId;
        return THelpTopic();
    };
    const THelpTopic keys = topic("overview.shortcuts");
    // The keys in the order of the topic's twelve steps, the same count as its row in KRows. The
    // loop adds a colon to each, so a step for a longer key name with the same start does not
    // pass.
    const char* const order[] = {"F1", "Ctrl+Shift+L", "Ctrl+Shift+A", "Ctrl+Alt+M", "Spacebar on the FreeDV tab",
                                 "Ctrl+Shift+M", "Ctrl+Shift+S", "Ctrl+Shift+R", "Ctrl+Alt+L", "Ctrl+Alt+A",
                                 "Ctrl+Shift+E", "Ctrl+Shift+B"};
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(keys.WorkflowSteps.at(i).startsWith(QLatin1String(order[i]) + u':')) << keys.WorkflowSteps.at(i).toStdString();
    EXPECT_EQ(keys.WorkflowSteps.front(),
              "F1: Open Context-Sensitive Help for the active window, tab, and hovered/focused control.");

    const THelpTopic welcome = topic("overview.welcome");
    QStringList labels;
    for (const auto& c : welcome.Controls)
        labels << c.DisplayLabel;
    // The full list is compared, so order, wording and number matter; its 14 labels agree with the
    // topic's row in KRows.
    EXPECT_EQ(labels, (QStringList{"Hamburger Menu", "Callsign Lookup (Ctrl+Shift+L)", "Band Activity Map (Ctrl+Shift+A)",
                                   "Operating Modes (Ctrl+Alt+M)", "Station Configuration Warning Banner",
                                   "Open Configuration...", "Dismiss Warning", "About Quillhaven", "Exit Quillhaven (73)",
                                   "Audio Rec Button (Ctrl+Alt+A)", "? Help Button", "Theme Selector", "Rig Control Tab",
                                   "Contact Log Tab"}));
    EXPECT_EQ(welcome.Related.front().Caption, "Keyboard Shortcuts & Mouse Gestures");
    EXPECT_EQ(topic("rig.quicklog").Related.back().Caption, "Linking Audio Recordings to QSOs");

    // The host is taken from the constant that fills the catalogue's placeholder, so a changed
    // default host needs no change in the expected title and keywords.
    const QString host = QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost);
    const THelpTopic reporter = topic("modes.freedv_reporter");
    EXPECT_EQ(reporter.Title, "Operating Modes > FreeDV: FreeDV Reporter (" + host + ") & QSY");
    EXPECT_TRUE(reporter.Keywords.startsWith("freedv reporter " + host + " auto connect"));

    const THelpTopic pan = topic("rig.panadapter");
    EXPECT_EQ(pan.ComparisonTitle, "DETAILED SDR HARDWARE ANALYSIS & COMPARISON TABLE (11 SUPPORTED BACKENDS)");
    EXPECT_EQ(pan.ComparisonRows.at(7).Cells.at(0), "RX-888 / MkII / MkIII (LTC2208 USB 3.0 DDC)");
    EXPECT_EQ(pan.ComparisonRows.at(7).Cells.at(7),
              "Requires blue USB 3.0 SuperSpeed root port (128 MB/s raw ADC fails on USB 2.0); runs warm -- maintain "
              "enclosure airflow.");
    EXPECT_EQ(topic("rig.sdr_hardware_analysis").ComparisonRows.size(), pan.ComparisonRows.size());
}

// A two-topic catalogue in the file's form; each case edits one spot of it.
const char KSmallCatalogue[] = R"({
  "categories": ["One", "Two"],
  "tables": {"t": {"title": "T", "headers": ["a", "b"], "rows": [["1", "2"]]}},
  "topics": [
    {"id": "x.one", "category": "One", "title": "Title 1", "subtitle": "S", "breadcrumb": "B", "keywords": "k",
     "overview": "O", "steps": ["s1"], "tips": [], "table": "t",
     "controls": [{"name": "btnA", "label": "A", "usage": "U"}], "related": [{"id": "x.two", "caption": "C"}]},
    {"id": "x.two", "category": "Two", "title": "At ${FreeDvHost}", "subtitle": "S", "breadcrumb": "B",
     "keywords": "k", "overview": "O", "steps": [], "tips": ["t"], "controls": [], "related": []}
  ]
})";

// First the unedited text is parsed and read back, then each case swaps one piece of it and checks
// the exact message. The messages name the topic and, for controls and links, the entry counted
// from 1.
TEST(HelpCatalogue, TheFileReadsOrSaysWhereItIsWrong)
{
    const QString base = QString::fromUtf8(KSmallCatalogue);
    THelpCatalogue c;
    QString error;
    ASSERT_TRUE(ParseHelpCatalogue(base, c, error)) << error.toStdString();
    EXPECT_EQ(c.Categories, (QStringList{"One", "Two"}));
    ASSERT_EQ(c.Topics.size(), 2u);
    EXPECT_EQ(c.Topics[0].ComparisonRows.at(0).Cells, (QStringList{"1", "2"}));
    EXPECT_EQ(c.Topics[0].Controls.at(0).UsageSummary, "U");
    // The placeholder is filled during parsing, so users of the catalogue get the host and not
    // "${FreeDvHost}".
    EXPECT_EQ(c.Topics[1].Title, QStringLiteral("At ") + QLatin1String(Model::SpotFeeds::KDefaultFreeDvHost));
    // "table" may be left out, unlike "subtitle", and the topic then has no comparison.
    EXPECT_TRUE(c.Topics[1].ComparisonTitle.isEmpty());

    struct TCase
    {
        const char* From;
        const char* To;
        // Null means that the edited text must still parse.
        const char* Error;
    };
    // One edit can break two rules, and the expected message then shows which check comes first.
    // Misspelling "overview" also leaves that field missing, yet the unknown field is reported;
    // renaming "x.two" to "X.ONE" also breaks the link from "x.one", yet the repeated id is
    // reported.
    const TCase cases[] = {
        {R"("tips": [], )", R"("tips": [], )", nullptr},
        {R"("id": "x.two", "caption")", R"("id": "x.three", "caption")",
         "topic \"x.one\": related link \"x.three\" names no topic"},
        {R"("category": "Two")", R"("category": "Three")", "topic \"x.two\": category \"Three\" is not listed"},
        {R"("overview": "O", "steps": ["s1"])", R"("overveiw": "O", "steps": ["s1"])",
         "topic \"x.one\": unknown field \"overveiw\""},
        {R"("At ${FreeDvHost}", "subtitle": "S",)", R"("At ${FreeDvHost}",)", "topic \"x.two\": \"subtitle\" is missing"},
        {R"("usage": "U")", R"("usage": " ")", "topic \"x.one\", control 1: \"usage\" is empty"},
        {R"("label": "A")", R"("label": 5)", "topic \"x.one\", control 1: \"label\" is not a string"},
        {R"("caption": "C")", R"("caption": "C", "x": 1)", "topic \"x.one\", related link 1: unknown field \"x\""},
        {R"("id": "x.two", "category")", R"("id": "X.ONE", "category")", "catalogue: topic id \"X.ONE\" repeats"},
        {R"("table": "t")", R"("table": "u")", "topic \"x.one\": table \"u\" is not listed"},
        {R"(["1", "2"])", R"(["1"])", "table \"t\": a row has 1 cells for 2 headers"},
        {"${FreeDvHost}", "${FreeDvHots}", "topic \"x.two\": \"title\" holds an unknown placeholder: At ${FreeDvHots}"},
        {R"("steps": ["s1"])", R"("steps": "s1")", "topic \"x.one\": \"steps\" is not an array"},
        {R"("controls": [])", R"("controls": {})", "topic \"x.two\": \"controls\" is missing or not an array"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.To);
        QString text = base;
        // The replace below changes all matches, so a piece that occurs twice would make two
        // edits. This is why some pieces reach into the next field: "overview": "O" alone stands
        // in both topics.
        ASSERT_EQ(text.count(QString::fromUtf8(k.From)), 1);
        text.replace(QString::fromUtf8(k.From), QString::fromUtf8(k.To));
        const bool ok = ParseHelpCatalogue(text, c, error);
        EXPECT_EQ(ok, k.Error == nullptr);
        EXPECT_EQ(error, QString::fromUtf8(k.Error ? k.Error : ""));
        // c still held two topics after the first case, so an empty list after the second shows
        // that a failed parse clears its output.
        if (!ok) {
            EXPECT_TRUE(c.Topics.empty());
        }
    }
    // Cutting three characters removes the closing bracket, the line break and the closing brace,
    // so the JSON ends too early.
    EXPECT_FALSE(ParseHelpCatalogue(base.left(base.size() - 3), c, error));
    EXPECT_TRUE(error.startsWith("catalogue: not JSON: ")) << error.toStdString();
}

// ---- the service: search, ranking, history

QStringList Ids(const std::vector<THelpTopic>& ATopics)
{
    QStringList r;
    for (const auto& t : ATopics)
        r << t.TopicId;
    return r;
}

TEST(HelpSearch, CategoryAndSearchTextFilters)
{
    const THelpService s;
    const QStringList all = Ids(s.GetAllTopics());
    struct TCase
    {
        const char* Category;
        const char* Query;
        QStringList Expected; // empty: all topics
        // Checked for all cases. 33 is the whole catalogue and also selects the comparison with
        // its order below, so a new topic changes this number in the cases and in that condition.
        int Count;
    };
    // A category is matched after trimming and without regard to case, and a query of blanks
    // counts as no words. "rigctld xyzzyplugh" finds nothing though topics contain the first word,
    // because all words must occur.
    const TCase cases[] = {
        {"", "", {}, 33},
        {"All Categories", "   ", {}, 33},
        {" all categories ", " \t \t", {}, 33},
        {"modes: cw & freedv", "",
         {"modes.cw_decoder", "modes.cw_encoder", "modes.freedv", "modes.freedv_reporter", "modes.arq_data",
          "modes.arq_tnc_winlink"},
         6},
        {"Getting Started & Shortcuts", "", {"overview.welcome", "overview.shortcuts"}, 2},
        {"", "xyzzyplugh", {}, 0},
        {"Nonexistent Category", "", {}, 0},
        {"", "rigctld xyzzyplugh", {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Category) + " / " + c.Query);
        const QStringList got = Ids(s.FilterTopics(QString::fromUtf8(c.Category), QString::fromUtf8(c.Query)));
        EXPECT_EQ(got.size(), c.Count);
        if (c.Count == 33) {
            EXPECT_EQ(got, all) << "catalogue order with no words";
        } else if (!c.Expected.isEmpty()) {
            EXPECT_EQ(got, c.Expected);
        }
    }
}

TEST(HelpSearch, ScoresAddUpPerWordAndEveryWordMustOccur)
{
    THelpTopic t;
    t.TopicId = QStringLiteral("zz.alpha");
    t.Title = QStringLiteral("Alpha Title");
    t.Subtitle = QStringLiteral("beta subtitle");
    t.Keywords = QStringLiteral("gamma");
    t.Category = QStringLiteral("Cat");
    t.Overview = QStringLiteral("delta overview and alpha");
    t.Controls = {MakeControlEntry(QStringLiteral("btnEpsilon"), QStringLiteral("Label"), QStringLiteral("uses zeta"))};
    struct TCase
    {
        QStringList Words;
        int Score;
    };
    // The points per word are 100 for id or title, 60 for the subtitle, 40 for a control's name or
    // label and 10 for the overview or a usage text. "alpha" is in both id and title but gets 100
    // once, plus 10 for the overview: 110. "a" gets its 40 from "Label", as "btnEpsilon" has no
    // "a". "title beta" earns no points in a field and still scores 1, since it occurs in the
    // joined text.
    const TCase cases[] = {
        {{}, 1},
        {{"alpha"}, 110},           // id/title and overview
        {{"beta"}, 60},             // subtitle
        {{"epsilon"}, 40},          // control name
        {{"zeta"}, 10},             // usage summary
        {{"delta"}, 10},            // overview
        {{"a"}, 100 + 60 + 40 + 10}, // everywhere: at most 210
        {{"alpha", "alpha"}, 220},  // a repeated word counts again
        {{"alpha", "nowhere"}, 0},
        {{"title beta"}, 1},        // found only across the join of two texts
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Service::Help::ScoreTopic(t, c.Words), c.Score) << c.Words.join(u'+').toStdString();
}

TEST(HelpSearch, RankingIsByScoreThenCatalogueOrder)
{
    const THelpService s;
    // "rigctld" is in the rigctld topic's id and title, elsewhere only in texts.
    const QStringList rigctld = Ids(s.FilterTopics(QString(), QStringLiteral("RIGCTLD")));
    ASSERT_FALSE(rigctld.isEmpty());
    EXPECT_EQ(rigctld.front(), "server.rigctld");
    // Equal scores keep catalogue order.
    const QStringList all = Ids(s.GetAllTopics());
    // A common word that many topics can match. Checking neighbours is enough for the whole order:
    // scores may not rise from one topic to the next, and topics with equal scores must go forward
    // in the catalogue.
    const auto topics = s.FilterTopics(QString(), QStringLiteral("the"));
    for (std::size_t i = 1; i < topics.size(); ++i) {
        const int a = Service::Help::ScoreTopic(topics[i - 1], {"the"});
        const int b = Service::Help::ScoreTopic(topics[i], {"the"});
        EXPECT_GE(a, b);
        if (a == b) {
            EXPECT_LT(all.indexOf(topics[i - 1].TopicId), all.indexOf(topics[i].TopicId));
        }
    }
    // Two words, one of which is in one topic only.
    EXPECT_EQ(Ids(s.FilterTopics(QString(), QStringLiteral("airflow sdr"))),
              (QStringList{"rig.panadapter", "rig.sdr_hardware_analysis"}));
    // Case folding is ASCII only.
    EXPECT_TRUE(s.FilterTopics(QString(), QStringLiteral("\u0130")).empty());
}

TEST(HelpSearch, TopicLookupTrimsAndIgnoresCase)
{
    const THelpService s;
    THelpTopic t;
    EXPECT_TRUE(s.TryGetTopic(QStringLiteral("  RIG.VFO \t"), t));
    EXPECT_EQ(t.TopicId, "rig.vfo");
    // t still holds "rig.vfo" from the lookup above, so the empty id shows that a failed lookup
    // clears the result.
    EXPECT_FALSE(s.TryGetTopic(QStringLiteral("rig.none"), t));
    EXPECT_TRUE(t.TopicId.isEmpty());
}

TEST(HelpHistory, VisitsBackAndForward)
{
    struct TStep
    {
        char Op; // r: record, b: back, f: forward
        // For 'r' the id to record; for 'b' and 'f' the id the move must give, with "" for a move
        // that must fail.
        const char* Id;
    };
    struct TCase
    {
        const char* Name;
        std::vector<TStep> Steps;
        QStringList History;
        int Index;
        bool Back;
        bool Forward;
    };
    // In the second case a and b are recorded and going back moves the index from 1 to 0;
    // recording c then drops b and appends c, which leaves {a, c} at index 1. A visit is compared
    // with the current entry after trimming and without regard to case, and a match leaves the
    // history as it is, forward entries included.
    const TCase cases[] = {
        {"empty", {}, {}, -1, false, false},
        {"a new visit after going back drops the forward entries",
         {{'r', "a"}, {'r', "b"}, {'b', "a"}, {'r', "c"}},
         {"a", "c"},
         1,
         true,
         false},
        {"a repeated visit adds nothing", {{'r', "rig.vfo"}, {'r', "rig.vfo"}, {'r', " RIG.VFO "}}, {"rig.vfo"}, 0, false,
         false},
        {"re-recording the current entry after going back keeps the forward one",
         {{'r', "a"}, {'r', "b"}, {'b', "a"}, {'r', "a"}},
         {"a", "b"},
         0,
         false,
         true},
        {"an empty id changes nothing", {{'r', "a"}, {'r', "  "}}, {"a"}, 0, false, false},
        {"forward returns to the newer entry", {{'r', "a"}, {'r', "b"}, {'b', "a"}, {'f', "b"}}, {"a", "b"}, 1, true,
         false},
        {"back at the start does nothing", {{'r', "a"}, {'b', ""}}, {"a"}, 0, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THelpService s;
        for (const TStep& st : c.Steps) {
            // The marker "x" shows that a failed move clears the id: the expected id is then "",
            // not "x".
            QString id = QStringLiteral("x");
            if (st.Op == 'r') {
                s.RecordVisit(QString::fromUtf8(st.Id));
            } else {
                const bool ok = st.Op == 'b' ? s.GoBack(id) : s.GoForward(id);
                // The first character is 0 just for an empty Id, so success is expected exactly
                // when an id is given.
                EXPECT_EQ(ok, *st.Id != 0);
                EXPECT_EQ(id, QString::fromUtf8(st.Id));
            }
        }
        EXPECT_EQ(s.History(), c.History);
        EXPECT_EQ(s.HistoryIndex(), c.Index);
        EXPECT_EQ(s.CanGoBack(), c.Back);
        EXPECT_EQ(s.CanGoForward(), c.Forward);
    }
}

TEST(HelpText, StripHtmlTags)
{
    // Text between "<" and ">" goes, and a ">" outside a tag goes too, so "a > b" keeps both its
    // spaces. An unclosed "<" swallows the rest. "&&" becomes "&", but an entity such as "&amp;"
    // stays as written; spaces at the ends are trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"<b>Connect</b>", "Connect"},
        {"  <font color=\"#FFFFFF\">Save &amp; Log</font>  ", "Save &amp; Log"},
        {"Backup && Restore", "Backup & Restore"},
        {"a > b", "a  b"},
        {"<b unclosed", ""},
        {"<b>bold</b> (x)", "bold (x)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Service::Help::StripHtmlTags(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace
