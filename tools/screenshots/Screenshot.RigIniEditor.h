#pragma once
// The rig-definition editor for the screenshot program: a bundled definition
// loaded, and a draft with errors, at the design and the minimum size, light and dark,
// and the loaded one after a live theme switch.
#include "View.RigIniEditor.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>

namespace Screenshot {

// rigeditor-<loaded|errors>-<1260|1040>-<light|dark>.png and rigeditor-switched-<light|dark>.png.
// False when one cannot be written.
inline bool SaveRigIniEditor(const QString& AFolder, const QString& ABundledRigsFolder)
{
    bool ok = true;
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1260, 800), QSize(1040, 680)}) {
            for (const bool errors : {false, true}) {
                View::RigIniEditor::TRigIniEditorForm form;
                form.AttachRigsFolder(ABundledRigsFolder, QStringLiteral("IC-7300"));
                if (errors) {
                    form.StartNewRigFromTemplate(Model::RigIniEditor::ritKenwoodElecraftAscii, QStringLiteral("My Draft"));
                    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("memoRieSource"));
                    memo->appendPlainText(QStringLiteral("[pmFreqB]\nCommand=FB;\nValue=2|65|vfText|0|0\n[STATUS]\n"
                                                         "Command=(IF;)\n"));
                    form.RunSyntaxCheck(true);
                }
                form.ApplyTheme(dark);
                form.resize(size);
                form.show();
                form.LayoutResponsiveControls();
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
                const QString path = QDir(AFolder).filePath(QStringLiteral("rigeditor-%1-%2-%3.png")
                                                                .arg(errors ? QStringLiteral("errors") : QStringLiteral("loaded"))
                                                                .arg(size.width())
                                                                .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
                if (form.grab().save(path)) {
                    std::printf("%s\n", qPrintable(path));
                } else {
                    std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
                    ok = false;
                }
                form.hide();
            }
        }
        // Opened in the other theme and switched live, as the main window's theme switch does.
        View::RigIniEditor::TRigIniEditorForm form;
        form.AttachRigsFolder(ABundledRigsFolder, QStringLiteral("IC-7300"));
        form.ApplyTheme(!dark);
        form.resize(QSize(1260, 800));
        form.show();
        QApplication::processEvents();
        form.ApplyTheme(dark);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QString path = QDir(AFolder).filePath(
            QStringLiteral("rigeditor-switched-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        if (form.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
            ok = false;
        }
        form.hide();
    }
    return ok;
}

} // namespace Screenshot
