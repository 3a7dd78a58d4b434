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
#include <functional>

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

// The FreeDV tab: the simulator's RADE signal on the spectrum and waterfall, a reporter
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
        fdv->AppendLogLine(QStringLiteral("QSY REQUEST from G4XYZ -> 7.177 MHz (meet on 40m?)"));

        // The modem in RADE V1 on its signal simulator until the demo over's
        // end-of-over callsign has been decoded: the real spectrum and waterfall.
        const auto choose = [&](const char* ACombo, const QString& AText) {
            if (auto* c = form.findChild<QComboBox*>(QString::fromLatin1(ACombo))) {
                const int i = c->findText(AText);
                if (i >= 0) {
                    c->setCurrentIndex(i);
                    emit c->activated(i);
                }
            }
        };
        choose("cmbFdvMode", QStringLiteral("RADE V1"));
        choose("cmbFdvRxIn", QStringLiteral("FreeDV Signal Sim (Demo QSO)"));
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("memoFdvRxLog"));
        if (fdv->StartModemInteractive() && memo) {
            QElapsedTimer t;
            t.start();
            const auto pumpWhile = [&](qint64 AUntilMs, const std::function<bool()>& AWaiting) {
                while (t.elapsed() < AUntilMs && AWaiting()) {
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                    QThread::msleep(5);
                }
            };
            pumpWhile(20000, [&] { return !memo->toPlainText().contains(QStringLiteral("DECODED W1AW")); });
            // The next over in sync for a second: its trace and the top of the waterfall.
            pumpWhile(t.elapsed() + 6000, [&] { return !fdv->ModemTelemetry().SyncLocked; });
            pumpWhile(t.elapsed() + 1200, [] { return true; });
        } else {
            std::fprintf(stderr, "screenshot: the FreeDV modem did not start on its simulator\n");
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
