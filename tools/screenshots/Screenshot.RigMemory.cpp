/*
 * Draws the memory presets window and the repeater import into PNG files. Both entry points open a
 * store, seed it with sample presets when it is empty, and open the form on a made-up rig
 * snapshot, so no transceiver is needed. The import gets its data from a canned directory object
 * whose answer arrives through the event loop, so the caller has to keep processing events until
 * the form is no longer busy. Controls are found by object name, which ties this code to the names
 * the form gives them. A std::exception is printed and turned into false.
 */
#include "Screenshot.RigMemory.h"

#include "Screenshot.Gallery.h"

#include "Service.ExternalServiceClient.h"
#include "Storage.RigMemory.h"
#include "View.RigMemory.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <cstdio>
#include <exception>

namespace Screenshot {

namespace {

using Model::RigControl::TRigMemoryPreset;

// Fills the fields the samples have in common; the caller then overwrites those that differ, such
// as the power of 5 W for the CW preset. Both modes get the same text. Frequencies are whole
// hertz, so 7074000 is 7.074 MHz.
TRigMemoryPreset Sample(const char* AName, std::int64_t AFreqHz, const char* AMode, std::int32_t APassbandHz,
                        const char* ANotes)
{
    TRigMemoryPreset p;
    p.Name = QString::fromUtf8(AName);
    p.FreqAHz = AFreqHz;
    p.ModeA = p.ModeB = QString::fromLatin1(AMode);
    p.PassbandHz = APassbandHz;
    p.FilterPreset = Model::RigControl::rfpNormal;
    p.PowerWatts = 100;
    p.AgcMode = Model::RigControl::ramAuto;
    p.AntennaPort = QStringLiteral("ANT 1");
    p.Notes = QString::fromUtf8(ANotes);
    return p;
}

// What an operator keeps: FT8 and CW calling frequencies, an SSB net, two repeaters.
void PutSamplePresets(Storage::TRigMemoryStorage& AStore)
{
    TRigMemoryPreset ft8 = Sample("40m FT8", 7074000, "PKTUSB", 3000, "Evening FT8 watering hole");
    TRigMemoryPreset cw = Sample("CW Calling 20m", 14060000, "CW", 500, "QRP calling frequency");
    cw.PowerWatts = 5;
    cw.NoiseReduction = true;
    TRigMemoryPreset net = Sample("Sunday Morning Net", 14300000, "USB", 2400, "Maritime service net, 0800 local");
    net.PreampDb = 10;
    // SaveMemoryWindow finds this preset by the start of its name, and ConnectedOnRepeater reports
    // this same frequency. Change the three together, or the picture loses its selected row or its
    // match with the rig.
    TRigMemoryPreset rpt = Sample("Q9RPT Downtown", 146940000, "FM", 12000, "Club repeater\nlinked Tuesdays");
    rpt.DuplexShift = QStringLiteral("-");
    rpt.ToneMode = Model::RigControl::rtmToneEnc;
    rpt.CtcssToneHz = 100.0;
    rpt.PowerWatts = 50;
    TRigMemoryPreset uhf = Sample("Q9UHF Hilltop", 444850000, "FM", 12000, "DCS repeater");
    uhf.DuplexShift = QStringLiteral("+");
    uhf.ToneMode = Model::RigControl::rtmDcs;
    uhf.DcsCode = 25;
    uhf.DcsPolarity = QStringLiteral("RN");
    TRigMemoryPreset simplex = Sample("2m Simplex", 146520000, "FM", 12000, "");
    // Pointers are listed because a braced list of presets would hold const copies, not the
    // variables above.
    for (TRigMemoryPreset* p : {&ft8, &cw, &net, &rpt, &uhf, &simplex})
        AStore.SavePreset(*p);
}

// The directory's answer for the pictures, turned into presets by the import's own
// parser and handed back on the next turn of the event loop, as the real fetch does.
class TCannedDirectory : public Service::RigConsole::IExternalServiceClient
{
public:
    // Stands in for the network fetch: the service settings and the two text arguments are
    // ignored, and only the position and the radius reach the parser. Parsing is done before
    // returning, while the result is delivered later.
    void FetchRepeaterBookPresetsAsync(const Model::Config::TExternalServiceConfig&, const QString&,
                                       const Model::Config::TTransmitLocation& ALoc, const QString&, double AMiles,
                                       QObject* AContext, TRepeaterBookResult AOnResult) override
    {
        const auto presets = Service::ExternalServiceClient::TExternalServiceClient::ParseRepeaterBookJsonToPresets(
            QString::fromUtf8(KAnswer), ALoc.Latitude, ALoc.Longitude, AMiles, 35);
        // The list and the callback are captured by value because this function has returned by
        // the time the call runs. With AContext as the receiver, Qt drops the queued call if that
        // object is destroyed first.
        QMetaObject::invokeMethod(
            AContext,
            [presets, AOnResult] {
                // An empty list is reported as a failure. When all four records below pass the
                // parser, the text begins "Imported 4 FM".
                AOnResult(!presets.isEmpty(),
                          QStringLiteral("Imported %1 FM repeater preset(s) from RepeaterBook.").arg(presets.size()),
                          presets);
            },
            Qt::QueuedConnection);
    }

private:
    // The records differ on purpose in what the parser must read: equal tones, a D023N code, an
    // empty TSQ, and two different tones on a CLOSED repeater. The input frequency lies below the
    // output by 0.6 MHz (146.7600 to 146.1600) or 1.6 MHz, and once above it by 5 MHz.
    static constexpr const char* KAnswer = R"([
 {"Callsign":"Q8DET","Frequency":"146.7600","Input Freq":"146.1600","PL":"100.0","TSQ":"100.0",
  "Nearest City":"Detroit","State":"Michigan","Lat":"42.3314","Long":"-83.0458","Use":"OPEN",
  "Operational Status":"On-air","FM Analog":"Yes"},
 {"Callsign":"Q8DET","Frequency":"442.1000","Input Freq":"447.1000","PL":"D023N","TSQ":"",
  "Nearest City":"Detroit","State":"Michigan","Lat":"42.3314","Long":"-83.0458","Use":"OPEN",
  "Operational Status":"On-air","FM Analog":"Yes"},
 {"Callsign":"Q8DBN","Frequency":"145.3300","Input Freq":"144.7300","PL":"67.0","TSQ":"",
  "Nearest City":"Dearborn","State":"Michigan","Lat":"42.3223","Long":"-83.1763","Use":"OPEN",
  "Operational Status":"On-air","FM Analog":"Yes"},
 {"Callsign":"Q8WIN","Frequency":"224.5000","Input Freq":"222.9000","PL":"100.0","TSQ":"103.5",
  "Nearest City":"Windsor","State":"Ontario","Lat":"42.3149","Long":"-83.0364","Use":"CLOSED",
  "Operational Status":"On-air","FM Analog":"Yes"}
])";
};

// The snapshot handed to the form as the current rig: connected, in FM, on the frequency of the
// Q9RPT sample.
Model::RigControl::TRigSnapshot ConnectedOnRepeater()
{
    Model::RigControl::TRigSnapshot snap = Model::RigControl::TRigSnapshot::CreateDefault();
    snap.State = Model::RigControl::rcsConnected;
    snap.FreqAHz = 146940000;
    snap.ModeA = QStringLiteral("FM");
    return snap;
}

// The theme as it appears in the file names.
QString Theme(bool AIsDark)
{
    return AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

// Goes through the import as a user would, with one picture at the prompt and one after the
// result. The store and the directory are declared before the form, which holds pointers to them,
// so they are destroyed after it.
bool SaveRepeaterBookImport(const QString& AFolder, bool AIsDark)
{
    try {
        Storage::TRigMemoryStorage store;
        // A store that already has presets is left alone, so a second run on the same data does
        // not add the samples again.
        if (store.GetCount() == 0)
            PutSamplePresets(store);
        TCannedDirectory directory;
        View::RigMemory::TRigMemoryForm form;
        form.AttachDependencies(&store, nullptr, nullptr, &directory);
        form.ApplyTheme(AIsDark);
        form.OpenWindow(ConnectedOnRepeater());
        // The prompt is looked up as soon as click() returns, so the button's handler must create
        // it as a child of the form and must not block until it is closed.
        form.findChild<QPushButton*>(QStringLiteral("btnMemRepeaterBook"))->click();
        auto* prompt = form.findChild<QDialog*>(QStringLiteral("RepeaterBookPrompt"));
        if (!prompt)
            return false;
        prompt->findChild<QLineEdit*>(QStringLiteral("edtRbQuery"))->setText(QStringLiteral("MI, Detroit"));
        QApplication::processEvents();
        bool ok = SaveImage(prompt->grab().toImage(), AFolder,
                            QStringLiteral("memory-repeaterbook-prompt-%1.png").arg(Theme(AIsDark)));
        prompt->findChild<QPushButton*>(QStringLiteral("btnRbOk"))->click();
        QElapsedTimer waited;
        waited.start();
        // The canned answer is a queued call and can only run while events are processed here.
        // Each pass handles events for at most 20 ms, and after 5 s the wait ends and the picture
        // is taken as the window stands.
        while (form.RepeaterBookBusy() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        ok &= SaveWithPopups(form, AFolder, QStringLiteral("memory-repeaterbook-import-%1.png").arg(Theme(AIsDark)));
        form.hide();
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: repeater import: %s\n", e.what());
        return false;
    }
}

// Makes three pictures per call. For dark these are memory-dark.png and memory-min-dark.png from a
// form opened dark, then memory-switched-dark.png from a second form opened light and changed to
// dark while visible.
bool SaveMemoryWindow(const QString& AFolder, bool AIsDark)
{
    try {
        Storage::TRigMemoryStorage store;
        if (store.GetCount() == 0)
            PutSamplePresets(store);
        bool ok = true;
        // The second picture is opened in the other theme and switched live.
        for (const bool switched : {false, true}) {
            View::RigMemory::TRigMemoryForm form;
            form.AttachDependencies(&store, nullptr, nullptr);
            form.ApplyTheme(switched ? !AIsDark : AIsDark);
            form.OpenWindow(ConnectedOnRepeater());
            // The repeater row, as after a click on it.
            auto* grid = form.findChild<QTableView*>(QStringLiteral("gridMemories"));
            for (int r = 0; r < form.Presets().size(); ++r) {
                // The same row number is used for the preset list, the id lookup and the grid's
                // model, so the three must stay in the same order. Rows without a positive id are
                // passed over.
                if (form.PresetIdAtRow(r) > 0 && form.Presets().at(r).Name.startsWith(QLatin1String("Q9RPT"))) {
                    // Selecting a row in code does not emit clicked, so the signal is sent by hand
                    // for whatever the form does on a click.
                    emit grid->clicked(grid->model()->index(r, 0));
                    grid->selectRow(r);
                }
            }
            QApplication::processEvents();
            // The events above have been processed in the opposite theme, so this picture shows
            // whether anything keeps its old colours after the change.
            if (switched) {
                form.ApplyTheme(AIsDark);
                QApplication::processEvents();
            }
            ok &= SaveWithPopups(form, AFolder,
                                 QStringLiteral("memory-%1%2.png").arg(switched ? QStringLiteral("switched-") : QString(),
                                                                       Theme(AIsDark)));
            if (!switched) {
                // The smallest the window may be: the banner, the editor formula and
                // the list at their narrowest.
                form.resize(form.minimumSize());
                QApplication::processEvents();
                ok &= SaveWithPopups(form, AFolder, QStringLiteral("memory-min-%1.png").arg(Theme(AIsDark)));
            }
            form.hide();
        }
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: memory window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot
