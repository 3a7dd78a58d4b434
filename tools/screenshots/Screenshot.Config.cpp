/*
 * Writes a sample station into the configuration storage, opens the configuration window on it and
 * saves one picture for each of five pages. PutSampleStation has to come first, since the form
 * reads its pages from the storage. The profile and defaults pages go straight through SavePage;
 * the other three have their own function that selects a page, brings it into the wanted state and
 * then calls SavePage with -1 so that this state is kept. The stored rows outlast one call, so a
 * run for the second theme finds them again.
 */
#include "Screenshot.Config.h"

#include "Screenshot.Gallery.h"

#include "Model.ConfigWindow.h"
#include "Storage.Config.h"
#include "View.Config.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <cstdio>
#include <exception>

namespace Screenshot {

namespace {

// The station a person would have entered: every field of both profile pages set.
void PutSampleStation(Storage::TConfigStorage& AStore)
{
    // Starts from the stored profile, so fields not set below keep the values they had.
    Model::Config::TOperatorProfile p = AStore.LoadProfile();
    p.PrimaryCallsign = QStringLiteral("Q9XYZ");
    p.FullName = QStringLiteral("Ada Quill");
    p.Handle = QStringLiteral("Ada");
    p.LicenseClass = QStringLiteral("Extra");
    p.LicenseCountry = QStringLiteral("United States");
    p.DmrRadioId = QStringLiteral("3112345");
    p.CQZone = QStringLiteral("5");
    p.ITUZone = QStringLiteral("8");
    p.Email = QStringLiteral("ada@example.org");
    p.QslRouting = QStringLiteral("LoTW + eQSL + WRL");
    p.ClubMemberInfo = QStringLiteral("ARRL, SKCC #12345");
    p.Website = QStringLiteral("https://example.org/q9xyz");
    p.DefaultBand = QStringLiteral("40m");
    p.DefaultMode = QStringLiteral("CW");
    p.DefaultPowerWatts = QStringLiteral("100");
    p.DefaultRig = QStringLiteral("Icom IC-7300");
    p.DefaultAntenna = QStringLiteral("Hexbeam @ 12m + 80/40m Fan Dipole");
    p.SpotMaxAgeMinutes = 15;
    p.SdrFollowsRigConnection = true;
    AStore.SaveProfile(p); // also makes the active "Primary" callsign Q9XYZ
    // The locations stand as the mark for everything further down: once one exists, the callsigns,
    // the locations and the service are taken as saved. Without this return, the second theme
    // would save the callsigns and locations again. The profile above is written on each call.
    if (!AStore.GetLocations().isEmpty())
        return; // the rows are in place from the first theme's pictures

    using Model::Config::TStationCallsign;
    // The elements of a braced list are const, so each is copied into a record that can be changed
    // before it goes to SaveCallsign. With the primary callsign from the profile these two make
    // three rows, the number SaveCallsignsPage counts on.
    for (TStationCallsign cs :
         {TStationCallsign{0, "Q9XYZ/P", "Portable (/P)", "", "Extra", "10", false, "POTA and SOTA activations", {}},
          TStationCallsign{
              0, "Q9CLB", "Club Station", "Q9XYZ", "Extra", "400", false, "Quillhaven radio club, Thursday nets", {}}})
        AStore.SaveCallsign(cs);

    Model::Config::TTransmitLocation home;
    home.Name = QStringLiteral("Home QTH (Q9XYZ)");
    home.LocationType = QStringLiteral("Home QTH");
    home.GridSquare = QStringLiteral("FN31pr");
    home.Latitude = 41.7147;
    home.Longitude = -72.7272;
    home.ElevationMeters = 50;
    home.City = QStringLiteral("Newington");
    home.StateProvince = QStringLiteral("CT");
    home.Country = QStringLiteral("United States");
    home.CQZone = QStringLiteral("5");
    home.ITUZone = QStringLiteral("8");
    home.RigOverride = QStringLiteral("Icom IC-7300");
    home.AntennaOverride = QStringLiteral("Hexbeam");
    // Set for the home location alone; the park below keeps the default.
    home.IsActive = true;
    AStore.SaveLocation(home);
    Model::Config::TTransmitLocation park;
    park.Name = QStringLiteral("Quill Lake State Park");
    park.LocationType = QStringLiteral("POTA");
    park.GridSquare = QStringLiteral("FN32ab");
    park.Latitude = 42.0417;
    park.Longitude = -73.9583;
    park.City = QStringLiteral("Quill Lake");
    park.StateProvince = QStringLiteral("NY");
    park.Country = QStringLiteral("United States");
    park.ActivitySig = QStringLiteral("POTA");
    park.ActivityRef = QStringLiteral("US-0123");
    park.RigOverride = QStringLiteral("Icom IC-705");
    park.AntennaOverride = QStringLiteral("40-10m EFHW");
    AStore.SaveLocation(park);

    Model::Config::TExternalServiceConfig hamqth;
    // Reads the stored entry first, so that settings not touched here survive the save. The key is
    // in capitals, unlike the "HamQTH" that SaveServicesPage looks for in the list's text.
    AStore.GetService(QStringLiteral("HAMQTH"), hamqth);
    hamqth.Enabled = true;
    hamqth.AutoSync = true;
    hamqth.Username = QStringLiteral("Q9XYZ");
    hamqth.PasswordOrSecret = QStringLiteral("sample-secret");
    hamqth.LastTestStatus = QStringLiteral("Saved");
    AStore.SaveService(hamqth);
}

// One page as the operator sees it after opening the window there (APage -1: as
// the caller left it); AClickAfterOpen names a button to press first (a save, to
// show the status line's colours).
bool SavePage(TConfigForm& AForm, int APage, const char* AName, const QString& AFolder, bool AIsDark,
              const char* AClickAfterOpen = nullptr)
{
    // With -1 neither the reload nor the page change runs, because the caller has already selected
    // a row or typed text that a reload could undo.
    if (APage >= 0) {
        AForm.ReloadAllFromStorage();
        AForm.findChild<QTabWidget*>(QStringLiteral("tabConfigPages"))->setCurrentIndex(APage);
    }
    // Pressed after the page is open and before events are handled, so the picture shows the
    // result of the click.
    if (AClickAfterOpen)
        AForm.findChild<QPushButton*>(QString::fromLatin1(AClickAfterOpen))->click();
    QApplication::processEvents();
    // Gives for example "config-defaults-dark.png".
    return SaveWithPopups(
        AForm, AFolder,
        QStringLiteral("config-%1-%2.png")
            .arg(QString::fromLatin1(AName), AIsDark ? QStringLiteral("dark") : QStringLiteral("light")));
}

// The callsign page with its three sample rows and the portable call in the editor.
bool SaveCallsignsPage(TConfigForm& AForm, const QString& AFolder, bool AIsDark)
{
    AForm.ReloadAllFromStorage();
    AForm.findChild<QTabWidget*>(QStringLiteral("tabConfigPages"))->setCurrentIndex(Model::ConfigWindow::cpCallsigns);
    QApplication::processEvents();
    auto* grid = AForm.findChild<QTableView*>(QStringLiteral("gridCfgCallsigns"));
    // Counted from zero, so this is the third row. Which callsign stands there depends on the
    // grid's order; adding or renaming sample callsigns can put another one in the editor.
    const QModelIndex row = grid->model()->index(2, 0);
    grid->setCurrentIndex(row);
    // Setting the current index does not send clicked, so the signal is sent by hand to run what a
    // real click on the row would run.
    emit grid->clicked(row);
    return SavePage(AForm, -1, "callsigns", AFolder, AIsDark);
}

// The location page after "Sync Grid / Coords" on a new entry typed with a locator.
bool SaveLocationsPage(TConfigForm& AForm, const QString& AFolder, bool AIsDark)
{
    AForm.ReloadAllFromStorage();
    AForm.findChild<QTabWidget*>(QStringLiteral("tabConfigPages"))->setCurrentIndex(Model::ConfigWindow::cpLocations);
    // Name and locator must be in their fields before the button is pressed, as the coordinates
    // are worked out from the locator. FN44ig has its south-west corner at 44.25 north and 71.3333
    // west. No save button is pressed here.
    AForm.findChild<QLineEdit*>(QStringLiteral("edtLocName"))->setText(QStringLiteral("Cabin"));
    AForm.findChild<QLineEdit*>(QStringLiteral("edtLocGrid"))->setText(QStringLiteral("FN44ig"));
    AForm.findChild<QPushButton*>(QStringLiteral("btnLocSyncCoords"))->click();
    return SavePage(AForm, -1, "locations", AFolder, AIsDark);
}

// The services page showing an enabled callbook with its (masked) password.
bool SaveServicesPage(TConfigForm& AForm, const QString& AFolder, bool AIsDark)
{
    AForm.ReloadAllFromStorage();
    auto* list = AForm.findChild<QListWidget*>(QStringLiteral("lbCfgServices"));
    // Searches by text, so the position of the service in the list does not matter. The comparison
    // minds upper and lower case; with no match the selection stays as it was, and with several
    // the last one wins.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(QStringLiteral("HamQTH")))
            list->setCurrentRow(i);
    AForm.findChild<QTabWidget*>(QStringLiteral("tabConfigPages"))->setCurrentIndex(Model::ConfigWindow::cpServices);
    return SavePage(AForm, -1, "services", AFolder, AIsDark);
}

} // namespace

bool SaveConfigPages(const QString& AFolder, bool AIsDark)
{
    try {
        // Declared before the form, which is given a pointer to it, so the form is destroyed
        // first.
        Storage::TConfigStorage store;
        PutSampleStation(store);
        TConfigForm form;
        form.AttachDependencies(&store);
        form.ApplyTheme(AIsDark);
        form.resize(1080, 720);
        form.show();
        bool ok = SavePage(form, Model::ConfigWindow::cpProfile, "profile", AFolder, AIsDark);
        // Presses the page's save button, which stores the defaults just loaded and brings up the
        // coloured status line.
        ok &= SavePage(form, Model::ConfigWindow::cpDefaults, "defaults", AFolder, AIsDark, "btnDefSave");
        ok &= SaveCallsignsPage(form, AFolder, AIsDark);
        ok &= SaveLocationsPage(form, AFolder, AIsDark);
        ok &= SaveServicesPage(form, AFolder, AIsDark);
        form.hide();
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: configuration window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot
