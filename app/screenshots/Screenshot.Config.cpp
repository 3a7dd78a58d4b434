/*
 * Writes one invented station into a configuration store, builds the configuration window on that
 * store and saves two of its pages as pictures in one theme. The station is stored before the
 * window is attached, and each page is reloaded from the store before its tab is chosen, so what
 * is pictured has been through storage. The store and the window live for one call. A standard
 * exception on the way becomes a line on stderr and a false result.
 */
#include "Screenshot.Config.h"

#include "Screenshot.Gallery.h"

#include "Model.ConfigWindow.h"
#include "Storage.Config.h"
#include "View.Config.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <exception>

namespace Screenshot {

namespace {

// The station a person would have entered: every field of both profile pages set.
void PutSampleStation(Storage::TConfigStorage& AStore)
{
    // Starts from the stored profile, so a field not set below keeps the value it was loaded with.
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
    AStore.SaveProfile(p);
}

// One page as the operator sees it after opening the window there; AClickAfterOpen
// names a button to press first (a save, to show the status line's colours).
bool SavePage(TConfigForm& AForm, int APage, const char* AName, const QString& AFolder, bool AIsDark,
              const char* AClickAfterOpen = nullptr)
{
    // The reload and the tab change come before the optional click, so the button acts on the page
    // that is pictured.
    AForm.ReloadAllFromStorage();
    AForm.findChild<QTabWidget*>(QStringLiteral("tabConfigPages"))->setCurrentIndex(APage);
    if (AClickAfterOpen)
        AForm.findChild<QPushButton*>(QString::fromLatin1(AClickAfterOpen))->click();
    // Runs the events still queued, so the window has reacted to the tab change and the click
    // before it is saved.
    QApplication::processEvents();
    return SaveWithPopups(
        AForm, AFolder,
        QStringLiteral("config-%1-%2.png")
            .arg(QString::fromLatin1(AName), AIsDark ? QStringLiteral("dark") : QStringLiteral("light")));
}

} // namespace

bool SaveConfigPages(const QString& AFolder, bool AIsDark)
{
    try {
        // Declared before the form, which is given its address, so it is destroyed after the form.
        Storage::TConfigStorage store;
        PutSampleStation(store);
        TConfigForm form;
        form.AttachDependencies(&store);
        form.ApplyTheme(AIsDark);
        form.resize(1080, 720);
        form.show();
        bool ok = SavePage(form, Model::ConfigWindow::cpProfile, "profile", AFolder, AIsDark);
        // The &= does not short-circuit: this page is saved even when the first one failed, and
        // one failure makes the result false.
        ok &= SavePage(form, Model::ConfigWindow::cpDefaults, "defaults", AFolder, AIsDark, "btnDefSave");
        form.hide();
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: configuration window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot
