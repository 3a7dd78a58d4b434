// Compares the PNG files of two folders pixel for pixel: for each picture of the
// first folder, "same", "size" (the sizes differ), "missing", or the number of
// differing pixels and the rectangle around them. With a third folder, writes
// each differing picture there with the differing pixels in magenta.
// Exit status 0 when every picture is the same, 1 otherwise, 2 on bad use.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "use: qh_screenshot_compare <before folder> <after folder> [<diff folder>]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir before(QString::fromLocal8Bit(argv[1]));
    const QDir after(QString::fromLocal8Bit(argv[2]));
    const QString diffDir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (!diffDir.isEmpty())
        QDir().mkpath(diffDir);
    int changed = 0;
    for (const QString& name : before.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QImage a = QImage(before.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(after.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        if (b.isNull()) {
            std::printf("%-48s missing\n", qPrintable(name));
            ++changed;
            continue;
        }
        if (a.size() != b.size()) {
            std::printf("%-48s size %dx%d -> %dx%d\n", qPrintable(name), a.width(), a.height(), b.width(), b.height());
            ++changed;
            continue;
        }
        QImage marked = b;
        QRect box;
        long count = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            auto* rm = reinterpret_cast<QRgb*>(marked.scanLine(y));
            for (int x = 0; x < a.width(); ++x)
                if (ra[x] != rb[x]) {
                    ++count;
                    box |= QRect(x, y, 1, 1);
                    rm[x] = qRgb(255, 0, 255);
                }
        }
        if (count == 0) {
            std::printf("%-48s same\n", qPrintable(name));
            continue;
        }
        ++changed;
        std::printf("%-48s %ld pixels differ in %d,%d %dx%d\n", qPrintable(name), count, box.x(), box.y(), box.width(),
                    box.height());
        if (!diffDir.isEmpty())
            marked.save(QDir(diffDir).filePath(name));
    }
    return changed == 0 ? 0 : 1;
}
