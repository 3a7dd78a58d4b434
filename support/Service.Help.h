#pragma once
// THelpService: the logic behind the help window. It owns the help book, finds
// topics by id, filters and ranks them for the search box, works out which topic
// and which control a request for help is about from the live window tree, and
// keeps the back/forward history of visited topics. No persistence; main thread
// only; nothing raises.
//
// Names, ids, categories and class names compare without regard to case for the
// ASCII letters only; trimming drops spaces and control characters at both ends.
// The window tree is read through QObject alone (object names, the parent chain,
// the class name, the "currentIndex", "text" and "toolTip" properties); only a tab
// page's caption needs the widget layer, which the help window supplies.
#include "Model.Help.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QObject;

namespace Service::Help {

using Model::Help::THelpContextResult;
using Model::Help::THelpTopic;

// ASCII-only lower case and comparison.
QString AsciiLower(const QString& AText);
bool AsciiSameText(const QString& A, const QString& B);
// Tags dropped (a ">" outside a tag too), "&&" made "&", trimmed.
QString StripHtmlTags(const QString& AText);
// The search words of a search text: lower case, split at spaces and tabs.
QStringList SearchWords(const QString& AQuery);
// 0 when a word occurs nowhere in the topic; else at least 1 (each word adds
// 100 in id or title, 60 in subtitle, keywords, category or comparison title, 40
// in the control names and labels, 10 in the remaining texts).
int ScoreTopic(const THelpTopic& ATopic, const QStringList& AWords);
// The last "::" part of an object's class name ("TRigTelemetryForm").
QString ShortClassName(const QObject* AObject);

class THelpService
{
public:
    // How the operator names a control that has no "text" property of its own (a tab
    // page: its tab's text; a control: its accessible name or the label beside it);
    // empty when nothing names it.
    using TCaptionReader = std::function<QString(const QObject* AControl)>;
    // The hover hint a control shows (default: its toolTip).
    using THintReader = std::function<QString(const QObject* AControl)>;

    THelpService();

    const std::vector<THelpTopic>& GetAllTopics() const { return FTopics; }
    bool TryGetTopic(const QString& ATopicId, THelpTopic& ATopic) const;
    std::vector<THelpTopic> FilterTopics(const QString& ACategory, const QString& ASearchQuery) const;

    void SetCaptionReader(TCaptionReader AReader) { FCaptionReader = std::move(AReader); }
    void SetHintReader(THintReader AReader) { FHintReader = std::move(AReader); }
    // AForm and ATargetControl may be null.
    THelpContextResult ResolveContext(const QObject* AForm, const QObject* ATargetControl) const;

    void RecordVisit(const QString& ATopicId);
    bool CanGoBack() const { return FHistoryIndex > 0; }
    bool CanGoForward() const { return FHistoryIndex >= 0 && FHistoryIndex < int(FHistory.size()) - 1; }
    bool GoBack(QString& ATopicId);
    bool GoForward(QString& ATopicId);
    const QStringList& History() const { return FHistory; }
    int HistoryIndex() const { return FHistoryIndex; }

    // The label of a control: its catalogue label, else its caption, else what
    // names it in its window; empty when nothing does. The operator never reads a
    // control's object name.
    QString BuildSpotlightLabel(const QObject* AControl, const THelpTopic& ATopic) const;

private:
    QString CaptionOf(const QObject* AControl) const;

    std::vector<THelpTopic> FTopics;
    QStringList FHistory;
    int FHistoryIndex = -1;
    TCaptionReader FCaptionReader;
    THintReader FHintReader;
};

} // namespace Service::Help
