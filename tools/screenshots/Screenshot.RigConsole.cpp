/*
 * Takes two pictures from prepared data: the deck cut out of a real main window, and a telemetry
 * window on its own. The solar report and the feed addresses go through the settings storage, and
 * must be there before the main window is built, because its services start from them. The spots
 * are pushed into the running window instead, and the telemetry window gets its snapshot directly.
 * Each stage has its own scope, so its objects are gone before the next one begins.
 */
#include "Screenshot.RigConsole.h"

#include "Screenshot.Gallery.h"

#include "Model.BandActivity.h"
#include "Model.SolarWeather.h"
#include "Service.BandActivityClient.h"
#include "Service.SolarWeather.h"
#include "Storage.BandActivity.h"
#include "View.Main.h"
#include "View.RigControl.h"
#include "View.RigTelemetry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTableView>

#include <thread>

namespace Screenshot {

namespace {

using Model::BandActivity::TBandSpot;
using Model::RigControl::TRigSnapshot;

// Differs from a plain sample report in that it is stored and read back, so it needs a fetch time
// as well as its texts.
Model::SolarWeather::TSolarWeatherReport CachedReport()
{
    Model::SolarWeather::TSolarWeatherReport r = Model::SolarWeather::CreateDefaultReport();
    r.IsValid = true;
    r.SolarFlux = QStringLiteral("138");
    r.SunspotNumber = QStringLiteral("97");
    r.AIndex = QStringLiteral("12");
    r.KIndex = QStringLiteral("4");
    r.XRay = QStringLiteral("M1.1");
    r.GeomagField = QStringLiteral("ACTIVE");
    r.SignalNoise = QStringLiteral("S3-S4");
    r.AuroraStatus = QStringLiteral("Band Closed");
    r.Es6mStatus = QStringLiteral("Band Closed");
    r.UpdatedText = QStringLiteral("15 Dec 2026 1000 GMT");
    r.SourceName = QStringLiteral("HamQSL");
    // The fetch time is the moment of the run, so the report is new whenever the program runs.
    // UpdatedText is fixed and does not follow it.
    r.FetchedAtUTC = Model::BandActivity::NowUtc();
    const char* rows[4][3] = {{"80m-40m", "Good", "Good"}, {"30m-20m", "Good", "Fair"},
                              {"17m-15m", "Fair", "Poor"}, {"12m-10m", "Poor", "Poor"}};
    for (int i = 0; i < 4; ++i)
        r.HfBands[std::size_t(i)] = {QString::fromLatin1(rows[i][0]), QString::fromLatin1(rows[i][1]),
                                     QString::fromLatin1(rows[i][2])};
    return r;
}

// Builds one spot whose time is counted back from now, so its age is the same in each run: 35
// means a spot from 35 seconds ago. The texts are read as Latin-1, so other characters cannot be
// passed. An empty reference is allowed, as the DXC samples show.
TBandSpot Spot(const char* ASource, const char* ACall, double AKHz, const char* AMode, int ASecondsAgo,
               const char* AReference, const char* AComment)
{
    TBandSpot s;
    s.Source = QString::fromLatin1(ASource);
    s.Callsign = QString::fromLatin1(ACall);
    s.Spotter = QStringLiteral("W1AW");
    s.FrequencyKHz = AKHz;
    s.Mode = QString::fromLatin1(AMode);
    s.Reference = QString::fromLatin1(AReference);
    s.Comments = QString::fromLatin1(AComment);
    s.SpotTimeUTC = Model::BandActivity::NowUtc().addSecs(-ASecondsAgo);
    // Has to stay after the last assignment, so that it works on the complete spot.
    s.FinalizeDerivedFields();
    return s;
}

// Listed newest first, from 35 to 880 seconds old, so all are under 15 minutes when the picture is
// taken. Frequencies are in kHz: 146520 is 146.52 MHz.
QList<TBandSpot> SampleSpots()
{
    return {
        Spot("POTA", "K4SWL", 14062, "CW", 35, "US-2731", "QRP CW 22 WPM"),
        Spot("SOTA", "W7ABC", 7032, "CW", 190, "W7A/MN-012", "599 18 WPM"),
        Spot("DXC", "JA1XYZ", 21074, "FT8", 260, "", "-12 dB FT8 loud"),
        Spot("POTA", "N0DEF", 14286, "SSB", 410, "US-4410", "59 park activation"),
        Spot("DXC", "VK2GHI", 14020, "CW", 505, "", "+05 dB up 1"),
        Spot("POTA", "KD9JKL", 7176, "SSB", 620, "US-1104", "tnx fer call"),
        Spot("DXC", "G4MNO", 28074, "FT8", 700, "", "-18 dB"),
        Spot("SOTA", "HB9PQR", 10118, "CW", 760, "HB/BE-151", "20 WPM summit"),
        Spot("DXC", "EA8STU", 21210, "SSB", 830, "", "CQ contest"),
        Spot("POTA", "WB2VWX", 146520, "FM", 880, "US-0011", "simplex"),
    };
}

// The frequency appears twice and must agree: FreqAHz is 14062000 Hz, and the last reply carries
// the same digits after FA, padded to eleven.
TRigSnapshot ConnectedSnapshot()
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.RigModel = QStringLiteral("TS-590SG");
    s.EndpointSummary = QStringLiteral("/dev/ttyUSB0 @ 38400");
    s.PollLatencyMs = 42;
    s.FreqAHz = 14062000;
    // Receive and transmit both follow FreqAHz, so the rig is shown without a split.
    s.RxFreqHz = s.TxFreqHz = s.FreqAHz;
    s.ModeA = QStringLiteral("CW");
    s.SignalDbOverS9 = 4;
    s.SwrRatio = 1.3;
    s.HasPowerSetpoint = true;
    s.RfPowerSetWatts = 50;
    s.LastCustomReply = QStringLiteral("FA00014062000;");
    s.RigStatusStr = QStringLiteral("Corrix Ready (161 Radio Models Loaded)");
    return s;
}

} // namespace

bool SaveRigConsole(const QString& AFolder, bool AIsDark)
{
    const QString theme = AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
    {
        // The cached report the solar service starts from; the feed is a closed
        // local port, so the picture never waits for (or shows) the real one.
        Storage::TBandActivityStorage settings{QString()};
        // The keys come from the services' own constants and the report from ToCacheJson, so a
        // changed key or cache format carries over to here. The storage goes out of scope before
        // the main window is made.
        settings.SaveSettingsBatch({
            {QString::fromLatin1(Service::SolarWeather::KCacheSettingKey),
             Model::SolarWeather::ToCacheJson(CachedReport())},
            {QString::fromLatin1(Service::SolarWeather::KHamQslUrlSettingKey), QStringLiteral("http://127.0.0.1:9")},
            {QString::fromLatin1(Service::SolarWeather::KNoaaUrlSettingKey), QStringLiteral("http://127.0.0.1:9")},
            // The spot feeds too, so the start-up refresh cannot replace the sample spots.
            {QString::fromLatin1(Service::BandActivity::KPotaUrlSettingKey), QStringLiteral("http://127.0.0.1:9")},
            {QString::fromLatin1(Service::BandActivity::KSotaUrlSettingKey), QStringLiteral("http://127.0.0.1:9")},
            {QString::fromLatin1(Service::BandActivity::KDxClusterUrlSettingKey), QStringLiteral("http://127.0.0.1:9")},
        });
    }
    bool ok = true;
    {
        TMainFormOptions options;
        // The theme name becomes a switch, -dark or -light. The class is a separate entry after
        // -testclass, so those two must stay next to each other.
        options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-") + theme, QStringLiteral("-testclass"),
                             QStringLiteral("General")};
        // The options are moved into the form and must not be read after this.
        TMainForm form(std::move(options));
        // Tall enough for a bottom deck with room for the grid's rows.
        form.resize(1600, 1080);
        form.show();
        if (auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabMainTools")))
            tabs->setCurrentIndex(0);
        auto* rig = form.Rig().RigControl();
        if (rig) {
            // The spots go in before the selection, since an empty grid has no row to select.
            // Index 1 is the second row, and the Rows flag extends the selection over all its
            // columns.
            rig->Activity().UpdateFilteredBandSpots(SampleSpots());
            if (auto* grid = form.Layout().LayoutControl<QTableView>("gridRigActivity"))
                grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 0), QItemSelectionModel::ClearAndSelect |
                                                                                       QItemSelectionModel::Rows);
        }
        // The failed refresh of the closed port comes back; the cached report stays.
        Pump(400);
        // Only the deck is grabbed, so the picture's size follows from the layout of the window at
        // 1600x1080.
        if (QWidget* deck = form.Layout().FindLayoutControl("lytRigBottomDeck"))
            ok &= SaveImage(deck->grab().toImage(), AFolder, QStringLiteral("rigdeck-%1.png").arg(theme));
        form.close();
    }
    {
        // This window needs neither the main form nor a rig. The theme is applied before it opens,
        // and the short pump lets it lay out and paint.
        View::RigTelemetry::TRigTelemetryForm telemetry;
        telemetry.ApplyTheme(AIsDark);
        telemetry.OpenWindow(ConnectedSnapshot());
        Pump(50);
        // With &= the result stays false once a picture has failed, while this one is still
        // attempted.
        ok &= SaveImage(telemetry.grab().toImage(), AFolder, QStringLiteral("telemetry-%1.png").arg(theme));
        telemetry.hide();
    }
    return ok;
}

} // namespace Screenshot
