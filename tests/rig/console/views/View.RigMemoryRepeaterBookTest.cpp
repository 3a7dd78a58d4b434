// The memory window's repeater directory import driven by object name: the prompt
// and its defaults, the merge into a real store file by name and frequency, the
// busy button, and a window freed while the directory holds its answer. The
// directory is the loopback fake, asked through the logbook's real client.
#include "Service.ExternalServiceClient.h"
#include "Storage.Config.h"
#include "Storage.RigMemory.h"
#include "Support.FakeServices.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "View.RigMemory.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Model::RigControl::TRigMemoryPreset;
using Service::ExternalServiceClient::TCallbookSessions;
using Service::ExternalServiceClient::TExternalServiceClient;
using Service::ExternalServiceClient::TServiceEndpoints;
using Storage::TRigMemoryStorage;
using View::RigMemory::TRigMemoryForm;

// The real client behind the window's seam, counting the results it hands on.
class TCountingClient : public Service::RigConsole::IExternalServiceClient
{
public:
    explicit TCountingClient(Service::RigConsole::IExternalServiceClient& AInner) : FInner(AInner) {}
    void FetchRepeaterBookPresetsAsync(const Model::Config::TExternalServiceConfig& ACfg, const QString& AEmail,
                                       const Model::Config::TTransmitLocation& ALoc, const QString& AQuery,
                                       double AMiles, QObject* AContext, TRepeaterBookResult AOnResult) override
    {
        // Counted before forwarding, so a fetch still waiting for its answer already shows in
        // Fetches while Results lags behind.
        ++Fetches;
        Miles << AMiles;
        Emails << AEmail;
        // AContext is passed through untouched, so the inner client still ties the callback to the
        // window's lifetime. When that context is gone the wrapper is not called either, and
        // Results stays put.
        FInner.FetchRepeaterBookPresetsAsync(
            ACfg, AEmail, ALoc, AQuery, AMiles, AContext,
            [this, AOnResult](bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& APresets) {
                // Rises just before the window's own handler runs, in the same call, so it also
                // counts failed and empty answers.
                ++Results;
                AOnResult(AOk, AMessage, APresets);
            });
    }
    int Fetches = 0;
    int Results = 0;
    QList<double> Miles;
    QStringList Emails;

private:
    Service::RigConsole::IExternalServiceClient& FInner;
};

// Builds the whole chain for each test: the window calls the counter, the counter calls the real
// client, and the client talks to the loopback fake. No configuration store is attached here, so
// the prompt starts from its fallback values unless a test attaches one.
class RigMemoryRepeaterBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Fake.IsUp());
        TServiceEndpoints endpoints = TServiceEndpoints::At(Fake.BaseUrl());
        // Short enough that a request the fake holds back ends as a timeout while the test is
        // still pumping events.
        endpoints.ServiceResponseTimeoutMs = 1500;
        Client = std::make_unique<TExternalServiceClient>(endpoints, Sessions);
        Counting = std::make_unique<TCountingClient>(*Client);
        Store = std::make_unique<TRigMemoryStorage>();
        Form = std::make_unique<TRigMemoryForm>();
        Form->AttachDependencies(Store.get(), nullptr, nullptr, Counting.get());
        Form->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
        // The tests drive the window with simulated mouse clicks, so it has to be on screen before
        // the first one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override
    {
        // The window goes first because it was given raw pointers to the store and the counter.
        // The counter itself is left to member destruction, so it is still there while the client
        // is being destroyed.
        Form.reset();
        Store.reset();
        Client.reset();
    }

    // Reports a missing widget by its object name but still returns null, because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    template <class T> T* Get(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QDialog* Prompt() const { return Form->findChild<QDialog*>(QStringLiteral("RepeaterBookPrompt")); }
    QString Status() const { return Get<QLabel>("lblMemStatusText")->text(); }
    void ClickImport() { QTest::mouseClick(Get<QPushButton>("btnMemRepeaterBook"), Qt::LeftButton); }
    // Opens the prompt, types the two values (null: leave the default) and clicks OK.
    void Import(const char* AQuery, const char* AMiles = nullptr, bool AWait = true)
    {
        ClickImport();
        QDialog* prompt = Prompt();
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(prompt->isVisible());
        const auto type = [prompt](const char* AName, const char* AText) {
            auto* e = prompt->findChild<QLineEdit*>(QLatin1String(AName));
            ASSERT_NE(e, nullptr);
            // The prompt opens with its defaults filled in, so without this the typed text would
            // be mixed with them.
            e->clear();
            QTest::keyClicks(e, QString::fromUtf8(AText));
        };
        if (AQuery)
            type("edtRbQuery", AQuery);
        if (AMiles)
            type("edtRbDistance", AMiles);
        // Read before the click, so the wait needs one new result on top of those from earlier
        // imports in the same test.
        const int before = Counting->Results;
        QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnRbOk")), Qt::LeftButton);
        if (AWait) {
            ASSERT_TRUE(Support::PumpUntil([&] { return Counting->Results > before; }));
        }
    }
    QList<TRigMemoryPreset> Stored() { return Store->GetPresets(QString()); }

    // Declared first, so the temporary directory exists before any store is built and is destroyed
    // after the other members.
    Support::TTempDataDir Data;
    Support::TFakeServices Fake;
    TCallbookSessions Sessions;
    std::unique_ptr<TExternalServiceClient> Client;
    std::unique_ptr<TCountingClient> Counting;
    std::unique_ptr<TRigMemoryStorage> Store;
    std::unique_ptr<TRigMemoryForm> Form;
};

} // namespace

TEST_F(RigMemoryRepeaterBookTest, ThePromptOffersTheActiveLocationOrMiAndCancelChangesNothing)
{
    // No configuration store: "MI" and no distance limit.
    ClickImport();
    QDialog* prompt = Prompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowTitle(), QLatin1String("Import Nearby FM Repeaters (RepeaterBook)"));
    EXPECT_EQ(prompt->findChild<QLabel*>(QStringLiteral("lblRbQuery"))->text(),
              QLatin1String("State / City / Callsign (e.g. MI, Detroit  or  MI  or  Q9RPT):"));
    EXPECT_EQ(prompt->findChild<QLabel*>(QStringLiteral("lblRbDistance"))->text(),
              QLatin1String("Max Distance from Active QTH in miles (0 = no distance limit):"));
    EXPECT_EQ(prompt->findChild<QLineEdit*>(QStringLiteral("edtRbQuery"))->text(), QLatin1String("MI"));
    EXPECT_EQ(prompt->findChild<QLineEdit*>(QStringLiteral("edtRbDistance"))->text(), QLatin1String("0"));
    // Kept as the reference for both the cancelled prompt and the blank query, neither of which
    // may touch the status line.
    const QString status = Status();
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnRbCancel")), Qt::LeftButton);
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(Counting->Fetches, 0);

    // An empty query changes nothing either.
    Import("   ", nullptr, false);
    EXPECT_EQ(Counting->Fetches, 0);
    EXPECT_EQ(Status(), status);

    // With a configuration store: the active location and its coordinates, the profile's address.
    Storage::TConfigStorage config;
    Model::Config::TOperatorProfile profile = config.LoadProfile();
    profile.Email = QStringLiteral("op@example.org");
    config.SaveProfile(profile);
    Model::Config::TTransmitLocation home;
    home.Name = QStringLiteral("Home");
    // The blanks around city and state are deliberate: the prompt must trim both and put the state
    // first, giving "MI, Detroit".
    home.City = QStringLiteral(" Detroit ");
    home.StateProvince = QStringLiteral("MI ");
    home.Latitude = 42.3314;
    home.Longitude = -83.0458;
    config.SaveLocation(home);
    // Comes after SaveLocation, as the id has to name a stored location.
    config.SetActiveLocation(home.Id);
    Model::Config::TExternalServiceConfig directory;
    // Relies on a new configuration store already holding an entry under this key; the test only
    // changes two of its fields.
    ASSERT_TRUE(config.GetService(QStringLiteral("REPEATERBOOK"), directory));
    // With no user name in the service entry, the profile's address is the one expected in both
    // the fetch and the request header.
    directory.Username.clear();
    directory.EndpointUrl = Fake.BaseUrl() + QStringLiteral("/repeaterbook/api/export.php");
    config.SaveService(directory);
    // The client argument is left out, yet the wait below still counts results in Counting, so
    // attaching again must keep the client given in SetUp.
    Form->AttachDependencies(Store.get(), nullptr, &config);
    // The same dialog object is shown again and refilled: the blanks typed earlier are replaced by
    // the location's defaults, and the distance goes from 0 to 35 now that coordinates are known.
    ClickImport();
    EXPECT_EQ(prompt->findChild<QLineEdit*>(QStringLiteral("edtRbQuery"))->text(), QLatin1String("MI, Detroit"));
    EXPECT_EQ(prompt->findChild<QLineEdit*>(QStringLiteral("edtRbDistance"))->text(), QLatin1String("35"));
    const int before = Counting->Results;
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnRbOk")), Qt::LeftButton);
    ASSERT_TRUE(Support::PumpUntil([&] { return Counting->Results > before; }));
    EXPECT_EQ(Counting->Emails.last(), QLatin1String("op@example.org"));
    EXPECT_EQ(Status(), QLatin1String("RepeaterBook import complete: 2 added, 0 updated for \"MI, Detroit\"."));
    ASSERT_FALSE(Fake.Requests().isEmpty());
    EXPECT_TRUE(Fake.Requests().last().contains(QLatin1String("User-Agent: Quillhaven/1.0 (op@example.org)")));
}

TEST_F(RigMemoryRepeaterBookTest, TheSameQueryTwiceUpdatesWhatItImportedAndARenamedPresetIsAddedAgain)
{
    // A fixed clock makes the time stamps comparable: this import is on 1 December and the second
    // on 2 December, so an update shows as a new UpdatedAtUTC beside an unchanged CreatedAtUTC.
    Store->SetClock([] { return QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC); });
    Import("MI");
    EXPECT_EQ(Status(), QLatin1String("RepeaterBook import complete: 6 added, 0 updated for \"MI\"."));
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skSuccess);
    const QList<TRigMemoryPreset> first = Stored();
    // Has to stop the test on failure, because the lines below dereference the smallest element
    // and take the first one.
    ASSERT_EQ(first.size(), 6);
    // The first preset received (no position: the lowest frequency) is in the editor.
    const auto lowest = std::min_element(first.begin(), first.end(), [](const auto& A, const auto& B) {
        return A.FreqAHz < B.FreqAHz;
    });
    EXPECT_EQ(Form->EditingId(), lowest->Id);
    EXPECT_EQ(Get<QLineEdit>("edtMemName")->text(), QLatin1String("Q8AA Ann Arbor"));
    EXPECT_EQ(Get<QLabel>("lblMemEditorTitle")->text(), QStringLiteral("EDITING PRESET #%1").arg(lowest->Id));

    // The operator's own notes in an imported preset are replaced by the next import.
    TRigMemoryPreset edited = first.first();
    edited.Notes = QStringLiteral("my notes");
    // Name and frequency are unchanged, so the next import still matches this preset and
    // overwrites its notes.
    Store->SavePreset(edited);
    Store->SetClock([] { return QDateTime(QDate(2026, 12, 2), QTime(10, 0), Qt::UTC); });
    // Lower case finds the same six repeaters, while the status line repeats the query as typed.
    Import("mi");
    EXPECT_EQ(Status(), QLatin1String("RepeaterBook import complete: 0 added, 6 updated for \"mi\"."));
    const QList<TRigMemoryPreset> second = Stored();
    ASSERT_EQ(second.size(), 6);
    // Compares by index, which relies on the store returning the presets in the same order both
    // times.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(second[i].Id, first[i].Id);
        EXPECT_EQ(second[i].CreatedAtUTC, first[i].CreatedAtUTC);
        EXPECT_EQ(second[i].UpdatedAtUTC, QDateTime(QDate(2026, 12, 2), QTime(10, 0), Qt::UTC));
        EXPECT_TRUE(second[i].Notes.startsWith(QLatin1String("RepeaterBook"))) << second[i].Notes.toStdString();
    }

    // A name the operator changed no longer matches: that repeater comes in again,
    // and a name differing only in case and blanks still matches.
    TRigMemoryPreset renamed = second[0];
    renamed.Name = QStringLiteral("My club repeater");
    Store->SavePreset(renamed);
    TRigMemoryPreset recased = second[1];
    recased.Name = QStringLiteral("  ") + recased.Name.toLower() + QStringLiteral(" ");
    // The match has to tolerate a small frequency difference as well: 500 Hz off still counts as
    // the same repeater.
    recased.FreqAHz += 500;
    Store->SavePreset(recased);
    Import("MI");
    // Of the six received, the renamed one finds no partner and is added, while the other five,
    // including the recased one, are updated. The store grows from 6 to 7.
    EXPECT_EQ(Status(), QLatin1String("RepeaterBook import complete: 1 added, 5 updated for \"MI\"."));
    EXPECT_EQ(Stored().size(), 7);
}

// Each import waits for its result, so the recorded distances are in call order: "-5" and "a lot"
// both become 0, and " 12.5 " is trimmed and kept as 12.5. All three values are exact in binary,
// so comparing them directly works.
TEST_F(RigMemoryRepeaterBookTest, ANegativeOrUnreadableDistanceIsSentAsNoLimit)
{
    Import("MI", "-5");
    Import("MI", "a lot");
    Import("MI", " 12.5 ");
    EXPECT_EQ(Counting->Miles, QList<double>({0.0, 0.0, 12.5}));
}

TEST_F(RigMemoryRepeaterBookTest, NoMatchWarnsAndLeavesTheListAndTheButtonIsUsableAgain)
{
    // Fills the list and puts a preset in the editor, so the checks that nothing changed have
    // something to lose.
    Import("MI, Detroit");
    const int count = Store->GetCount();
    const std::int64_t editing = Form->EditingId();
    Import("MI, Nowhere");
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skWarning);
    EXPECT_EQ(Status(), QLatin1String("No matching on-air FM analog repeaters found for \"MI, Nowhere\". Try "
                                      "\"State, City\" or widen search."));
    EXPECT_EQ(Store->GetCount(), count);
    EXPECT_EQ(Form->EditingId(), editing);
    QPushButton* button = Get<QPushButton>("btnMemRepeaterBook");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QLatin1String("RepeaterBook..."));

    // A refusal by the server takes another path than an empty answer: it gets its own message,
    // but it must leave the store alone too.
    Import("MI, Forbidden");
    EXPECT_EQ(Status(), QLatin1String("RepeaterBook returned HTTP 403. Configure your Contact Email under Settings -> "
                                      "External Services -> RepeaterBook."));
    EXPECT_EQ(Store->GetCount(), count);
}

TEST_F(RigMemoryRepeaterBookTest, WhileAFetchRunsTheButtonReadsQueryingAndASecondClickDoesNothing)
{
    // Does not wait, because the checks that follow are about the time between the click and the
    // answer.
    Import("MI, Hold", nullptr, false);
    QPushButton* button = Get<QPushButton>("btnMemRepeaterBook");
    EXPECT_TRUE(Form->RepeaterBookBusy());
    EXPECT_EQ(button->text(), QLatin1String("Querying..."));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skInfo);
    EXPECT_EQ(Status(), QLatin1String("Querying RepeaterBook for \"MI, Hold\"..."));
    ClickImport();
    // The dialog still exists from the first import, so Prompt() is not null. Being hidden shows
    // both that OK closed it and that the click on the disabled button did not reopen it.
    EXPECT_FALSE(Prompt()->isVisible());
    EXPECT_EQ(Counting->Fetches, 1);
    // The held request times out: a query error, and the button is back.
    ASSERT_TRUE(Support::PumpUntil([&] { return Counting->Results == 1; }));
    EXPECT_FALSE(Form->RepeaterBookBusy());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skWarning);
    EXPECT_TRUE(Status().startsWith(QLatin1String("RepeaterBook query error: "))) << Status().toStdString();
}

TEST(RigMemoryRepeaterBook, WithoutAServiceClientTheButtonStaysDisabled)
{
    Support::TTempDataDir data;
    TRigMemoryStorage store;
    TRigMemoryForm form;
    form.AttachDependencies(&store, nullptr, nullptr);
    auto* button = form.findChild<QPushButton*>(QStringLiteral("btnMemRepeaterBook"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // The idle caption shows that the button is disabled for lack of a client and not because a
    // query is running.
    EXPECT_EQ(button->text(), QLatin1String("RepeaterBook..."));
}

// Builds its own objects instead of using the fixture, because the window must be destroyed in
// mid-request while the counter, client and store live on to show that nothing reached them.
TEST(RigMemoryRepeaterBook, AResultThatArrivesAfterTheWindowIsFreedIsDropped)
{
    Support::TTempDataDir data;
    Support::THttpServer server;
    // The route includes the query string, so it has to equal what the prompt's untouched defaults
    // produce. The server takes the request and never answers.
    server.SetRoute("/repeaterbook/api/export.php?state_id=26", Support::Silent());
    TServiceEndpoints endpoints = TServiceEndpoints::At(server.BaseUrl());
    endpoints.ServiceResponseTimeoutMs = 300;
    TCallbookSessions sessions;
    TExternalServiceClient client(endpoints, sessions);
    TCountingClient counting(client);
    TRigMemoryStorage store;
    auto form = std::make_unique<TRigMemoryForm>();
    form->AttachDependencies(&store, nullptr, nullptr, &counting);
    form->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnMemRepeaterBook")), Qt::LeftButton);
    auto* prompt = form->findChild<QDialog*>(QStringLiteral("RepeaterBookPrompt"));
    ASSERT_NE(prompt, nullptr);
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnRbOk")), Qt::LeftButton);
    // Makes sure the request has reached the server before the window goes; otherwise the test
    // could pass with nothing under way.
    ASSERT_TRUE(Support::PumpUntil([&] { return server.Requests().size() == 1; }));
    form.reset();
    // Sleeps past the 300 ms response limit without running this thread's events, so the timeout
    // is already due when pumping starts again.
    QThread::msleep(600);
    // The condition is never true, so this pumps for the full 200 ms and gives a late result every
    // chance to be delivered.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(counting.Fetches, 1);
    // Zero means the callback was never called at all, not merely that the window ignored it.
    EXPECT_EQ(counting.Results, 0);
    EXPECT_EQ(store.GetCount(), 0);
}
