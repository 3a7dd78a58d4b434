#pragma once
// TMainBandActivityPart: the main window's band activity and self-spotting. It
// owns the band-activity window with the controller it makes (which opens the
// program's settings store and counts down on the window's one-second timer) and
// the self-spot window (hidden, opened only for a connected rig with the quick
// entry's reference as hint); it creates, wires and frees them, fills their
// tool-window and snapshot rows, routes the filtered spots to the rig tab's
// activity grid and the window's status pill, starts the first spot refresh, and
// puts a posted self-spot into the band activity and on the VFO display. Its
// neighbours reach it through TLinks given at construction. Main thread only.
#include "View.Main.Neighbours.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TMainRouting;
class TToolWindowHost;
namespace Model::BandActivity {
struct TBandSpot;
}
namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
} // namespace Storage
namespace Service::SelfSpot {
struct TSelfSpotOutcome;
}
namespace View::BandActivity {
class TBandActivityController;
class TBandActivityForm;
} // namespace View::BandActivity
namespace View::SelfSpot {
class TSelfSpotForm;
}
namespace Service::FreeDV {
class TFreeDVReporterSpotSource;
}

class TMainBandActivityPart
{
public:
    // What the part asks of its neighbours; each may return null.
    struct TLinks
    {
        TMainNeighbours Neighbours;
        // The command line without the program name (the controller's options).
        QStringList Arguments;
        std::function<void(const QString& AText, bool AIsError)> ShowMessage;
        // The main window's shortcuts, for a key the band-activity window passes
        // on; true when one consumed it.
        std::function<bool(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)> KeyDown;
        // A spot's callsign to look up (the controller's OnLookupCallsign).
        std::function<void(const QString& ACallsign)> LookupCallsign;
        // The quick entry's reference as typed (the self-spot window's hint);
        // empty without the field.
        std::function<QString()> QuickEntryReference;
    };

    // AWindow: the windows' parent (the main window); ARouting: the live-work
    // gate and the snapshot rows.
    TMainBandActivityPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks);
    ~TMainBandActivityPart();
    TMainBandActivityPart(const TMainBandActivityPart&) = delete;
    TMainBandActivityPart& operator=(const TMainBandActivityPart&) = delete;

    // ---- creation and freeing (the main window's tables)
    // The window creates the controller, which opens the settings store and
    // enables ATimer, the one-second tick of its countdown.
    void CreateBandActivity(QTimer* ATimer, Storage::TConfigStorage* AConfig);
    // The filtered spots to the rig tab's grid, its refresh button to the
    // controller (the rig tab's wiring, once the tab exists).
    void WireSpotRouting();
    void StartSpotRefresh();
    // Disables its timer, writes its settings, stops its refresh and frees the
    // settings store last.
    void DestroyBandActivity();
    void CreateSelfSpotForm(Storage::TBandActivityStorage* ASettings, Storage::TConfigStorage* AConfig);
    void WireSelfSpotForm();
    void DestroySelfSpotForm();

    // The band-activity controller (spots, filters and refreshes), its window, and
    // the settings store the controller opened; null outside their lifetime.
    View::BandActivity::TBandActivityController* BandActivity() const { return FBandActivity; }
    View::BandActivity::TBandActivityForm* BandActivityForm() const { return FBandActivityForm.get(); }
    Storage::TBandActivityStorage* SettingsStorage() const;
    // The self-spot window (hidden until opened for a connected rig).
    View::SelfSpot::TSelfSpotForm* SelfSpotForm() const { return FSelfSpotForm.get(); }

    // The controller reloads the configuration and the window's status pill
    // follows (a configuration change, a restore).
    void RefreshFromConfig();
    // A visible self-spot window takes the current snapshot again.
    void RefreshVisibleSelfSpotForm();
    // The self-spot window for a connected rig, with the quick entry's reference
    // as hint (the VFO display's "Spot Me" and Ctrl+Shift+S); nothing otherwise.
    void OpenSelfSpotWindow();

private:
    // The controller's OnSpotsFiltered: the rig tab's grid (and the panadapter's
    // spot overlay once it exists) and the status pill.
    void HandleFilteredSpotsChanged(const QList<Model::BandActivity::TBandSpot>& ASpots);
    // A posted self-spot: the own spot into the band activity, the banner on the
    // VFO display.
    void HandleSelfSpotPosted(const Service::SelfSpot::TSelfSpotOutcome& AOutcome);

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainRouting& FRouting;
    TLinks FLinks;
    // The FreeDV Reporter stations of the spot refreshes; outlives the window,
    // whose controller's spot client uses it.
    std::unique_ptr<Service::FreeDV::TFreeDVReporterSpotSource> FFreeDvSpots;
    // The window owns the controller; FBandActivity is the window's.
    std::unique_ptr<View::BandActivity::TBandActivityForm> FBandActivityForm;
    View::BandActivity::TBandActivityController* FBandActivity = nullptr;
    std::unique_ptr<View::SelfSpot::TSelfSpotForm> FSelfSpotForm;
};
