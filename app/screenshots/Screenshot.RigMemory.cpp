/*
 * Opens the memory window on a store of presets, loads the repeater preset into it as a click
 * would, and saves the picture in one theme. The sample presets are written only into an empty
 * store and before the window is attached. The window opens on a made-up rig snapshot, so no rig
 * is needed. A standard exception becomes a line on stderr and a false result.
 */
#include "Screenshot.RigMemory.h"

#include "Screenshot.Gallery.h"

#include "Storage.RigMemory.h"
#include "View.RigMemory.h"

#include <QApplication>
#include <QFile>
#include <QTableView>

#include <cstdio>
#include <exception>

namespace Screenshot {

namespace {

using Model::RigControl::TRigMemoryPreset;

// Gives a preset the values the samples share, with both modes equal and 100 W; the caller changes
// what differs, such as 5 W for the CW entry, before it is saved.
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
    for (TRigMemoryPreset* p : {&ft8, &cw, &net, &rpt, &uhf, &simplex})
        AStore.SavePreset(*p);
}

} // namespace

bool SaveMemoryWindow(const QString& AFolder, bool AIsDark)
{
    try {
        // Declared before the form that receives its address, so it outlives the form.
        Storage::TRigMemoryStorage store;
        if (store.GetCount() == 0)
            PutSamplePresets(store);
        View::RigMemory::TRigMemoryForm form;
        form.AttachDependencies(&store, nullptr, nullptr);
        form.ApplyTheme(AIsDark);
        // The window sees a connected rig on 146.94 MHz FM, the frequency and mode of the "Q9RPT
        // Downtown" sample.
        Model::RigControl::TRigSnapshot snap = Model::RigControl::TRigSnapshot::CreateDefault();
        snap.State = Model::RigControl::rcsConnected;
        snap.FreqAHz = 146940000;
        snap.ModeA = QStringLiteral("FM");
        form.OpenWindow(snap);
        // The repeater row, as after a click on it.
        auto* grid = form.findChild<QTableView*>(QStringLiteral("gridMemories"));
        for (int r = 0; r < form.Presets().size(); ++r) {
            // The same row number indexes the grid and Presets(). A row without a positive preset
            // id is passed over.
            if (form.PresetIdAtRow(r) > 0 && form.Presets().at(r).Name.startsWith(QLatin1String("Q9RPT"))) {
                // Selecting a row from code does not emit clicked, so the signal is emitted by
                // hand and the selection is set after it.
                emit grid->clicked(grid->model()->index(r, 0));
                grid->selectRow(r);
            }
        }
        QApplication::processEvents();
        const bool ok = SaveWithPopups(
            form, AFolder,
            QStringLiteral("memory-%1.png").arg(AIsDark ? QStringLiteral("dark") : QStringLiteral("light")));
        form.hide();
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: memory window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot
