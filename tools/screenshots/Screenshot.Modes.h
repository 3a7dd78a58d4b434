#pragma once
// The Modes console for the screenshot program, as the main window creates it: the
// CW tab decoding its demo-QSO simulator (transcript, spectrum, waterfall and the
// quality card filled, the transcript saved to the history), at the design and the
// minimum size, light and dark. Without ADecode the tab as it opens, idle: the same
// pixels on every run, for a before-and-after comparison.
#include "View.Main.h"
#include "View.Modes.h"
#include "View.ModesCW.h"
#include "View.ModesFreeDV.h"

#include <QTableView>
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include <cstdio>

namespace Screenshot {

// modes-<width>-<light|dark>.png. False when one cannot be written.
inline bool SaveModesConsole(const QString& AFolder, bool ADecode = true)
{
    using View::Modes::TModesForm;
    bool ok = true;
    for (const bool dark : {false, true}) {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash"), dark ? QStringLiteral("-dark") : QStringLiteral("-light")};
        TMainForm main(std::move(options));
        TModesForm& form = *main.Modes().ModesForm();
        form.resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        form.OpenWindow();
        // The simulator's demo QSO decoded for a few seconds.
        auto* input = form.findChild<QComboBox*>(QStringLiteral("cmbCwInDev"));
        auto* toggle = form.findChild<QPushButton*>(QStringLiteral("btnCwDecodeToggle"));
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("memoCwTranscript"));
        if (ADecode && input && toggle && memo) {
            const int sim = input->findText(QStringLiteral("CW Signal Sim (Demo QSO)"));
            input->setCurrentIndex(sim);
            emit input->activated(sim);
            toggle->click();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 20000 && !memo->toPlainText().contains(QStringLiteral("W1AW K"))) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
            }
            // The transcript saved as a conversation, its history row focused.
            if (auto* save = form.findChild<QPushButton*>(QStringLiteral("btnCwSaveConv")))
                save->click();
            if (auto* grid = form.findChild<QTableWidget*>(QStringLiteral("gridCwConversations")); grid && grid->rowCount())
                grid->setCurrentCell(0, 1);
        }
        for (const QSize size : {QSize(TModesForm::KDesignWidth, TModesForm::KDesignHeight),
                                 QSize(TModesForm::KMinWidth, TModesForm::KMinHeight)}) {
            form.resize(size);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            const QString path = QDir(AFolder).filePath(
                QStringLiteral("modes-%1-%2.png").arg(size.width()).arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            if (form.grab().save(path)) {
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
                ok = false;
            }
        }
        form.CloseWindow();
    }
    return ok;
}

