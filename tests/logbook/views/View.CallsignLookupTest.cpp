// The callsign lookup window driven by object name with the real lookup service
// and callsign cache against the fake callbook services: live and cached answers,
// forced refresh, the two layouts, badges, deleting and clearing, errors, outside
// text, diagnostics counted in the file itself, the stored layout and the keys.
#include "View.CallsignLookup.h"

#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.ContactLog.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Support.QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <memory>

using Model::Callsign::TCallsignRecord;
using Model::Theme::skError;
using Model::Theme::skReady;
using Model::Theme::skSuccess;
using Model::Theme::skWarning;
using View::CallsignLookup::TCallsignLookupForm;

namespace {

// The window with everything it can be given, over one scratch database file.
struct TLookupWindow
{
    // ABaseUrl: the services' address when not the fake's.
    explicit TLookupWindow(const QList<Support::TFakeRoute>& ARoutes = {}, const QString& ABaseUrl = {}) : Fake(ARoutes)
    {
        using namespace Service::ExternalServiceClient;
        // An empty ABaseUrl points the client at the fake. Any other address leaves the fake
        // running but unasked, which is how the test without a reachable service is set up.
        Client = std::make_unique<TExternalServiceClient>(
            TServiceEndpoints::At(ABaseUrl.isEmpty() ? Fake.BaseUrl() : ABaseUrl), Sessions);
        Cache = std::make_unique<Storage::TCallsignCache>();
        // Wraps the same cache object the form is given below, so a record the service saves and
        // the rows the window lists come from one store.
        LookupCache = std::make_unique<Service::FCCLookup::TStoreCallsignCache>(*Cache);
        Service = std::make_unique<Service::FCCLookup::TFCCLookupService>(LookupCache.get(), *Client);
        Settings = std::make_unique<Storage::TBandActivityStorage>();
        Contacts = std::make_unique<Storage::TContactLogStorage>();
        Form = std::make_unique<TCallsignLookupForm>();
        // The callbacks stand in for message boxes, questions and the browser. They record what
        // was asked for, so a test never blocks on a dialog and can check the exact texts
        // afterwards.
        Form->OnShowMessage = [this](const QString& AText) { Messages << AText; };
        Form->OnConfirm = [this](const QString& AQuestion) {
            Questions << AQuestion;
            return ConfirmAnswer;
        };
        Form->OnOpenUrl = [this](const QString& AUrl) { Urls << AUrl; };
        Form->OnForwardGlobalKey = [this](QKeyEvent* AEvent) {
            Forwarded << AEvent->key();
            return true;
        };
        // The form gets plain pointers. The objects stay owned by this struct and have to outlive
        // the form.
        Form->AttachDependencies(Cache.get(), Service.get(), Settings.get(), Contacts.get());
        // Wide enough that no detail line is cut (the pictures show the design size).
        Form->resize(1400, 800);
    }
    // Members are destroyed in reverse order of declaration, so Messages, Questions, Urls and
    // Forwarded would go before Form. Resetting the form first keeps the lists its callbacks write
    // to alive until it is gone.
    ~TLookupWindow() { Form.reset(); }

    // Finds a child by object name and type together. A widget with the right name but another
    // type also counts as missing, and the failure then prints the name.
    template <typename T> T* Get(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QString Text(const char* ALabel) const { return Get<QLabel>(ALabel)->text(); }
    // A rich-text line as the operator reads it.
    QString Shown(const char* ALabel) const
    {
        // Passing the label's HTML through a document drops the tags and decodes the entities. An
        // escaped "&lt;img" therefore comes back as "<img", and the checks do not depend on the
        // markup.
        QTextDocument doc;
        doc.setHtml(Text(ALabel));
        return doc.toPlainText();
    }
    void Click(const char* AButton) const { QTest::mouseClick(Get<QPushButton>(AButton), Qt::LeftButton); }
    // Types a callsign, presses Enter and waits for the answer.
    void LookUp(const QString& ACall, const char* AButton = nullptr)
    {
        auto* edit = Get<QLineEdit>("edtCallsign");
        edit->setText(ACall);
        if (AButton)
            Click(AButton);
        else
            QTest::keyClick(edit, Qt::Key_Return);
        // The form is already busy when the key press or click returns, so this wait cannot end
        // before a live lookup has started. Input that is rejected at once leaves the form idle,
        // and the same wait covers it.
        EXPECT_TRUE(Support::PumpUntil([&] { return !Form->IsBusy(); }));
    }
    void ClickRow(int ARow) const
    {
        auto* list = Get<QListView>("lbHistory");
        const QModelIndex index = list->model()->index(ARow, 0);
        // The row has to be scrolled into view first, because visualRect is in viewport
        // coordinates and a click outside the viewport would miss. The click goes to the viewport
        // since that is the widget in which an item view takes mouse input.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    QString Row(int ARow) const { return Get<QListView>("lbHistory")->model()->index(ARow, 0).data().toString(); }
    int Rows() const { return Get<QListView>("lbHistory")->model()->rowCount(); }
    // Tests compare this count before and after a step to tell an answer from the cache from one
    // that asked the services.
    int Requests() const { return int(Fake.RequestLines().size()); }
    // Stores a record without a lookup. Tests call it before OpenWindow, so the rows are there
    // when the window fills its list.
    void Cached(const TCallsignRecord& ARecord) const { Cache->SaveRecord(ARecord); }
    // The cached callsigns as the file holds them.
    QStringList Sqlite3Rows() const
    {
        // Queries the database file itself and not the cache object, so a delete that changed just
        // the list or memory would show up here.
        return Support::Sqlite3Lines(Data.DatabasePath(),
                                     QStringLiteral("SELECT Callsign FROM CallsignCache ORDER BY Callsign;"));
    }

    // Declared first, so the scratch directory exists before the stores are built, which are given
    // no path, and is removed after they are closed.
    Support::TTempDataDir Data;
    Support::TFakeServices Fake;
    Service::ExternalServiceClient::TCallbookSessions Sessions;
    std::unique_ptr<Service::ExternalServiceClient::TExternalServiceClient> Client;
    std::unique_ptr<Storage::TCallsignCache> Cache;
    std::unique_ptr<Service::FCCLookup::TStoreCallsignCache> LookupCache;
    std::unique_ptr<Service::FCCLookup::TFCCLookupService> Service;
    std::unique_ptr<Storage::TBandActivityStorage> Settings;
    std::unique_ptr<Storage::TContactLogStorage> Contacts;
    std::unique_ptr<TCallsignLookupForm> Form;
    QStringList Messages, Questions, Urls;
    QList<int> Forwarded;
    // Questions are answered with No unless a test sets this, so nothing is cleared by accident.
    bool ConfirmAnswer = false;
};

TCallsignRecord Record(const char* ACall, const char* AStatus, bool AInternational = false)
{
    TCallsignRecord r;
    r.Callsign = QString::fromLatin1(ACall);
    r.Status = QString::fromLatin1(AStatus);
    r.Name = QStringLiteral("Operator of ") + r.Callsign;
    r.IsInternational = AInternational;
    r.DataSource = QStringLiteral("Callook (US)");
    // The status goes into the JSON as well: "VALID" gives a three-line text with "status":
    // "VALID" in the middle, whose line breaks let a test see whether the text is kept exactly.
    r.RawJson = QStringLiteral("{\n  \"status\": \"%1\"\n}").arg(r.Status);
    return r;
}

} // namespace

TEST(LookupWindow, LiveAnswerThenInstantRecallFromTheCacheThenForcedRefresh)
{
    TLookupWindow w;
    ASSERT_TRUE(w.Fake.IsUp());
    // With no callsign and no lookup asked for, the window opens idle and its pill shows the cache
    // count.
    w.Form->OpenWindow(QString(), false);
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("CACHE READY (0)"));
    EXPECT_EQ(w.Text("lblCacheCount"), QStringLiteral("Cached Callsigns (0)"));

    auto* edit = w.Get<QLineEdit>("edtCallsign");
    // Spaces and lower case are typed on purpose: the lookup has to find W1AW while the box itself
    // stays untouched.
    edit->setText(QStringLiteral(" w1aw "));
    // LookUp is not used here because it waits for the answer, and the state in between would be
    // gone.
    QTest::keyClick(edit, Qt::Key_Return);
    // Until the answer arrives: searching, busy, the search controls locked.
    EXPECT_EQ(w.Text("lblSourceBadge"), QStringLiteral("SEARCHING"));
    // The event loop does not run between the key press and these checks, so the answer cannot
    // have been shown yet.
    EXPECT_TRUE(w.Form->IsBusy());
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("QUERYING REGISTRY..."));
    EXPECT_FALSE(w.Get<QPushButton>("btnLookup")->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    ASSERT_TRUE(Support::PumpUntil([&] { return !w.Form->IsBusy(); }));

    EXPECT_EQ(edit->text(), QStringLiteral(" w1aw ")) << "the box keeps what was typed";
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(w.Text("lblDisplayCallsign"), QStringLiteral("W1AW"));
    EXPECT_EQ(w.Text("lblDisplayName"), QStringLiteral("ARRL HQ OPERATORS CLUB"));
    EXPECT_EQ(w.Text("lblSourceBadge"), QStringLiteral("LIVE US"));
    EXPECT_EQ(w.Form->LookupStatusKind(), skSuccess);
    // Just the fixed beginning is compared. The text after the opening bracket is left unchecked.
    EXPECT_TRUE(w.Text("lblStatusDetail").startsWith(QLatin1String("Retrieved from Callook (US) and saved to local cache (")))
        << w.Text("lblStatusDetail").toStdString();
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("W1AW  |  LIVE"));
    EXPECT_EQ(w.Form->StatusPillState().Colors.Kind, skSuccess);
    EXPECT_EQ(w.Text("lblStatusBadge"), QStringLiteral("VALID"));
    // The value lines hold rich text, so they are read through Shown, while the plain labels above
    // are read directly.
    EXPECT_EQ(w.Shown("lblValAddress1"), QStringLiteral("Address: 225 MAIN ST"));
    EXPECT_EQ(w.Shown("lblValGrid"), QStringLiteral("Maidenhead Grid Square: FN31pr"));
    EXPECT_EQ(w.Text("lblGrpLicenseTitle"), QStringLiteral("LICENSE DETAILS"));
    for (const char* b : {"btnOpenMap", "btnOpenULS", "btnOpenQRZ", "btnOpenCallook"})
        EXPECT_TRUE(w.Get<QPushButton>(b)->isEnabled()) << b;
    ASSERT_EQ(w.Rows(), 1);
    EXPECT_EQ(w.Row(0), QStringLiteral("W1AW"));
    EXPECT_EQ(w.Text("lblCacheCount"), QStringLiteral("Cached Callsigns (1)"));
    EXPECT_TRUE(w.Get<QPlainTextEdit>("memoJson")->toPlainText().contains(QLatin1String("ARRL HQ OPERATORS CLUB")));

    // A click on its row answers from the cache, without asking the callbooks.
    const int asked = w.Requests();
    w.ClickRow(0);
    ASSERT_TRUE(Support::PumpUntil([&] { return !w.Form->IsBusy(); }));
    // An unchanged request count is the proof that no service was asked. The "CACHED" text alone
    // would not show that.
    EXPECT_EQ(w.Requests(), asked);
    EXPECT_TRUE(w.Form->CurrentRecord().IsFromCache);
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("W1AW  |  CACHED"));
    EXPECT_EQ(w.Text("lblSourceBadge"), QStringLiteral("LOCAL CACHE"));
    // A cached answer is marked as a warning and a live one as a success, so the operator can see
    // that the data may be old.
    EXPECT_EQ(w.Form->LookupStatusKind(), skWarning);
    const QString detail = w.Text("lblStatusDetail");
    EXPECT_TRUE(detail.startsWith(QLatin1String("Cached from Callook (US) on "))) << detail.toStdString();
    // The expected text is built from the record's own HitCount, so the test assumes no starting
    // number and still requires the status line and the diagnostics line to agree.
    EXPECT_TRUE(detail.endsWith(QStringLiteral("  |  Viewed %1 times").arg(w.Form->CurrentRecord().HitCount)))
        << detail.toStdString();
    EXPECT_EQ(w.Shown("lblDiagHits"), QStringLiteral("Hits for [W1AW]: %1").arg(w.Form->CurrentRecord().HitCount));

    // "Force Refresh" asks the callbooks again.
    w.LookUp(QStringLiteral("W1AW"), "btnForceRefresh");
    // A refresh may need more than one request, so the check asks for an increase and not for an
    // exact number.
    EXPECT_GT(w.Requests(), asked);
    EXPECT_FALSE(w.Form->CurrentRecord().IsFromCache);
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("W1AW  |  LIVE"));
}

TEST(LookupWindow, InternationalLayoutAndItsButtonsThenAUsRecordRestoresThem)
{
    TLookupWindow w;
    ASSERT_TRUE(w.Fake.IsUp());
    // The second argument starts the lookup at once. A callsign handed in this way is put in the
    // box in upper case, unlike typed text, which is left as it was.
    w.Form->OpenWindow(QStringLiteral("q9zzz"), true);
    EXPECT_EQ(w.Get<QLineEdit>("edtCallsign")->text(), QStringLiteral("Q9ZZZ"));
    ASSERT_TRUE(Support::PumpUntil([&] { return !w.Form->IsBusy(); }));
    // The rest depends on the international layout, so the test stops here if the lookup gave
    // something else, and prints the status line as the reason.
    ASSERT_TRUE(w.Form->CurrentRecord().IsInternational) << w.Text("lblStatusDetail").toStdString();
    EXPECT_EQ(w.Get<QPushButton>("btnOpenULS")->text(), QStringLiteral("View on HamQTH"));
    // Callook covers US callsigns, so its button is locked for this record, while the licence
    // button is reused for HamQTH.
    EXPECT_FALSE(w.Get<QPushButton>("btnOpenCallook")->isEnabled());
    EXPECT_TRUE(w.Get<QPushButton>("btnOpenULS")->isEnabled());
    EXPECT_EQ(w.Text("lblGrpLicenseTitle"), QStringLiteral("INTERNATIONAL / DXCC DETAILS"));
    EXPECT_EQ(w.Text("lblGrpAddressTitle"), QStringLiteral("OPERATOR QTH / LOCATION"));
    // Both layouts share the same labels. The class line carries the country here and the expiry
    // line the zones, so a switch has to rewrite captions and values together.
    EXPECT_EQ(w.Shown("lblValClass"), QStringLiteral("Country / Entity: Fictland (DXCC ADIF #999)"));
    EXPECT_EQ(w.Shown("lblValExpiry"), QStringLiteral("CQ / ITU Zones: CQ Zone 14 | ITU Zone 27"));
    w.Click("btnOpenULS");
    ASSERT_EQ(w.Urls.size(), 1);
    EXPECT_EQ(QUrl(w.Urls.last()).host(), QStringLiteral("www.hamqth.com"));
    // The HamQTH page opens without an explanation. That makes the single message counted after
    // the US portal click below belong to that click.
    EXPECT_TRUE(w.Messages.isEmpty());

    // Looking up a US record in the same window shows that the button text and the locked button
    // are set again and do not keep the international state.
    w.LookUp(QStringLiteral("W1AW"));
    EXPECT_EQ(w.Get<QPushButton>("btnOpenULS")->text(), QStringLiteral("US License Portal"));
    EXPECT_TRUE(w.Get<QPushButton>("btnOpenCallook")->isEnabled());
    // The US registry's page: the callsign on the clipboard first, then the page,
    // then the explanation.
    w.Click("btnOpenULS");
    // The portal address ends at the search page and carries no callsign, so the operator has to
    // paste it. That is why the clipboard matters here.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("W1AW"));
    EXPECT_TRUE(w.Urls.last().endsWith(QLatin1String("/UlsApp/UlsSearch/searchLicense.jsp"))) << w.Urls.last().toStdString();
    ASSERT_EQ(w.Messages.size(), 1);
    EXPECT_TRUE(w.Messages.last().startsWith(
        QLatin1String("Opening the US License Search Portal.\r\n\r\nCallsign \"W1AW\" has been copied to your clipboard.")));
}

TEST(LookupWindow, StatusOtherThanValidGivesTheErrorBadgeAndTheWarningPill)
{
    TLookupWindow w;
    w.Cached(Record("Q9EXP", "EXPIRED"));
    w.Form->OpenWindow(QString(), false);
    w.LookUp(QStringLiteral("Q9EXP"));
    EXPECT_EQ(w.Text("lblStatusBadge"), QStringLiteral("EXPIRED"));
    // One record gives two severities: the badge by the callsign shows an error, the pill a
    // warning. A change to one mapping should not move the other.
    EXPECT_EQ(w.Form->StatusBadgeState(), (Model::CallsignLookupWindow::TBadgeState{false, skError}));
    EXPECT_EQ(w.Form->StatusPillState().Colors, (Model::CallsignLookupWindow::TBadgeState{false, skWarning}));
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("Q9EXP  |  CACHED"));
}

// Errors show in the status bar only: a box would sit over the main window and
// hide this one.
TEST(LookupWindow, ErrorsShowInTheStatusBarWithoutABoxAndKeepTheRecord)
{
    TLookupWindow w;
    // A record is shown first, so that there is something the failed lookup below could wrongly
    // wipe.
    w.Cached(Record("Q9AAA", "VALID"));
    w.Form->OpenWindow(QString(), false);
    w.LookUp(QStringLiteral("Q9AAA"));
    ASSERT_EQ(w.Form->CurrentRecord().Callsign, QStringLiteral("Q9AAA"));

    // "AB" is refused for its format. The form is idle again afterwards with the search button
    // usable, so the operator can correct the entry.
    w.LookUp(QStringLiteral("AB"));
    const QString error = QStringLiteral("\"AB\" does not appear to be a valid callsign format.");
    EXPECT_EQ(w.Text("lblSourceBadge"), QStringLiteral("ERROR"));
    EXPECT_EQ(w.Text("lblStatusDetail"), error);
    EXPECT_EQ(w.Form->LookupStatusKind(), skError);
    EXPECT_TRUE(w.Messages.isEmpty()) << w.Messages.join(u'|').toStdString();
    EXPECT_EQ(w.Form->CurrentRecord().Callsign, QStringLiteral("Q9AAA")) << "the shown record stays";
    EXPECT_TRUE(w.Get<QPushButton>("btnLookup")->isEnabled());

    // Emptied so that the exact comparison below sees the blank-search message alone, even if the
    // check above has already failed.
    w.Messages.clear();
    w.Get<QLineEdit>("edtCallsign")->setText(QStringLiteral("   "));
    // Three spaces count as no input. Unlike a malformed callsign this gives a message, and no
    // lookup starts, so the click needs no wait.
    w.Click("btnLookup");
    EXPECT_EQ(w.Messages, QStringList{QStringLiteral("Please enter a callsign to search.")});
    EXPECT_FALSE(w.Form->IsBusy());
}

// With no service reachable the window says the lookup could not be made and
// why, not that the callsign was not found.
TEST(LookupWindow, NoServiceReachedSaysWhyInTheStatusBar)
{
    TLookupWindow w({}, Support::RefusingBaseUrl());
    w.Form->OpenWindow(QString(), false);
    w.LookUp(QStringLiteral("Q9ZZZ"), "btnLookup");
    EXPECT_EQ(w.Text("lblSourceBadge"), QStringLiteral("ERROR"));
    const QString detail = w.Text("lblStatusDetail");
    // The reason after the colon comes from the failed connection, so its wording is not fixed
    // here.
    EXPECT_TRUE(detail.startsWith(QLatin1String("Could not look up Q9ZZZ: "))) << detail.toStdString();
    EXPECT_FALSE(detail.contains(QLatin1String("not found"))) << detail.toStdString();
    EXPECT_TRUE(w.Messages.isEmpty());
}

TEST(LookupWindow, RawJsonFollowsTheRecordAndCopiesToTheClipboard)
{
    TLookupWindow w;
    const TCallsignRecord r = Record("Q9AAA", "VALID");
    w.Cached(r);
    w.Form->OpenWindow(QString(), false);
    // No record has been looked up yet, so there is nothing to copy and the click must give a
    // message.
    w.Click("btnCopyJson");
    EXPECT_EQ(w.Messages, QStringList{QStringLiteral("No JSON data to copy.")});

    w.LookUp(QStringLiteral("Q9AAA"));
    auto* memo = w.Get<QPlainTextEdit>("memoJson");
    EXPECT_TRUE(memo->isReadOnly());
    // A widget on a tab page that is not current is not visible, so the page has to be switched
    // before isVisible is checked.
    w.Get<QTabWidget>("tabDetails")->setCurrentIndex(1);
    EXPECT_EQ(memo->toPlainText(), r.RawJson);
    EXPECT_TRUE(memo->isVisible());
    w.Click("btnCopyJson");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), r.RawJson);
    // The last message is taken because the list still holds the one from the first click.
    EXPECT_EQ(w.Messages.last(), QStringLiteral("Raw callsign JSON copied to clipboard."));

    w.Form->ClearDisplay();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST(LookupWindow, DeletingAndClearingTheCache)
{
    TLookupWindow w;
    for (const char* c : {"Q9AAA", "Q9BBB", "Q9CCC"})
        w.Cached(Record(c, "VALID"));
    w.Form->OpenWindow(QString(), false);
    ASSERT_EQ(w.Rows(), 3);
    w.LookUp(QStringLiteral("Q9BBB"));

    // Another row: the display stays.
    w.Get<QLineEdit>("edtCallsign")->setText(QStringLiteral("q9aaa"));
    // With no row selected the delete takes the callsign from the search box, where "q9aaa" still
    // matches the stored Q9AAA.
    w.Get<QListView>("lbHistory")->clearSelection();
    w.Click("btnDeleteCached");
    EXPECT_EQ(w.Text("lblStatusDetail"), QStringLiteral("Removed [Q9AAA] from local cache."));
    EXPECT_EQ(w.Form->CurrentRecord().Callsign, QStringLiteral("Q9BBB"));
    EXPECT_EQ(w.Rows(), 2);

    // The shown one, chosen in the list: the display clears.
    for (int r = 0; r < w.Rows(); ++r)
        if (w.Row(r) == QLatin1String("Q9BBB"))
            w.Get<QListView>("lbHistory")->setCurrentIndex(w.Get<QListView>("lbHistory")->model()->index(r, 0));
    // Now the selected row decides what is deleted. The loop above finds it by its text, so the
    // test does not depend on the order of the list.
    w.Click("btnDeleteCached");
    EXPECT_TRUE(w.Form->CurrentRecord().Callsign.isEmpty());
    EXPECT_EQ(w.Text("lblDisplayCallsign"), QStringLiteral("--"));
    EXPECT_EQ(w.Text("lblStatusDetail"), QStringLiteral("Removed [Q9BBB] from local cache."));
    // Three rows were stored and two deleted, so the file must hold just the third.
    EXPECT_EQ(w.Sqlite3Rows(), QStringList{QStringLiteral("Q9CCC")});

    // Nothing to delete.
    w.Get<QListView>("lbHistory")->clearSelection();
    // With neither a selected row nor text in the box the delete has no target and must say so.
    w.Get<QLineEdit>("edtCallsign")->clear();
    w.Click("btnDeleteCached");
    EXPECT_EQ(w.Messages.last(), QStringLiteral("Select a cached callsign to delete."));

    // Clear all: asked first; No changes nothing.
    w.LookUp(QStringLiteral("Q9CCC"));
    w.Click("btnClearCache");
    // The list holds exactly one question, which also shows that the single deletes above went
    // through without asking.
    EXPECT_EQ(w.Questions,
              QStringList{QStringLiteral("Are you sure you want to clear all cached callsigns from the local database?")});
    EXPECT_EQ(w.Sqlite3Rows(), QStringList{QStringLiteral("Q9CCC")});
    EXPECT_EQ(w.Form->CurrentRecord().Callsign, QStringLiteral("Q9CCC"));
    EXPECT_EQ(w.Rows(), 1);
    // The same click is repeated with Yes, so the difference in the results comes from the answer
    // alone.
    w.ConfirmAnswer = true;
    w.Click("btnClearCache");
    EXPECT_TRUE(w.Sqlite3Rows().isEmpty());
    EXPECT_EQ(w.Rows(), 0);
    EXPECT_TRUE(w.Form->CurrentRecord().Callsign.isEmpty());
    EXPECT_EQ(w.Text("lblStatusDetail"), QStringLiteral("Local cache database cleared."));
    // With the shown record gone the pill falls back to the cache count, now 0.
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("CACHE READY (0)"));
}

TEST(LookupWindow, CallbookTextShowsAsWrittenAndCannotBendALink)
{
    // A callbook answer whose texts look like markup and whose callsign holds
    // characters that would end a link's path.
    const QString hostile = QStringLiteral("<img src=x> &amp; Co");
    // The answer to a request for W1AW carries a different callsign, W1AW/?X#Y. The slash,
    // question mark and hash each have a meaning in a URL, and the name and address both hold the
    // markup text.
    const QString body = QStringLiteral(
        R"({"status":"VALID","type":"PERSON","name":"<img src=x> &amp; Co",)"
        R"("current":{"callsign":"W1AW/?X#Y","operClass":"EXTRA"},)"
        R"("address":{"line1":"<img src=x> &amp; Co","line2":"NEWINGTON, CT","attn":""},)"
        R"("location":{"latitude":"41.7","longitude":"-72.7","gridsquare":"FN31"},)"
        R"("otherInfo":{"grantDate":"","expiryDate":"","lastActionDate":"","frn":"","ulsUrl":""}})");
    // This route takes the place of the answer the fake would otherwise give for W1AW.
    TLookupWindow w({{QStringLiteral("/callook/W1AW/json"), {}, 200, body}});
    ASSERT_TRUE(w.Fake.IsUp());
    w.Form->OpenWindow(QString(), false);
    w.LookUp(QStringLiteral("W1AW"));
    // Makes sure the odd callsign really reached the record. Without it the link checks below
    // would prove nothing.
    ASSERT_EQ(w.Form->CurrentRecord().Callsign, QStringLiteral("W1AW/?X#Y")) << w.Text("lblStatusDetail").toStdString();

    EXPECT_EQ(w.Text("lblDisplayName"), hostile);
    // By default a QLabel guesses whether its text is rich text, and "<img" could tip it that way.
    // These labels take outside text as it is, so their format has to be fixed to plain.
    for (const char* plain : {"lblDisplayName", "lblDisplayCallsign", "lblClassBadge", "lblStatusBadge"})
        EXPECT_EQ(w.Get<QLabel>(plain)->textFormat(), Qt::PlainText) << plain;
    // This label is rich text, so the value must be escaped before it goes in. Unescaped, the tag
    // would vanish and "&amp;" would turn into "&", and the comparison would fail.
    EXPECT_EQ(w.Shown("lblValAddress1"), QStringLiteral("Address: ") + hostile);

    for (const char* b : {"btnOpenQRZ", "btnOpenCallook"})
        w.Click(b);
    ASSERT_EQ(w.Urls.size(), 2);
    const QUrl qrz(w.Urls[0]);
    EXPECT_EQ(qrz.host(), QStringLiteral("www.qrz.com"));
    // The fully encoded form is needed to see the escapes, since a decoded path would show a plain
    // slash. Here "/" becomes %2F, "?" becomes %3F and "#" becomes %23, so the callsign stays one
    // path segment.
    EXPECT_EQ(qrz.path(QUrl::FullyEncoded), QStringLiteral("/db/W1AW%2F%3FX%23Y"));
    // An unescaped "?" would start a query and an unescaped "#" a fragment, cutting the callsign
    // short.
    EXPECT_FALSE(qrz.hasQuery());
    EXPECT_FALSE(qrz.hasFragment());
    const QUrl callook(w.Urls[1]);
    EXPECT_EQ(callook.host(), QStringLiteral("callook.info"));
    EXPECT_EQ(callook.path(QUrl::FullyEncoded), QStringLiteral("/W1AW%2F%3FX%23Y"));
}

