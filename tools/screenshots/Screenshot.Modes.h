#pragma once
// The Modes console for the screenshot program, as the main window creates it: the
// CW tab decoding its demo-QSO simulator (transcript, spectrum, waterfall and the
// quality card filled, the transcript saved to the history), at the design and the
// minimum size, light and dark. Without ADecode the tab as it opens, idle: the same
// pixels on every run, for a before-and-after comparison.
#include "View.Main.h"
#include "View.Modes.h"
#include "View.ModesCW.h"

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

} // namespace Screenshot
