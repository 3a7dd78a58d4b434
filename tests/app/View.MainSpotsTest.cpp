// Spots end to end: feeds served on 127.0.0.1 -> the SQLite file -> the band-
// activity controller -> the rig tab's grid, and the main window's spot routing.
#include "Model.ActivityGrid.h"
#include "Model.Theme.h"
#include "Service.BandActivityClient.h"
#include "Service.ConfigSeams.h"
#include "Storage.BandActivity.h"
#include "Support.AppDataDir.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "View.BandActivity.h"
#include "View.CallsignLookup.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

// Puts the current UTC time in ISO form in place of %1, so a served spot is as recent as the test
// run. The time is taken when the route is set up, not when the request comes in.
QByteArray At(const char* ATemplate)
{
    return QString::fromLatin1(ATemplate).arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)).toUtf8();
}

// Stands in for the lookup service of the lookup window: records the callsigns
// it was asked for and answers none.
struct TRecordingLookups : Service::ConfigSeams::IFCCLookupService
{
    QStringList Calls;
    // Calls back neither with a result nor with a message, so a lookup stays unanswered and the
    // list holds just what was asked, in the order of asking.
    void LookupAsync(const QString& ACallsign, bool, QObject*, TSuccess, TMessage, TMessage) override
    {
        Calls.append(ACallsign);
    }
};

// The member order matters: Form is declared last and so destroyed first, while the server it
// fetches from and the data folder still exist.
struct TSpotShell
{
    Support::TAppDataDir DataDir;
    Support::THttpServer Server;
    std::unique_ptr<TMainForm> Form;

    // Routes and settings have to be in place before the form is made, because its start-up
    // refresh fetches the feeds. Each of the four answers holds one spot with a callsign of its
    // own, so a spot in the store or the grid can be traced to its feed.
    TSpotShell()
    {
        // 14.010 MHz CW is outside General privileges.
        Server.SetRoute("/spot/activator",
                        Support::Answer(200, At(R"([{"spotId":1,"activator":"Q9CW","frequency":14010,"mode":"CW",
                            "spotTime":"%1"}])"), "application/json"));
        // The SOTA feed gives its frequency as text in MHz, "14.062", where the other three give a
        // number in kHz, such as 14010.
        Server.SetRoute("/api/spots/50/all/all",
                        Support::Answer(200, At(R"([{"id":2,"activatorCallsign":"Q9SO","frequency":"14.062",
                            "mode":"CW","timeStamp":"%1"}])"), "application/json"));
        Server.SetRoute("/api/v1/spots?limit=80",
                        Support::Answer(200, At(R"([{"id":"3","dx_call":"Q9DX","frequency":14074,"info":"FT8",
                            "time":"%1"}])"), "application/json"));
        // The second DX cluster request has the same path as the one before and differs only in
        // its query, so the route needs the whole query string.
        Server.SetRoute("/api/v1/spots?include=50MHz,144MHz,432MHz&limit=40",
                        Support::Answer(200, At(R"([{"id":"4","dx_call":"Q9VH","frequency":144174,"info":"FT8",
                            "time":"%1"}])"), "application/json"));
        {
            // All three feed addresses lead to the one server, where the paths keep the feeds
            // apart. The block ends this storage before the form is built.
            Storage::TBandActivityStorage settings{QString()};
            settings.SaveSettingsBatch({
                {QString::fromLatin1(Service::BandActivity::KPotaUrlSettingKey), Server.BaseUrl()},
                {QString::fromLatin1(Service::BandActivity::KSotaUrlSettingKey), Server.BaseUrl()},
                {QString::fromLatin1(Service::BandActivity::KDxClusterUrlSettingKey), Server.BaseUrl()},
            });
        }
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-testclass"), QStringLiteral("General")};
        Form = std::make_unique<TMainForm>(std::move(options));
    }

    QTableView* Grid() const { return Form->Rig().RigControl()->Controls().GridActivity; }
    // Searches the model the grid itself shows, so the result is a row of the view and holds only
    // until the grid is sorted or filled anew. Returns the first match, or -1 if the callsign is
    // not shown.
    int ViewRowOf(const QString& ACall) const
    {
        const int col = Model::ActivityGrid::FindActivityColumn(QStringLiteral("callsign"));
        for (int r = 0; r < Grid()->model()->rowCount(); ++r)
            if (Grid()->model()->index(r, col).data().toString() == ACall)
                return r;
        return -1;
    }
};

