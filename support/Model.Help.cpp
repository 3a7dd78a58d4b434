/*
 * Turns the JSON text of the help book into a checked catalogue, or into an empty one with a
 * single message saying where the fault is. ParseHelpCatalogue parses the text and hands the
 * document to ReadCatalogue, which reads the categories and tables, then the topics, and at the
 * end checks the links between topics. The readers wrap a JSON object in TFields, which writes
 * faults to the caller's error text, and they stop at the first false. The embedded catalogue is
 * parsed anew on every request, as nothing is cached.
 */
#include "Model.Help.h"

#include "Model.Json.h"
#include "Model.SpotFeeds.h"

#include <QHash>
#include <QSet>

#include <cstddef>
#include <utility>

// resources/help/topics.json, embedded by the build (qh_help_resources).
namespace Resource::HelpTopics {
extern const unsigned char Data[];
extern const std::size_t Size;
} // namespace Resource::HelpTopics

namespace Model::Help {

namespace {

using Model::Json::TJsonValue;

// Reads the fields of one object of the file under AWhere ("topic \"rig.vfo\""),
// so that every fault names the place a person has to look.
class TFields
{
public:
    // Keeps references to AObject and AError, so both must outlive this reader; only the place
    // text is its own.
    TFields(const TJsonValue& AObject, QString AWhere, QString& AError)
        : FObject(AObject), FWhere(std::move(AWhere)), FError(AError)
    {
    }

    // The object holds only these keys.
    bool Only(std::initializer_list<const char*> AKeys)
    {
        // Call this before the other readers: they look keys up in FObject without asking whether
        // it is an object at all.
        if (!FObject.IsObject())
            return Fail(QStringLiteral("is not an object"));
        for (const auto& [key, value] : FObject.Members()) {
            bool known = false;
            for (const char* k : AKeys)
                known = known || key == QLatin1String(k);
            if (!known)
                return Fail(QStringLiteral("unknown field \"%1\"").arg(key));
        }
        return true;
    }

    bool Text(const char* AKey, QString& AOut)
    {
        const TJsonValue* v = FObject.Find(QLatin1String(AKey));
        if (!v)
            return Fail(QStringLiteral("\"%1\" is missing").arg(QLatin1String(AKey)));
        return TextOf(*v, QLatin1String(AKey), AOut);
    }

    // An optional text: empty when absent.
    bool OptionalText(const char* AKey, QString& AOut)
    {
        // Cleared first, so that an empty result means "absent": a key that is present with a
        // blank text fails in TextOf.
        AOut.clear();
        const TJsonValue* v = FObject.Find(QLatin1String(AKey));
        return !v || TextOf(*v, QLatin1String(AKey), AOut);
    }

    // An array of texts, possibly empty.
    bool Texts(const char* AKey, QStringList& AOut)
    {
        const TJsonValue* v = FObject.Find(QLatin1String(AKey));
        if (!v)
            return Fail(QStringLiteral("\"%1\" is missing").arg(QLatin1String(AKey)));
        return TextsOf(*v, QLatin1String(AKey), AOut);
    }

    // An array of objects, possibly empty.
    const std::vector<TJsonValue>* Objects(const char* AKey)
    {
        // The result points into the document and is not a copy. Null means a fault already
        // reported, while an empty array gives a valid pointer.
        const TJsonValue* v = FObject.Find(QLatin1String(AKey));
        if (!v || !v->IsArray()) {
            Fail(QStringLiteral("\"%1\" is missing or not an array").arg(QLatin1String(AKey)));
            return nullptr;
        }
        return &v->Items();
    }

    // Takes the value itself and not a key, because ReadTable also uses it for table rows, which
    // are arrays without a name of their own.
    bool TextsOf(const TJsonValue& AValue, const QString& AName, QStringList& AOut)
    {
        if (!AValue.IsArray())
            return Fail(QStringLiteral("\"%1\" is not an array").arg(AName));
        AOut.clear();
        AOut.reserve(qsizetype(AValue.Items().size()));
        for (const TJsonValue& item : AValue.Items()) {
            QString s;
            if (!TextOf(item, AName, s))
                return false;
            AOut << s;
        }
        return true;
    }

    // Always false, so a reader can report and give up in one return. It overwrites FError, so
    // reading on after a fault would lose the first message.
    bool Fail(const QString& AWhat)
    {
        FError = FWhere + QStringLiteral(": ") + AWhat;
        return false;
    }

private:
    bool TextOf(const TJsonValue& AValue, QLatin1String AName, QString& AOut)
    {
        return TextOf(AValue, QString(AName), AOut);
    }

    // A non-blank string with its placeholders filled in.
    bool TextOf(const TJsonValue& AValue, const QString& AName, QString& AOut)
    {
        if (!AValue.IsString())
            return Fail(QStringLiteral("\"%1\" is not a string").arg(AName));
        AOut = AValue.Text();
        AOut.replace(QLatin1String("${FreeDvHost}"), QLatin1String(Model::SpotFeeds::KDefaultFreeDvHost));
        // Comes after the known placeholder is filled in, so any "${" still here is a misspelt or
        // unknown one.
        if (AOut.contains(QLatin1String("${")))
            return Fail(QStringLiteral("\"%1\" holds an unknown placeholder: %2").arg(AName, AOut));
        if (AOut.trimmed().isEmpty())
            return Fail(QStringLiteral("\"%1\" is empty").arg(AName));
        return true;
    }

    const TJsonValue& FObject;
    QString FWhere;
    QString& FError;
};

// Lives only while a catalogue is read; topics copy its contents, so several of them can name the
// same table.
struct TComparisonTable
{
    QString Title;
    QStringList Headers;
    std::vector<THelpComparisonRow> Rows;
};

bool ReadTable(const QString& AName, const TJsonValue& AValue, TComparisonTable& ATable, QString& AError)
{
    TFields f(AValue, QStringLiteral("table \"%1\"").arg(AName), AError);
    if (!f.Only({"title", "headers", "rows"}) || !f.Text("title", ATable.Title) || !f.Texts("headers", ATable.Headers))
        return false;
    const std::vector<TJsonValue>* rows = f.Objects("rows");
    if (!rows)
        return false;
    for (const TJsonValue& r : *rows) {
        THelpComparisonRow row;
        if (!f.TextsOf(r, QStringLiteral("rows"), row.Cells))
            return false;
        // Needs the headers read before the rows. With three headers, a row of two cells is
        // refused as "a row has 2 cells for 3 headers".
        if (row.Cells.size() != ATable.Headers.size())
            return f.Fail(
                QStringLiteral("a row has %1 cells for %2 headers").arg(row.Cells.size()).arg(ATable.Headers.size()));
        ATable.Rows.push_back(std::move(row));
    }
    return true;
}

bool ReadControl(const QString& AWhere, const TJsonValue& AValue, THelpControlEntry& AEntry, QString& AError)
{
    TFields f(AValue, AWhere, AError);
    return f.Only({"name", "label", "usage"}) && f.Text("name", AEntry.ControlName) &&
           f.Text("label", AEntry.DisplayLabel) && f.Text("usage", AEntry.UsageSummary);
}

bool ReadLink(const QString& AWhere, const TJsonValue& AValue, THelpRelatedLink& ALink, QString& AError)
{
    TFields f(AValue, AWhere, AError);
    return f.Only({"id", "caption"}) && f.Text("id", ALink.TopicId) && f.Text("caption", ALink.Caption);
}

bool ReadTopic(const TJsonValue& AValue, std::size_t AIndex, const QStringList& ACategories,
               const QHash<QString, TComparisonTable>& ATables, THelpTopic& ATopic, QString& AError)
{
    // The id names the topic in every later fault; before it is read, its place does.
    QString where = QStringLiteral("topic %1").arg(AIndex + 1);
    // Looks ahead for the id and only shapes the message: the third topic is "topic 3" without a
    // text id. The id itself is checked further down.
    if (const TJsonValue* id = AValue.IsObject() ? AValue.Find(QLatin1String("id")) : nullptr; id && id->IsString())
        where = QStringLiteral("topic \"%1\"").arg(id->Text());
    TFields f(AValue, where, AError);
    QString table;
    if (!f.Only({"id", "category", "title", "subtitle", "breadcrumb", "keywords", "overview", "steps", "tips",
                 "controls", "related", "table"}) ||
        !f.Text("id", ATopic.TopicId) || !f.Text("category", ATopic.Category) || !f.Text("title", ATopic.Title) ||
        !f.Text("subtitle", ATopic.Subtitle) || !f.Text("breadcrumb", ATopic.Breadcrumb) ||
        !f.Text("keywords", ATopic.Keywords) || !f.Text("overview", ATopic.Overview) ||
        !f.Texts("steps", ATopic.WorkflowSteps) || !f.Texts("tips", ATopic.TipsAndNotes) ||
        !f.OptionalText("table", table))
        return false;
    if (!ACategories.contains(ATopic.Category))
        return f.Fail(QStringLiteral("category \"%1\" is not listed").arg(ATopic.Category));
    // OptionalText leaves this empty only when the topic has no "table" key; the comparison fields
    // then stay empty.
    if (!table.isEmpty()) {
        const auto it = ATables.constFind(table);
        if (it == ATables.constEnd())
            return f.Fail(QStringLiteral("table \"%1\" is not listed").arg(table));
        ATopic.ComparisonTitle = it->Title;
        ATopic.ComparisonHeaders = it->Headers;
        ATopic.ComparisonRows = it->Rows;
    }
    const std::vector<TJsonValue>* controls = f.Objects("controls");
    // After a fault in "controls" this stays null without a second Objects call, so the test below
    // covers both and the first fault is kept.
    const std::vector<TJsonValue>* related = controls ? f.Objects("related") : nullptr;
    if (!related)
        return false;
    // Sized once and then filled in place, with places counted from 1 in messages, as in: topic
    // "rig.vfo", control 2.
    ATopic.Controls.resize(controls->size());
    for (std::size_t i = 0; i < controls->size(); ++i)
        if (!ReadControl(where + QStringLiteral(", control %1").arg(i + 1), (*controls)[i], ATopic.Controls[i], AError))
            return false;
    ATopic.Related.resize(related->size());
    for (std::size_t i = 0; i < related->size(); ++i)
        if (!ReadLink(where + QStringLiteral(", related link %1").arg(i + 1), (*related)[i], ATopic.Related[i], AError))
            return false;
    return true;
}

// The order matters: ReadTopic checks a topic against the categories and tables, so both are read
// first. "tables" may be absent, but "categories" and "topics" may not.
bool ReadCatalogue(const TJsonValue& ADoc, THelpCatalogue& ACatalogue, QString& AError)
{
    TFields f(ADoc, QStringLiteral("catalogue"), AError);
    if (!f.Only({"categories", "tables", "topics"}) || !f.Texts("categories", ACatalogue.Categories))
        return false;
    QHash<QString, TComparisonTable> tables;
    if (const TJsonValue* t = ADoc.Find(QLatin1String("tables"))) {
        if (!t->IsObject())
            return f.Fail(QStringLiteral("\"tables\" is not an object"));
        // tables[name] adds an empty table that ReadTable fills through the reference, which is
        // done with before the next insertion can move the entries.
        for (const auto& [name, value] : t->Members())
            if (!ReadTable(name, value, tables[name], AError))
                return false;
    }
    const std::vector<TJsonValue>* topics = f.Objects("topics");
    if (!topics)
        return false;
    ACatalogue.Topics.resize(topics->size());
    QSet<QString> ids;
    for (std::size_t i = 0; i < topics->size(); ++i) {
        if (!ReadTopic((*topics)[i], i, ACatalogue.Categories, tables, ACatalogue.Topics[i], AError))
            return false;
        // The help service finds a topic by its id without regard to case.
        const QString id = ACatalogue.Topics[i].TopicId.toLower();
        if (ids.contains(id))
            return f.Fail(QStringLiteral("topic id \"%1\" repeats").arg(ACatalogue.Topics[i].TopicId));
        ids.insert(id);
    }
    // Waits until the ids of all topics are known, so a link may point to a later topic. The
    // temporary TFields makes the message name the linking topic instead of the catalogue.
    for (const THelpTopic& t : ACatalogue.Topics)
        for (const THelpRelatedLink& l : t.Related)
            if (!ids.contains(l.TopicId))
                return TFields(ADoc, QStringLiteral("topic \"%1\"").arg(t.TopicId), AError)
                    .Fail(QStringLiteral("related link \"%1\" names no topic").arg(l.TopicId));
    return true;
}

} // namespace

// The values are matched to the struct's fields by position, so reordering THelpControlEntry would
// silently swap the texts.
THelpControlEntry MakeControlEntry(const QString& AName, const QString& ALabel, const QString& AUsage)
{
    return {AName, ALabel, AUsage};
}

THelpRelatedLink MakeRelatedLink(const QString& ATopicId, const QString& ACaption)
{
    return {ATopicId, ACaption};
}

bool ParseHelpCatalogue(QStringView AJson, THelpCatalogue& ACatalogue, QString& AError)
{
    ACatalogue = THelpCatalogue();
    AError.clear();
    QString why;
    const std::optional<TJsonValue> doc = Model::Json::Parse(AJson, &why);
    if (!doc) {
        AError = QStringLiteral("catalogue: not JSON: ") + why;
        return false;
    }
    if (ReadCatalogue(*doc, ACatalogue, AError))
        return true;
    // The readers fill the catalogue as they go, so a fault leaves it half read; it is emptied to
    // give the caller everything or nothing.
    ACatalogue = THelpCatalogue();
    return false;
}

THelpCatalogue EmbeddedHelpCatalogue(QString* AError)
{
    // The length comes from Size, so the data needs no closing zero byte.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(Resource::HelpTopics::Data),
                                           qsizetype(Resource::HelpTopics::Size));
    THelpCatalogue c;
    QString error;
    // The result can be ignored: on failure c is empty and error holds the reason. *AError is
    // overwritten on success too, with an empty text.
    ParseHelpCatalogue(text, c, error);
    if (AError)
        *AError = error;
    return c;
}

// Parses the whole embedded text on each call, so a caller that needs the topics often should keep
// the result.
std::vector<THelpTopic> BuildHelpTopics()
{
    return EmbeddedHelpCatalogue().Topics;
}

// When the embedded catalogue does not read, the list still holds "All Categories" and nothing
// else.
QStringList GetHelpCategories()
{
    return QStringList{QString::fromLatin1(KAllCategories)} + EmbeddedHelpCatalogue().Categories;
}

} // namespace Model::Help