// The FreeDV tab: a synced RADE signal on the spectrum and waterfall, a reporter
// grid of 20 stations (one transmitting, one focused) and a few log lines, at the
// design and the minimum size: modes-freedv-<width>-<light|dark>.png.
inline bool SaveModesFreeDv(const QString& AFolder)
{
    using View::Modes::TModesForm;
    using View::Modes::TModesFreeDvController;
    bool ok = true;
    for (const bool dark : {false, true}) {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash"), dark ? QStringLiteral("-dark") : QStringLiteral("-light")};
        TMainForm main(std::move(options));
        TModesForm& form = *main.Modes().ModesForm();
        auto* fdv = dynamic_cast<TModesFreeDvController*>(form.ModesFreeDV());
        if (!fdv) {
            std::fprintf(stderr, "screenshot: the console has no FreeDV tab\n");
            return false;
        }
        // No connection to the public reporter service from a picture.
        fdv->SuppressAutoConnect = true;
        form.resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        form.OpenFreeDvTab();

        static const char* const KCalls[] = {"W1AW",   "K1ABC", "G4XYZ", "VK2AAA", "JA1ZZ",  "DL1ABC", "F5XYZ",
                                             "EA4AA",  "N0CALL", "KB1QQ", "VE3RAD", "ZL1FDV", "PY2AA", "OH2BH",
                                             "SM5ZZ",  "I2ABC", "ON4XX", "W7RAD",  "KH6ZZ",  "VK3FDV"};
        static const char* const KGrids[] = {"FN31", "FN42", "IO91", "QF56", "PM95", "JO62", "JN18", "IN80", "EM48",
                                             "FN32", "FN03", "RF72", "GG66", "KP20", "JO89", "JN45", "JO20", "DN17",
                                             "BL11", "QF22"};
        static const char* const KModes[] = {"RADEV1", "700E", "700D", "1600"};
        static const std::uint64_t KFreqs[] = {14236000, 7177000, 14240000, 3625000, 21313000, 14236000, 7077000};
        std::vector<Model::FreeDV::TFreeDvReporterStation> stations;
        for (int i = 0; i < 20; ++i) {
            Model::FreeDV::TFreeDvReporterStation s;
            s.Sid = QStringLiteral("sid%1").arg(i);
            s.Callsign = QString::fromLatin1(KCalls[i]);
            s.GridSquare = QString::fromLatin1(KGrids[i]);
            s.FreqHz = KFreqs[i % 7] + std::uint64_t(i % 3) * 1000;
            s.Band = Model::BandActivity::BandFromFrequencyKHz(double(s.FreqHz) / 1000.0);
            s.Mode = QString::fromLatin1(KModes[i % 4]);
            s.Version = QStringLiteral("FreeDV 2.0");
            if (i % 3 == 0)
                s.StatusMessage = QStringLiteral("CQ POTA US-%1").arg(1000 + i);
            if (i % 2 == 0) {
                s.HasLastHeardSnr = true;
                s.LastHeardSnrDb = float(2 + i % 9);
            }
            s.Transmitting = i == 3;
            s.LastRxCallsign = i % 4 == 1 ? QStringLiteral("W1AW") : QString();
            stations.push_back(s);
        }
        fdv->LoadStationsSnapshotForDisplay(stations, QStringLiteral("Connected (W1AW Reporting)"));
        fdv->Grid().SelectRow(1);
        fdv->AppendLogLine(QStringLiteral("Started FreeDV RADE V1 (Digital Modem)."));
        fdv->AppendLogLine(QStringLiteral("DECODED K1ABC (RADE EOO)  |  Mode RADEV1  |  SNR +6.5 dB  |  14.236 MHz"));
        fdv->AppendLogLine(QStringLiteral("QSY REQUEST from G4XYZ -> 7.177 MHz (meet on 40m?)"));

        // A RADE signal 750..2250 Hz over the noise, drifting a little, row by row.
        Model::FreeDV::TFreeDvTelemetry tel;
        tel.ModemRunning = true;
        tel.SyncLocked = true;
        tel.Mode = Model::FreeDV::fdvModeRadeV1;
        tel.SnrDb = 6.5f;
        tel.FreqOffsetHz = 12.4f;
        tel.RxLevelDbFs = -24;
        tel.MicLevelDbFs = -38;
        tel.TxLevelDbFs = -90;
        for (int row = 0; row < 90; ++row) {
            std::vector<float> bins(196);
            for (int i = 0; i < 196; ++i) {
                const double f = 100 + i * 3100.0 / 195;
                const double noise = -84 + 6 * std::sin(i * 1.7 + row * 0.9) * std::cos(i * 0.31 + row);
                const bool inBand = f > 750 + (row % 7) && f < 2250 + (row % 7);
                bins[std::size_t(i)] = float(inBand ? -46 + 4 * std::sin(i * 0.8 + row * 0.4) : noise);
            }
            fdv->FeedSpectrumRowForDisplay(bins, tel, row == 89 ? QStringLiteral("K1ABC") : QString(), 6.5f);
        }
        for (const QSize size : {QSize(TModesForm::KDesignWidth, TModesForm::KDesignHeight),
                                 QSize(TModesForm::KMinWidth, TModesForm::KMinHeight)}) {
            form.resize(size);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            const QString path = QDir(AFolder).filePath(QStringLiteral("modes-freedv-%1-%2.png")
                                                            .arg(size.width())
                                                            .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            if (form.grab().save(path)) {
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
                ok = false;
            }
        }
        form.CloseWindow();
    }
    return ok;
}

} // namespace Screenshot
