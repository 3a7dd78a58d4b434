/*
 * Guards the table of hint texts and the map built from it, which finds a text by control name in
 * any letter case. The table is a flat list of name, text and window in which a later entry
 * replaces an earlier one of the same name, so its order matters. One test pins chosen texts word
 * for word, and the others check the whole table: its size, its repeated names, the window of each
 * name and the form of the sentences. Adding or removing a hint therefore means updating the
 * counts here as well.
 */
#include "Model.HintCatalogue.h"

#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

using namespace Model::HintCatalogue;

namespace {

QString Text(const char* AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

} // namespace

TEST(HintCatalogue, TextsTheOperatorGuideQuotes)
{
    // Looks the texts up in the finished map, not in the table, so for btnBannerHelp and
    // btnMenuHelp the later wording is the one expected.
    const THintMap map = BuildHintCatalogue();
    const struct
    {
        const char* Name;
        const char* Hint;
    } cases[] = {
        {"cmbTheme", "Choose the console color theme: Follow OS setting, Light mode, or Dark mode."},
        {"chkDefShowHints", "Enable or disable 1.5-second mouse-hover control tooltips across all Quillhaven windows "
                            "(enabled by default)."},
        {"btnBannerHelp", "Open Context-Sensitive Help & Operator Guide for the active Quillhaven tab (Shortcut: F1)."},
        {"btnMenuHelp", "Open the Context-Sensitive Help & Operator Guide window (Shortcut: F1)."},
        {"btnMenuCallsignLookup", "Open or close the standalone Callsign Lookup window (Ctrl+Shift+L)."},
        {"btnMenuBackupRestore",
         "Open the Cross-Platform Backup and Restore manager for all user data (Shortcut: Ctrl+Shift+B)."},
        {"btnStationWarnDismiss",
         "Dismiss the Station Configuration warning banner for the remainder of this session."},
        {"tabRigControl",
         "Control your transceiver via Corrix CAT, tune VFO A/B, view SDRplay waterfall, and monitor meters."},
        {"cmbRigEngine", "Select Corrix transceiver slot (Rig 1 or Rig 2)."},
        {"edtLogFreq", "Operating frequency in kHz (e.g. 14074.0 or 14250.0)."},
        {"gridContactLog", "Logged QSOs stored in local SQLite. Click a row to inspect or edit."},
        {"edtCallsign", "Enter a US or international callsign (e.g. Q9ZZZ, W1AW, Q9KLM) and press Enter or Lookup."},
        {"pnlQabBand0", "125 Hz Low-Shelf EQ (-12 to +12 dB): cuts 60/120 Hz hum & LF roar. Click [+]/[-], drag, "
                        "wheel, or right-click for 0 dB."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.Find(Text(c.Name)), Text(c.Hint)) << c.Name;
}

TEST(HintCatalogue, LaterPairsReplaceEarlierOnesAndNamesMatchInAnyCase)
{
    const std::span<const THintPair> pairs = HintPairs();
    // 755 entries with two names listed twice leave the 753 distinct names that the map must hold
    // further down.
    EXPECT_EQ(pairs.size(), 755u);
    // Grouping by the lowercased name finds repeats that differ only in letter case, and each list
    // keeps its texts in table order.
    QMap<QString, QStringList> textsByName;
    for (const THintPair& p : pairs)
        textsByName[Text(p.Name).toLower()].append(Text(p.Text));
    QStringList twice;
    for (auto it = textsByName.cbegin(); it != textsByName.cend(); ++it)
        if (it.value().size() > 1)
            twice.append(it.key());
    // QMap iterates in key order, so the repeated names come out sorted whatever their place in
    // the table.
    EXPECT_EQ(twice, (QStringList{QStringLiteral("btnbannerhelp"), QStringLiteral("btnmenuhelp")}));
    // The first text is the one that must lose; the check against the map below expects the last.
    for (const QString& name : twice)
        EXPECT_EQ(textsByName[name].first(), QStringLiteral("Open Context-Sensitive Help & Guide (F1)."));

    const THintMap map = BuildHintCatalogue();
    EXPECT_EQ(map.Count(), 753);
    for (const QString& name : twice)
        EXPECT_EQ(map.Find(name), textsByName[name].last());
    EXPECT_EQ(map.Find(QStringLiteral("BTNMENUHELP")), map.Find(QStringLiteral("btnMenuHelp")));
    EXPECT_TRUE(map.Contains(QStringLiteral("GridContactLog")));
    // One letter more than a real name must not match: only letter case is forgiven.
    EXPECT_FALSE(map.Contains(QStringLiteral("gridContactLogs")));
    // An unknown name gives an empty string, so Find() alone cannot tell it from an empty hint;
    // Contains() can.
    EXPECT_EQ(map.Find(QStringLiteral("nothing")), QString());

    THintMap own;
    own.AddHint(QStringLiteral("btnX"), QStringLiteral("one"));
    own.AddHint(QStringLiteral("BTNx"), QStringLiteral("two"));
    // The second spelling replaces the text of the first instead of adding an entry.
    EXPECT_EQ(own.Count(), 1);
    EXPECT_EQ(own.Find(QStringLiteral("btnx")), QStringLiteral("two"));
}

TEST(HintCatalogue, EveryWindowWithItsNamesEachInOneWindowOnly)
{
    // Distinct names per window. They add up to 753, the same number as the map's entries, so a
    // new hint changes both tests.
    const QMap<QString, int> expected = {
        {QStringLiteral("TMainForm"), 164},
        {QStringLiteral("TCallsignLookupForm"), 25},
        {QStringLiteral("TBandActivityForm"), 31},
        {QStringLiteral("TModesForm"), 176},
        {QStringLiteral("TConfigForm"), 85},
        {QStringLiteral("TAboutForm"), 2},
        {QStringLiteral("TRigTelemetryForm"), 7},
        {QStringLiteral("TRigMemoryForm"), 38},
        {QStringLiteral("TSelfSpotForm"), 21},
        {QStringLiteral("TRigctldServerForm"), 17},
        {QStringLiteral("TRemoteLogServerForm"), 17},
        {QStringLiteral("TAudioRecorderForm"), 43},
        {QStringLiteral("TRigIniEditorForm"), 38},
        {QStringLiteral("TBackupRestoreForm"), 24},
        {QStringLiteral("THelpForm"), 22},
        {QStringLiteral("TQuillAudioForm"), 43},
    };
    QMap<QString, QSet<QString>> namesByWindow;
    QMap<QString, QString> windowOfName;
    for (const THintPair& p : HintPairs()) {
        const QString name = Text(p.Name).toLower(), window = Text(p.Window);
        // A set counts a name once even when the table repeats it for the same window.
        namesByWindow[window].insert(name);
        // Compared before the entry is overwritten below, so a repeat within one window passes and
        // a move to another window fails.
        if (windowOfName.contains(name)) {
            EXPECT_EQ(windowOfName[name], window) << p.Name << " is named in two windows";
        }
        windowOfName[name] = window;
    }
    QMap<QString, int> counts;
    for (auto it = namesByWindow.cbegin(); it != namesByWindow.cend(); ++it)
        counts[it.key()] = int(it.value().size());
    // Comparing whole maps also catches a window that is missing from either side.
    EXPECT_EQ(counts, expected);
}

TEST(HintCatalogue, TextsArePlainSentencesOfTheGuideLength)
{
    int exclaimed = 0;
    for (const THintPair& p : HintPairs()) {
        const QString t = Text(p.Text);
        EXPECT_EQ(t, t.trimmed()) << p.Name;
        // The limits are inclusive and count UTF-16 units, as QString::size() does.
        EXPECT_GE(t.size(), 9) << p.Name;
        EXPECT_LE(t.size(), 198) << p.Name;
        EXPECT_TRUE(t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('!'))) << p.Name;
        EXPECT_FALSE(t.contains(QStringLiteral("  "))) << p.Name;
        if (t.endsWith(QLatin1Char('!')))
            ++exclaimed;
    }
    // A single exclamation mark is tolerated in the whole table; the other texts have to end in a
    // full stop.
    EXPECT_LE(exclaimed, 1);
}
