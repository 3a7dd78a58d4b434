// One keystroke in the help window's search box: the topics filtered and ranked,
// the list refilled and, when the first match changes, its article rendered.
// Typing "s", "sd", "sdr" and deleting back in turn walks between topics with and
// without the comparison table. Goal: under 50 ms.
#include "View.Help.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace {

void BM_SearchKeystroke(benchmark::State& AState)
{
    View::Help::THelpForm form;
    form.resize(1080, 720);
    form.show();
    auto* search = form.findChild<QLineEdit*>(QStringLiteral("edtHlpSearch"));
    if (!search) {
        AState.SkipWithError("no search box");
        return;
    }
    QApplication::processEvents();
    const QStringList steps = {QStringLiteral("s"), QStringLiteral("sd"), QStringLiteral("sdr"), QStringLiteral("sd"),
                               QStringLiteral("s"), QString()};
    qsizetype i = 0;
    for (auto _ : AState) {
        search->setText(steps.at(i));
        i = (i + 1) % steps.size();
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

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
