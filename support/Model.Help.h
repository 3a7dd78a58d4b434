#pragma once
// The help book: a fixed catalogue of 33 topics in seven categories, built in
// memory in catalogue order and never stored. Each topic describes one screen, one
// tab or one part of a screen, lists its key controls by their object names (the
// help service matches them against the control under the mouse or with the
// focus) and links up to three related topics. All texts are plain text; "&" is a
// plain ampersand. Qt Core only.
#include <QString>
#include <QStringList>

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

// The 33 topics in catalogue order; a fresh array on every call.
std::vector<THelpTopic> BuildHelpTopics();
// "All Categories", then the seven category names in filter order.
QStringList GetHelpCategories();

// The building blocks of the catalogue.
THelpControlEntry MakeControlEntry(const QString& AName, const QString& ALabel, const QString& AUsage);
THelpRelatedLink MakeRelatedLink(const QString& ATopicId, const QString& ACaption);
QStringList MakeStringArray(std::initializer_list<const char*> AItems);
// The SDR hardware comparison table (title, eight headers, eleven rows).
void AttachSdrComparison(THelpTopic& ATopic);

} // namespace Model::Help
