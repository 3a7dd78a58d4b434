#pragma once
// The help book: a fixed catalogue of 33 topics in seven categories, kept in the
// editable file resources/help/topics.json, embedded at build time and read into
// memory in catalogue order. Each topic describes one screen, one tab or one part
// of a screen, lists its key controls by their object names (the help service
// matches them against the control under the mouse or with the focus) and links
// up to three related topics. All texts are plain text; "&" is a plain ampersand.
// Qt Core only.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace Model::Help {

struct THelpControlEntry
{
    // Object name of the control on its window (matched without regard to case).
    QString ControlName;
    QString DisplayLabel;
    QString UsageSummary;
};

struct THelpRelatedLink
{
    QString TopicId;
    QString Caption;
};

struct THelpComparisonRow
{
    QStringList Cells;
};

struct THelpTopic
{
    QString TopicId;
    QString Category;
    QString Title;
    QString Subtitle;
    QString Breadcrumb;
    QString Keywords;
    QString Overview;
    QStringList WorkflowSteps;
    QStringList TipsAndNotes;
    QString ComparisonTitle;
    QStringList ComparisonHeaders;
    std::vector<THelpComparisonRow> ComparisonRows;
    std::vector<THelpControlEntry> Controls;
    std::vector<THelpRelatedLink> Related;
};

// Which topic and control a request for help is about.
struct THelpContextResult
{
    QString TopicId;
    // "<window class>|<context key>" ("Global|root" without a window): the screen
    // state the help window tracks.
    QString ContextSignature;
    QString BreadcrumbText;
    QString SpotlightControlName;
    QString SpotlightControlLabel;
    QString SpotlightDescription;
};

inline constexpr char KAllCategories[] = "All Categories";
inline constexpr char KWelcomeTopicId[] = "overview.welcome";
inline constexpr char KShortcutsTopicId[] = "overview.shortcuts";

struct THelpCatalogue
{
    // The category names in filter order, without "All Categories".
    QStringList Categories;
    std::vector<THelpTopic> Topics;
};

// Reads a catalogue in the form of resources/help/topics.json: "categories" (the
// names), "tables" (comparison tables by name: "title", "headers", "rows") and
// "topics" in catalogue order ("id", "category", "title", "subtitle",
// "breadcrumb", "keywords", "overview", "steps", "tips", "controls" of "name",
// "label", "usage", "related" of "id", "caption", and an optional "table").
// "${FreeDvHost}" in a text stands for the FreeDV Reporter feed's default host.
// False, with AError naming the topic and the fault, when the text is not JSON,
// a field is missing, empty, of the wrong kind or not known (a misspelt key would
// otherwise drop its text silently), an id repeats, a category or table is not
// listed, or a related link names no topic of the catalogue.
bool ParseHelpCatalogue(QStringView AJson, THelpCatalogue& ACatalogue, QString& AError);
// The catalogue embedded in the program; empty when it does not read (a test
// reads it with its reason).
THelpCatalogue EmbeddedHelpCatalogue(QString* AError = nullptr);

// The 33 topics in catalogue order; a fresh array on every call.
std::vector<THelpTopic> BuildHelpTopics();
// "All Categories", then the seven category names in filter order.
QStringList GetHelpCategories();

THelpControlEntry MakeControlEntry(const QString& AName, const QString& ALabel, const QString& AUsage);
THelpRelatedLink MakeRelatedLink(const QString& ATopicId, const QString& ACaption);

} // namespace Model::Help
