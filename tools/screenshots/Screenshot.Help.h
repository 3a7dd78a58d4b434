/*
 * Opens the help form for each mix of theme, size case and page, loads the content, scrolls to the
 * comparison table when it is visible, and saves a picture. That makes 2 x 3 x 2 = 12 files. Each
 * picture gets a new form, so no scroll position or theme carries over from the one before.
 */
#pragma once
// The help window for the screenshot program: a control spotlighted on the rig
// tab's topic and the SDR comparison table, at 1080 x 720 and 820 x 540, light
// and dark.
#include "View.Help.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace Screenshot {

// help-<spotlight|sdr>-<width>-<light|dark>.png, and help-<page>-switched-<light|dark>.png
// at 1080 x 720: shown in the other theme, then switched live. False when one
// cannot be written.
inline bool SaveHelpWindow(const QString& AFolder)
{
    bool ok = true;
    for (const bool dark : {false, true}) {
        // The default QSize is empty and marks the live switch case, which uses 1080 x 720 and
        // starts in the opposite theme.
        for (const QSize size : {QSize(1080, 720), QSize(820, 540), QSize()}) {
            for (const char* page : {"spotlight", "sdr"}) {
                const bool switched = size.isEmpty();
                View::Help::THelpForm form;
                form.ApplyTheme(switched ? !dark : dark);
                form.resize(switched ? QSize(1080, 720) : size);
                form.show();
                if (QString::fromLatin1(page) == u"spotlight") {
                    Model::Help::THelpContextResult ctx;
                    ctx.TopicId = QStringLiteral("rig.connection");
                    ctx.ContextSignature = QStringLiteral("TMainForm|main_0");
                    ctx.BreadcrumbText = QStringLiteral("RIG CONTROL > CAT CONNECTION");
                    ctx.SpotlightControlName = QStringLiteral("cmbRigPort");
                    ctx.SpotlightControlLabel = QStringLiteral("Port / TCP Selector");
                    ctx.SpotlightDescription =
                        QStringLiteral("Chooses serial /dev/tty port or custom tcp://host:port network CAT endpoint.");
                    form.ApplyContextResult(ctx, true);
                } else {
                    form.DisplayTopicById(QStringLiteral("rig.sdr_hardware_analysis"), true);
                }
                // Handling events can queue further layout and paint work, so several rounds are
                // run before positions are read.
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
                // The table stands under the article: scroll down to it.
                auto* scroll = form.findChild<QScrollArea*>(QStringLiteral("scrollHlpArticle"));
                auto* table = form.findChild<QWidget*>(QStringLiteral("pnlHlpComparisonBox"));
                // The scroll range and the table's position are valid only after layout. The 8
                // pixels leave a small gap above the table, and the scroll bar limits the value to
                // its range.
                if (scroll && table && table->isVisible())
                    scroll->verticalScrollBar()->setValue(table->y() - 8);
                if (switched) {
                    // The theme changes after content and scrolling are in place, so the picture
                    // shows widgets restyled while in use. The file name carries this final theme.
                    form.ApplyTheme(dark);
                    for (int i = 0; i < 5; ++i)
                        QApplication::processEvents();
                }
                const QString path = QDir(AFolder).filePath(
                    QStringLiteral("help-%1-%2-%3.png")
                        .arg(QLatin1String(page))
                        .arg(switched ? QStringLiteral("switched") : QString::number(size.width()))
                        .arg(dark ? "dark" : "light"));
                if (form.grab().save(path)) {
                    std::printf("%s\n", qPrintable(path));
                } else {
                    std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
                    // A failed write is remembered but the loop goes on, so the other pictures are
                    // still made.
                    ok = false;
                }
                form.hide();
            }
        }
    }
    return ok;
}

} // namespace Screenshot
