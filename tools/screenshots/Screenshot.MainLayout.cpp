/*
 * Shows one main window, resizes it through a fixed list of sizes and saves a picture of each,
 * then takes one more with another tool tab in front. The theme goes in through the start
 * arguments, so a single call covers a single theme. A failed save is reported and remembered, and
 * the remaining pictures are still taken.
 */
#include "Screenshot.MainLayout.h"

#include "View.Main.h"

#include <QApplication>
#include <QDir>
#include <QSize>
#include <QTabWidget>

#include <cstdio>

namespace Screenshot {

bool SaveMainWindowSizes(const QString& AFolder, bool AIsDark)
{
    // Width breakpoints at the design height; the short variant at the design
    // width (usable height 699 and 700).
    static const QSize KSizes[] = {
        {1024, 768}, {1219, 920}, {1220, 920}, {1299, 920}, {1300, 920}, {1280, 823}, {1280, 824},
    };
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), AIsDark ? QStringLiteral("-dark") : QStringLiteral("-light")};
    TMainForm form(std::move(options));
    form.show();
    bool ok = true;
    for (const QSize& size : KSizes) {
        form.resize(size);
        // Lets the pending resize and layout events run, so the grab shows the new size settled.
        QApplication::processEvents();
        const QString path =
            QDir(AFolder).filePath(QStringLiteral("main-%1x%2-%3.png")
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(AIsDark ? QStringLiteral("dark") : QStringLiteral("light")));
        if (!form.grab().save(path)) {
            std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
            ok = false;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    // The Contact Log tab's entry card at the smallest size, where its columns shrink.
    form.resize(1024, 768);
    // Without that tab widget the picture is still taken, with whatever the window shows.
    if (auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabMainTools")))
        tabs->setCurrentIndex(1);
    QApplication::processEvents();
    const QString log = QDir(AFolder).filePath(
        QStringLiteral("main-log-1024x768-%1.png").arg(AIsDark ? QStringLiteral("dark") : QStringLiteral("light")));
    if (form.grab().save(log)) {
        std::printf("%s\n", qPrintable(log));
    } else {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(log));
        ok = false;
    }
    form.close();
    // True only if every picture, the log tab's included, was written.
    return ok;
}

} // namespace Screenshot
