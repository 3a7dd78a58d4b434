// One keystroke in the recorder window's search: 10,000 stored recordings, a
// character typed into (or deleted from) the search edit, which reads the matching
// recordings and the store's totals and refills the grid. The search "Q9" and "Q"
// both match every row, the heaviest refill. Goal: under 100 ms.
#include "Model.AudioRecording.h"
#include "Storage.AudioRecording.h"
#include "View.AudioRecorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_SearchKeystroke(benchmark::State& AState)
{
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    Storage::TAudioRecordingStorage store(QString(), dir.path() + QStringLiteral("/Recordings"));
    const int rows = int(AState.range(0));
    for (int i = 0; i < rows; ++i)
    {
        Model::AudioRecording::TAudioRecordingRecord r;
        r.FilePath = dir.path() + QStringLiteral("/Recordings/2024-05/rec_%1.wav").arg(i);
        r.Callsign = QStringLiteral("Q9%1").arg(QChar(QLatin1Char(char('A' + i % 26))));
        r.FrequencyKHz = 14000 + i % 350;
        r.Band = QStringLiteral("20m");
        r.Mode = QStringLiteral("SSB");
        r.DurationMs = 30000 + i;
        r.FileSizeBytes = 960044;
        r.Comments = QStringLiteral("Signal report and notes for contact %1").arg(i);
        r.ContactTimeUTC = 45000 + i / 1440.0;
        store.SaveRecording(r);
    }
    View::AudioRecorder::TAudioRecorderForm form;
    form.AttachDependencies(nullptr, &store, nullptr, nullptr, nullptr, nullptr);
    form.show();
    auto* search = form.findChild<QLineEdit*>(QStringLiteral("edtAudSearch"));
    if (!search)
    {
        AState.SkipWithError("no search edit");
        return;
    }
    search->setFocus();
    search->insert(QStringLiteral("Q"));
    QApplication::processEvents();
    bool add = true;
    for (auto _ : AState)
    {
        if (add)
            search->insert(QStringLiteral("9"));
        else
            search->backspace();
        add = !add;
        QApplication::processEvents();
    }
    AState.counters["rows"] = double(form.Recordings().size());
}

} // namespace

BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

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