TEST(MainSpots, FeedsReachTheStoreTheControllerAndTheRigTabGrid)
{
    TSpotShell shell;
    TMainForm& form = *shell.Form;
    ASSERT_NE(form.Bands().BandActivity(), nullptr);
    EXPECT_EQ(form.SettingsStorage(), form.Bands().BandActivity()->Storage()) << "one settings store, the controller's";
    // The start-up refresh (the last creation stage) fills the rig tab.
    ASSERT_TRUE(
        Support::PumpUntil([&] { return form.Rig().RigControl()->Activity().FilteredBandSpots().size() == 4; }));
    // DX Cluster counts 2 because its two requests brought one spot each; 1 + 1 + 2 + 0 gives the
    // four spots waited for above.
    EXPECT_EQ(form.Bands().BandActivity()->Refresh().LastRefreshSummary(),
              QStringLiteral("POTA: 1 | SOTA: 1 | DX Cluster: 2 | FreeDV: 0"));
    // Read from the database file and not through the form's storage object, so the spots must
    // have been committed while the form is still open.
    EXPECT_EQ(Support::Sqlite3Lines(shell.DataDir.DatabasePath(),
                                    QStringLiteral("SELECT Source || ' ' || Callsign FROM BandActivity ORDER BY Callsign")),
              (QStringList{"POTA Q9CW", "DX Cluster Q9DX", "SOTA Q9SO", "DX Cluster Q9VH"}));

    form.show();
    QTableView* grid = shell.Grid();
    // A fixed size and one round of events settle the layout before the picture is taken; the cell
    // positions used below must match that picture.
    grid->resize(1200, 300);
    QCoreApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    const int spotterCol = Model::ActivityGrid::FindActivityColumn(QStringLiteral("spotter"));
    // Takes one pixel, 2 px in from the left edge of the spotter cell and halfway down. The served
    // spots name no spotter, so no text should cover the fill there. visualRect and the picture
    // both use viewport coordinates.
    const auto rowFill = [&](const char* ACall) {
        const QRect cell = grid->visualRect(grid->model()->index(shell.ViewRowOf(QString::fromLatin1(ACall)), spotterCol));
        return shot.pixelColor(cell.left() + 2, cell.center().y()).rgba();
    };
    const int red = shell.ViewRowOf(QStringLiteral("Q9CW"));
    ASSERT_GE(red, 0);
    // The alert colour depends on whether the row is odd or even, so the row found above goes in:
    // row 0 passes false, row 1 passes true.
    const auto alert = Model::Theme::GetAlertRowColors(form.IsDark(), false, red % 2 == 1);
    EXPECT_EQ(rowFill("Q9CW"), alert.Row.Fill) << "outside General privileges";
    EXPECT_NE(rowFill("Q9SO"), alert.Row.Fill);
    EXPECT_NE(rowFill("Q9DX"), alert.Row.Fill);

    // The rig tab's refresh button starts the next refresh; a second click while
    // it runs starts none.
    const auto before = shell.Server.Requests().size();
    auto* refresh = form.Rig().RigControl()->Controls().BtnActivityRefresh;
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    refresh->click();
    EXPECT_TRUE(form.Bands().BandActivity()->Refresh().IsBusy());
    ASSERT_TRUE(Support::PumpUntil([&] { return !form.Bands().BandActivity()->Refresh().IsBusy(); }));
    // One refresh makes four requests: one for POTA, one for SOTA and two for the DX cluster. Had
    // the second click started another, the count would go beyond that.
    EXPECT_EQ(shell.Server.Requests().size(), before + 4);
}

TEST(MainSpots, TheControllerTicksWithTheWindowsTimerAndLookupsAreCutToTheBaseCall)
{
    TSpotShell shell;
    TMainForm& form = *shell.Form;
    auto* timer = form.findChild<QTimer*>(QStringLiteral("tmrBandActivity"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // The start-up refresh has to be over before the countdown is read as the value to compare
    // with.
    ASSERT_TRUE(Support::PumpUntil([&] { return !form.Bands().BandActivity()->Refresh().IsBusy(); }));
    const int seconds = form.Bands().BandActivity()->Refresh().SecondsUntilRefresh();
    // Firing every millisecond spares the test the timer's normal interval; the countdown has to
    // fall through these ticks.
    timer->setInterval(1);
    EXPECT_TRUE(Support::PumpUntil([&] { return form.Bands().BandActivity()->Refresh().SecondsUntilRefresh() < seconds; }));

    // Each request that opens the lookup window: the callsign it shows, and
    // " auto" when it looked that callsign up at once.
    View::CallsignLookup::TCallsignLookupForm* window = form.Lookup().CallsignLookupForm();
    ASSERT_NE(window, nullptr);
    TRecordingLookups lookups;
    // From here on the window asks the recorder, so a lookup shows up in Calls.
    window->AttachDependencies(form.Lookup().CallsignCache(), &lookups, form.SettingsStorage(), nullptr);
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("edtCallsign"));
    ASSERT_NE(edit, nullptr);
    QStringList opened;
    // Hides the window and empties the record first, so each request is judged on its own. Nothing
    // is appended if the window stays hidden, and " auto" is added only for exactly one lookup of
    // the very text in the edit field.
    const auto request = [&](const QString& ASpotCall) {
        window->hide();
        lookups.Calls.clear();
        form.Bands().BandActivity()->OnLookupCallsign(ASpotCall);
        if (window->isVisible())
            opened.append(edit->text() +
                          (lookups.Calls == QStringList{edit->text()} ? QStringLiteral(" auto") : QString()));
    };
    request(QStringLiteral(" q9abc/p "));
    request(QStringLiteral("/P"));
    request(QStringLiteral("  "));
    // Three requests give two entries. " q9abc/p " is trimmed, put in capitals and cut to Q9ABC;
    // "/P" has nothing in front of the slash and is kept whole; blanks alone do not open the
    // window.
    EXPECT_EQ(opened, (QStringList{"Q9ABC auto", "/P auto"}));
}

} // namespace
