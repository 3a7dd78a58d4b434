/*
 * Runs the real main window at two sizes in one theme and saves pictures of the quick entry and
 * the logbook tab, then at the larger size one picture for each kind of status line. The main form
 * is built anew for each size, but the contact database outlives it, so PutSampleContacts runs
 * only when no contacts are found. The steps build on each other: the spot given to the band
 * activity for the quick entry is needed again by the last logbook picture. Settle comes before
 * each picture, and WaitForLookup before those that follow a lookup.
 */
#include "Screenshot.ContactLog.h"

#include "Storage.ContactLog.h"
#include "View.BandActivity.h"
#include "View.ContactLog.h"
#include "View.Main.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace Screenshot {

namespace {

// Draws the widget itself into a picture, so it serves the whole window as well as a single tab
// page. The path is printed once the file is written; a failure goes to stderr and returns false.
bool SaveGrab(QWidget& AWidget, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    // The picture format follows from the ending of the file name. The folder must already exist,
    // as save does not create it.
    if (!AWidget.grab().save(path)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Forty contacts across the bands and modes an operator logs.
void PutSampleContacts(Storage::TContactLogStorage& AStore)
{
    struct TSample
    {
        const char* Call;
        double KHz;
        const char* Mode;
        const char* Submode;
        const char* Name;
        const char* Location;
        const char* Country;
        const char* Grid;
        const char* Ref;
    };
    // Frequencies are in kHz, so 1296200 is 1296.2 MHz. Rows run from the newest contact to the
    // oldest, because the time is worked out from the row number below.
    static const TSample KSamples[] = {
        {"Q9AA", 14074, "FT8", "", "Anna", "Springfield", "Freedonia", "FN31", ""},
        {"Q9BB", 7030, "CW", "", "Bert", "Lakeside", "Freedonia", "EN52", ""},
        {"Q9CC", 3573, "FT8", "", "Carla", "Hilltown", "Sylvania", "JO62", ""},
        {"Q9DD", 14250, "SSB", "", "Dmitri", "Port Aster", "Sylvania", "KO85", "K-0817"},
        {"Q9EE", 21074, "FT8", "", "Eve", "Northgate", "Grand Fenwick", "IO91", ""},
        {"Q9FF", 28400, "SSB", "", "Farid", "Oasis", "Latveria", "KL56", ""},
        {"Q9GG", 144174, "FT8", "", "Greta", "Mill Creek", "Freedonia", "FN42", ""},
        {"Q9HH", 146520, "FM", "", "Hal", "Downtown", "Freedonia", "FN31", ""},
        {"Q9II", 14236, "DIGITALVOICE", "FREEDV", "Ines", "Seaview", "Sylvania", "IN53", ""},
        {"Q9JJ", 10136, "FT8", "", "Jon", "Riverbend", "Grand Fenwick", "JN18", ""},
        {"Q9KK", 18100, "FT8", "", "Kai", "Redwood", "Freedonia", "CN85", ""},
        {"Q9LL", 24915, "FT8", "", "Lena", "Oldtown", "Latveria", "KN04", ""},
        {"Q9MM", 50313, "FT8", "", "Mo", "Bayside", "Freedonia", "EM73", ""},
        {"Q9NN", 5357, "CW", "", "Nia", "Pinecrest", "Sylvania", "JO40", ""},
        {"Q9OO", 1840, "FT8", "", "Otto", "Marsh End", "Grand Fenwick", "IO83", ""},
        {"Q9PP", 432100, "SSB", "", "Pia", "Summit", "Freedonia", "FN20", "W1/HA-001"},
        {"Q9QQ", 7178, "LSB", "", "Quinn", "Eastfield", "Freedonia", "EM12", ""},
        {"Q9RR", 14070, "PKT", "PSK31", "Rosa", "Westbrook", "Sylvania", "JN45", ""},
        {"Q9SS", 7074, "FT4", "", "Sven", "Fjordby", "Grand Fenwick", "JP20", ""},
        {"Q9TT", 14080, "RTTY", "", "Tara", "Cliffside", "Latveria", "KM72", ""},
        {"Q9UU", 3985, "AM", "", "Uli", "Harbour", "Freedonia", "FN43", ""},
        {"Q9VV", 7105, "DYNAMIC", "VARA HF", "Vic", "Drylands", "Sylvania", "DM43", ""},
        {"Q9WW", 14078, "MFSK", "JS8", "Wes", "Prairie", "Freedonia", "EN10", ""},
        {"Q9XX", 145500, "DIGITALVOICE", "DSTAR", "Xena", "Citadel", "Latveria", "KN22", ""},
        {"Q9YY", 438500, "DIGITALVOICE", "DMR", "Yusuf", "Uptown", "Freedonia", "FN30", ""},
        {"Q9ZZ", 14095.6, "WSPR", "", "Zoe", "Outpost", "Grand Fenwick", "IO77", ""},
        {"Q8AB", 14285, "USB", "", "Abel", "Greenfield", "Sylvania", "JO31", "K-1234"},
        {"Q8CD", 7040, "CW", "", "Cora", "Stonebridge", "Freedonia", "FN12", ""},
        {"Q8EF", 21300, "SSB", "", "Edgar", "Lowmoor", "Latveria", "KN37", ""},
        {"Q8GH", 28074, "FT8", "", "Gail", "Tidewater", "Freedonia", "FM18", ""},
        {"Q8IJ", 1296200, "CW", "", "Ivan", "Ridgeway", "Sylvania", "JO50", ""},
        {"Q8KL", 3760, "LSB", "", "Kim", "Foxhollow", "Grand Fenwick", "IO81", ""},
        {"Q8MN", 10140, "FT4", "", "Mia", "Brookside", "Freedonia", "EN61", ""},
        {"Q8OP", 18130, "SSB", "", "Omar", "Sandbar", "Latveria", "KL47", ""},
        {"Q8QR", 24950, "SSB", "", "Ruth", "Eastport", "Freedonia", "FN54", ""},
        {"Q8ST", 50125, "USB", "", "Saul", "Meadow", "Sylvania", "JO21", ""},
        {"Q8UV", 223500, "FM", "", "Ursa", "Highland", "Freedonia", "FM19", ""},
        {"Q8WX", 14060, "CW", "", "Walt", "Quarry", "Grand Fenwick", "IO92", "G/LD-003"},
        {"Q8YZ", 7153, "LSB", "", "Yara", "Palmgrove", "Latveria", "KM64", ""},
        {"Q7AA", 14074, "FT8", "", "Ada", "Northpoint", "Freedonia", "FN44", ""},
    };
    int i = 0;
    for (const TSample& s : KSamples) {
        Model::ContactLog::TContactRecord r;
        r.Callsign = QString::fromLatin1(s.Call);
        r.FrequencyKHz = s.KHz;
        // The band name is left empty, so the band has to come from the frequency: 7030 kHz lies
        // in the 40 m band. The table therefore needs no band column that could disagree with it.
        r.Band = Model::ContactLog::NormalizeBandName(QString(), s.KHz);
        r.Mode = QString::fromLatin1(s.Mode);
        r.Submode = QString::fromLatin1(s.Submode);
        // Sent and received report get the same default for the mode.
        r.RstSent = r.RstRcvd = Model::ContactLog::DefaultRstForMode(r.Mode, QString());
        r.PowerWatts = QStringLiteral("100");
        r.OperatorName = QString::fromLatin1(s.Name);
        r.Location = QString::fromLatin1(s.Location);
        r.Country = QString::fromLatin1(s.Country);
        r.GridSquare = QString::fromLatin1(s.Grid);
        r.ActivityRef = QString::fromLatin1(s.Ref);
        // Rows 0, 3, 6 and so on up to 39 get a note, 14 of the 40, so the pictures show contacts
        // with and without one.
        r.Notes = i % 3 == 0 ? QStringLiteral("Worked on the evening opening") : QString();
        // Each row lies one hour before the one above: row 0 is 1 November 18:00 UTC and row 39 is
        // 31 October 03:00. The fixed start keeps the sample times the same in each run.
        r.ContactTimeUTC = QDateTime(QDate(2026, 11, 1), QTime(18, 0), Qt::UTC).addSecs(-3600 * i);
        AStore.SaveContact(r);
        ++i;
    }
}

// Several rounds, because handling one event can queue others, such as a new layout followed by a
// repaint. It does not wait for timers or network answers; that is the task of WaitForLookup.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Until the card's lookup has answered (5 s at most).
void WaitForLookup(const View::ContactLog::TContactLogController& ALog)
{
    // 500 rounds with a pause of 10 ms make up the 5 s. Events must be handled inside the loop,
    // since the answer arrives through them, and the pause keeps the loop from using a full
    // processor core. Running out of rounds is not reported; the picture is then taken as things
    // stand.
    for (int i = 0; i < 500 && ALog.IsBusy(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// Each size yields four pictures and the larger one four more, which makes 12 files per theme. A
// failed picture is remembered in ok and the run continues; an exception stops it, and pictures
// already written stay.
bool SaveContactLogTab(const QString& AFolder, bool AIsDark)
{
    const QString theme = AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
    bool ok = true;
    try {
        for (const QSize size : {QSize(1024, 768), QSize(1300, 920)}) {
            TMainFormOptions options;
            options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-") + theme};
            // Messages are dropped, because a message box would wait for a click that nobody
            // gives.
            options.ShowMessage = [](const QString&, bool) {};
            // No callbook answers here: the lookups below end in their error text.
            options.ServiceBaseUrl = QStringLiteral("http://127.0.0.1:9");
            TMainForm form(std::move(options));
            View::ContactLog::TContactLogController* log = form.Logbook().ContactLog();
            // Contacts from the first size or an earlier theme are still in the database, so
            // without this test the forty would be added again.
            if (log->LogStorage().GetContacts(QString()).isEmpty())
                PutSampleContacts(log->LogStorage());
            // The sample went straight into the storage, so the grid has to be told to read it.
            log->ReloadFromDatabase();
            form.resize(size);
            form.show();
            auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabMainTools"));
            // Gives for example "1024x768-dark".
            const QString suffix = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(theme);

            tabs->setCurrentIndex(0);
            Settle();
            ok &= SaveGrab(form, AFolder, QStringLiteral("quicklog-%1.png").arg(suffix));

            // The quick entry after a pull, then pre-filled from a recent spot
            // whose owner lookup failed (the longest status line it shows).
            View::ContactLog::TContactLogController* quick = form.Logbook().RigQuickLog();
            // No radio is involved: the connected state and the readings are handed to the
            // controller directly, 7074 kHz on 40 m in FT8 with 50 W.
            quick->SetRigConnected(true);
            quick->ApplyRigTelemetry(7074, QStringLiteral("40m"), QStringLiteral("FT8"), QStringLiteral("50"));
            Settle();
            ok &= SaveGrab(form, AFolder, QStringLiteral("quicklog-rig-pulled-%1.png").arg(suffix));
            Model::BandActivity::TBandSpot spot;
            spot.Callsign = QStringLiteral("Q9PARK");
            spot.Source = QStringLiteral("POTA");
            spot.ActivatorName = QStringLiteral("Pat");
            spot.FrequencyKHz = 14062;
            spot.Mode = QStringLiteral("CW");
            spot.Reference = QStringLiteral("US-0001");
            spot.LocationName = QStringLiteral("Acadia National Park");
            // Counted back 150 s from the real clock, unlike the fixed contact times, because a
            // spot with a fixed date would soon no longer be recent.
            spot.SpotTimeUTC = QDateTime::currentDateTimeUtc().addSecs(-150);
            // Comes after all the plain fields are set and before the spot is handed over, as it
            // works out further fields from them.
            spot.FinalizeDerivedFields();
            form.Bands().BandActivity()->IngestLocalSpot(spot);
            // The callsign must be in the field before the lookup is started for it.
            if (auto* call = form.findChild<QLineEdit*>(QStringLiteral("edtRigLogCallsign")))
                call->setText(QStringLiteral("Q9PARK"));
            quick->TriggerCallsignLookup(true);
            // The lookup runs on after the call above returns; a picture taken at once would show
            // it still under way.
            WaitForLookup(*quick);
            Settle();
            ok &= SaveGrab(form, AFolder, QStringLiteral("quicklog-band-spot-%1.png").arg(suffix));
            // Clears the quick entry and the connected state, so that the logbook pictures do not
            // start with the spot or the radio readings.
            quick->HandleNewClick();
            quick->SetRigConnected(false);

            tabs->setCurrentIndex(1);
            Settle();
            // The third row on the card, as after a click on it.
            log->HandleGridCellClick(2, 2);
            if (auto* grid = form.findChild<QTableView*>(QStringLiteral("gridContactLog")))
                grid->selectRow(2);
            Settle();
            ok &= SaveGrab(form, AFolder, QStringLiteral("contactlog-%1.png").arg(suffix));

            // Only the larger size goes on to the status pictures, which is why their names carry
            // the theme but no size.
            if (size.width() != 1300)
                continue;
            // One picture per status kind: ready, success, error (warning: above).
            QWidget* page = form.findChild<QWidget*>(QStringLiteral("tabContactLog"));
            // Leaves the card empty and brings up the ready status.
            log->HandleNewClick();
            Settle();
            ok &= SaveGrab(*page, AFolder, QStringLiteral("contactlog-status-ready-%1.png").arg(theme));
            if (auto* call = form.findChild<QLineEdit*>(QStringLiteral("edtLogCallsign")))
                call->setText(QStringLiteral("Q9NEW"));
            // Really stores a contact with nothing but a callsign typed in, which is what brings
            // up the success status.
            log->HandleSaveClick();
            Settle();
            ok &= SaveGrab(*page, AFolder, QStringLiteral("contactlog-status-success-%1.png").arg(theme));
            Storage::TContactLogStorage& store = log->LogStorage();
            // Takes that contact out again, so that later pictures and the next theme show the
            // sample contacts alone.
            for (const auto& c : store.GetContacts(QStringLiteral("Q9NEW")))
                store.DeleteContact(c.Id);
            // Must be the name and folder the export writes to, otherwise the blocking below has
            // no effect and the export would succeed.
            const QString adi = QFileInfo(store.DatabasePath()).absolutePath() + QStringLiteral("/quillhaven_log.adi");
            // A file left by an earlier export has to go first, since no folder can be created
            // under a name that a file already has.
            QFile::remove(adi);
            // Provokes the export error: a folder now stands where the file should go, and a
            // folder cannot be opened for writing as a file. The folder inside keeps it from being
            // empty, so it cannot be removed or replaced as an empty one could.
            QDir().mkpath(adi + QStringLiteral("/blocked"));
            log->HandleExportAdifClick();
            // Removes the obstacle right after the attempt, so that a later export finds the name
            // free.
            QDir(adi).removeRecursively();
            // The contact was deleted in the storage only; this takes it out of the grid before
            // the picture.
            log->ReloadFromDatabase();
            Settle();
            ok &= SaveGrab(*page, AFolder, QStringLiteral("contactlog-status-error-%1.png").arg(theme));
            // A callsign with a recent spot on the logbook tab's card.
            if (auto* call = form.findChild<QLineEdit*>(QStringLiteral("edtLogCallsign")))
                call->setText(QStringLiteral("Q9PARK"));
            // Relies on the Q9PARK spot given to this form's band activity earlier in the same
            // pass, so that step cannot be dropped or moved behind this one.
            log->TriggerCallsignLookup(true);
            WaitForLookup(*log);
            Settle();
            ok &= SaveGrab(*page, AFolder, QStringLiteral("contactlog-status-band-spot-%1.png").arg(theme));
            form.close();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: contact log: %s\n", e.what());
        return false;
    }
    return ok;
}

} // namespace Screenshot