TEST(LookupWindow, DiagnosticsCountTheRowsInTheFile)
{
    TLookupWindow w;
    const QString db = w.Data.DatabasePath();
    // The rows are written past the storage classes, after the window's stores have been built, so
    // the numbers shown must be read from the file and cannot come from what the window did
    // itself.
    Support::Sqlite3Lines(
        db, QStringLiteral("INSERT INTO CallsignCache (Callsign, Name, CachedAt) VALUES "
                           "('Q9AAA','A','2026-01-02T03:04:05.000Z'), ('Q9BBB','B','2026-01-03T04:05:06.000Z');"
                           "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch) VALUES "
                           "('Q9AAA','2026-01-02T03:04:05Z',1), ('Q9BBB','2026-01-02T03:05:05Z',2), "
                           "('Q9CCC','2026-01-02T03:06:05Z',3);"
                           "INSERT INTO BandActivity (SpotKey, Callsign, FrequencyKHz, SpotTimeUTC) VALUES "
                           "('k1','Q9AAA',14074,'2020-01-01T00:00:00Z');"));
    // Returns the count as text, ready for the expected line, or an empty string if the query gave
    // no line.
    const auto count = [&](const char* ATable) {
        return Support::Sqlite3Lines(db, QStringLiteral("SELECT COUNT(*) FROM %1;").arg(QLatin1String(ATable))).value(0);
    };
    w.Form->OpenWindow(QString(), false);
    w.Get<QTabWidget>("tabDetails")->setCurrentIndex(2);
    w.Click("btnRefreshStats");
    // The expected counts are 2, 3 and 1. The spot dates from 2020, so it is in the total but not
    // in the last 15 minutes.
    EXPECT_EQ(w.Shown("lblDiagRecords"),
              QStringLiteral("Database Records: %1 cached callsigns | %2 logged contacts | %3 band spots (0 in last 15m)")
                  .arg(count("CallsignCache"), count("ContactLog"), count("BandActivity")));
    EXPECT_EQ(w.Shown("lblDiagDbPath"), QStringLiteral("Database Location: ") + w.Cache->DatabasePath());
    // The later of the two CachedAt values is shown, without the "T", the milliseconds or the "Z",
    // and with the hour as stored, not shifted to local time.
    EXPECT_EQ(w.Shown("lblDiagLastUpdate"), QStringLiteral("Latest Callsign Cache Write: 2026-01-03 04:05:06"));
    EXPECT_EQ(w.Shown("lblDiagHits"), QStringLiteral("Hits for current record: --"));
    EXPECT_EQ(w.Form->StatusPillState().Text, QStringLiteral("CACHE READY (2)"));

    QString opened;
    w.Form->OnOpenFolder = [&](const QString& AFolder) { opened = AFolder; };
    w.Click("btnOpenCacheFolder");
    // The button hands over the folder and not the path of the database file.
    EXPECT_EQ(opened, w.Data.DataDir());
}

TEST(LookupWindow, StoredWidthAndTabAreAppliedAndSavedOnlyAfterTheRestore)
{
    TLookupWindow w;
    // Both stored values are out of range on purpose, to show that the restore limits them: 900
    // becomes a width of 560 and tab 7 becomes tab 2.
    w.Settings->SaveSetting(QStringLiteral("ui_lookup_left_w"), QStringLiteral("900"));
    w.Settings->SaveSetting(QStringLiteral("ui_details_tab"), QStringLiteral("7"));
    auto* tabs = w.Get<QTabWidget>("tabDetails");
    tabs->setCurrentIndex(1); // before the restore: not stored
    // Saving stays off until the restore has run. Otherwise a tab change while the window is being
    // set up would overwrite the operator's stored choice before it was read.
    EXPECT_EQ(w.Settings->LoadSetting(QStringLiteral("ui_details_tab")), QStringLiteral("7"));
    w.Form->LoadPersistedUiState();
    EXPECT_EQ(tabs->currentIndex(), 2);
    w.Form->OpenWindow(QString(), false);
    // The splitter gets its real sizes when the layout events are handled, so the width is read
    // after them.
    QApplication::processEvents();
    EXPECT_EQ(w.Get<QWidget>("pnlLeft")->width(), 560);

    tabs->setCurrentIndex(0);
    EXPECT_EQ(w.Settings->LoadSetting(QStringLiteral("ui_details_tab")), QStringLiteral("0")) << "stored at once";
    auto* splitter = w.Get<QSplitter>("splitterLeft");
    QList<int> sizes = splitter->sizes();
    // A drag of the handle.
    QTest::mousePress(splitter->handle(1), Qt::LeftButton, {}, QPoint(4, 40));
    // Positions are relative to handle 1, the one between the first two panes. Moving from x = 4
    // to x = -196 drags it 200 pixels to the left, and the check below asks only for a narrower
    // pane, not an exact width.
    QTest::mouseMove(splitter->handle(1), QPoint(4 - 200, 40));
    QTest::mouseRelease(splitter->handle(1), Qt::LeftButton, {}, QPoint(4 - 200, 40));
    sizes = splitter->sizes();
    EXPECT_LT(sizes[0], 560);
    // The width is stored by the drag itself, without closing the window.
    EXPECT_EQ(w.Settings->LoadSetting(QStringLiteral("ui_lookup_left_w")), QString::number(sizes[0]));

    QList<std::pair<QString, QString>> batch;
    w.Form->AppendPersistedUiSettings(batch);
    // The order is part of the check: the tab comes first and the width second. The next test
    // reads the width by its position.
    EXPECT_EQ(batch, (QList<std::pair<QString, QString>>{{"ui_details_tab", "0"},
                                                          {"ui_lookup_left_w", QString::number(sizes[0])}}));
}

TEST(LookupWindow, DefaultWidthStaysAndAWindowNeverShownStoresIt)
{
    TLookupWindow w;
    // This window is never shown, so its panel has no laid-out width. The batch must hand back the
    // loaded 333, or saving would replace the operator's width with a meaningless one.
    w.Settings->SaveSetting(QStringLiteral("ui_lookup_left_w"), QStringLiteral("333"));
    w.Form->LoadPersistedUiState();
    QList<std::pair<QString, QString>> batch;
    w.Form->AppendPersistedUiSettings(batch);
    EXPECT_EQ(batch.value(1).second, QStringLiteral("333")) << "not the hidden panel's size";

    // A second window with a scratch directory of its own, so no stored width is found and the
    // design width must apply.
    TLookupWindow fresh;
    fresh.Form->LoadPersistedUiState();
    fresh.Form->OpenWindow(QString(), false);
    QApplication::processEvents();
    EXPECT_EQ(fresh.Get<QWidget>("pnlLeft")->width(), Model::CallsignLookupWindow::KLeftDesignWidth);
}

TEST(LookupWindow, KeysInsideTheWindow)
{
    TLookupWindow w;
    w.Form->OpenWindow(QString(), false);
    // Focus and key handling depend on the active window, so the form is made active before any
    // setFocus call.
    QApplication::setActiveWindow(w.Form.get());
    auto* filter = w.Get<QLineEdit>("edtCacheFilter");
    auto* search = w.Get<QLineEdit>("edtCallsign");

    filter->setFocus();
    QTest::keyClicks(filter, QStringLiteral("q9"));
    // Esc in the filter has two stages: with text it clears the text, and when the filter is empty
    // it hides the window, as the end of this test shows.
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_TRUE(w.Form->isVisible()) << "the first Esc only empties the filter";

    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(w.Form->isVisible()) << "Esc in the search box keeps the window";

    // A Ctrl+Shift combination the window does not use itself is passed on, even while the focus
    // is in a text box.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.Forwarded, QList<int>{Qt::Key_A});
    int help = 0;
    // Counts only calls that name the form as the sender, so a call with another sender leaves the
    // count at 0.
    w.Form->OnRequestHelp = [&](QObject* ASender) { help += ASender == w.Form.get(); };
    QTest::keyClick(search, Qt::Key_F1);
    EXPECT_EQ(help, 1);

    // The window handles this combination itself by hiding. The count of forwarded keys stays at
    // 1, so the key is not acted on twice.
    QTest::keyClick(search, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.Form->isVisible());
    EXPECT_EQ(w.Forwarded.size(), 1) << "Ctrl+Shift+L is the window's own";

    // The window is hidden at this point, so the toggle must show it again for the last Esc check.
    w.Form->ToggleWindow();
    EXPECT_TRUE(w.Form->isVisible());
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_FALSE(w.Form->isVisible()) << "Esc in the empty filter hides the window";
}
