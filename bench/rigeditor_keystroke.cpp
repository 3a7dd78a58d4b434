// One keystroke in the rig-definition editor's source: a 2,000-line source made of
// the bundled definitions joined, one character typed at its end, which revalidates
// the source and refills the findings and command grids. Goal: under 16 ms, one frame.
#include "View.RigIniEditor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#ifndef QH_SOURCE_DIR
#error "QH_SOURCE_DIR names the source tree"
#endif

namespace {

QString JoinedDefinitions(int ALines)
{
    const QDir rigs(QStringLiteral(QH_SOURCE_DIR "/resources/rigs"));
    QStringList lines;
    for (const QString& name : rigs.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        QFile f(rigs.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        lines += QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
        if (lines.size() >= ALines)
            break;
    }
    lines = lines.mid(0, ALines);
    return lines.join(QLatin1Char('\n'));
}

void BM_Keystroke(benchmark::State& AState)
{
    View::RigIniEditor::TRigIniEditorForm form;
    form.resize(1200, 800);
    form.show();
    auto* source = form.findChild<QPlainTextEdit*>(QStringLiteral("memoRieSource"));
    if (!source) {
        AState.SkipWithError("no source editor");
        return;
    }
    source->setPlainText(JoinedDefinitions(2000));
    QApplication::processEvents();
    QTextCursor cursor(source->document());
    cursor.movePosition(QTextCursor::End);
    bool add = true;
    for (auto _ : AState) {
        // Typing and deleting in turn keeps the source the same size.
        if (add)
            cursor.insertText(QStringLiteral(";"));
        else
            cursor.deletePreviousChar();
        add = !add;
        QApplication::processEvents();
    }
    AState.counters["lines"] = double(source->document()->blockCount());
}

} // namespace

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
