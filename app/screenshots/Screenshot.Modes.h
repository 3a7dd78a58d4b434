#pragma once
// The Modes console for the screenshot program, as the main window creates it
// (the CW tab with its controls where it exists), at the design and the minimum
// size, light and dark.
#include "View.Main.h"
#include "View.Modes.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

namespace Screenshot {

// modes-<width>-<light|dark>.png. False when one cannot be written.
inline bool SaveModesConsole(const QString& AFolder)
{
    using View::Modes::TModesForm;
    bool ok = true;
    for (const bool dark : {false, true}) {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash"), dark ? QStringLiteral("-dark") : QStringLiteral("-light")};
        TMainForm main(std::move(options));
        TModesForm& form = *main.ModesForm();
        for (const QSize size : {QSize(TModesForm::KDesignWidth, TModesForm::KDesignHeight),
                                 QSize(TModesForm::KMinWidth, TModesForm::KMinHeight)}) {
            form.OpenWindow();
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
