// The CW tab's history search: with 5,000 saved conversations of 2 kB transcripts,
// one keystroke in the search field lists the matches again (store query and grid
// refill). Target: under 100 ms per keystroke.
#include "Storage.CwConversations.h"
#include "View.Modes.h"
#include "View.ModesCW.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Fills a temporary conversation store with generated records, attaches it to an off-screen form
// and times edits of the history search field. TFixture does this setup once, and the three
// benchmarks share it, each passing its own text to Keystroke. They capture the fixture by
// reference, so it must outlive the benchmark run in main.
constexpr int kConversations = 5000;

struct TFixture
{
    // Members are destroyed in reverse order: Form goes before Store, to which it was given a raw
    // pointer, and the folder goes last.
    QTemporaryDir Dir;
    std::unique_ptr<Storage::TCwConversationStorage> Store;
    std::unique_ptr<View::Modes::TModesForm> Form;
    QLineEdit* Search = nullptr;

    TFixture()
    {
        // Must precede the store's construction, so that APPDATA already names the temporary
        // folder by then.
        qputenv("APPDATA", Dir.path().toLocal8Bit());
        Store = std::make_unique<Storage::TCwConversationStorage>();
        QString transcript;
        while (transcript.size() < 2000)
            transcript += QStringLiteral("CQ CQ DE Q9ZZZ Q9ZZZ K UR RST 599 5NN NAME OTIS QTH HARBROOK FN31 <BT> ");
        for (int i = 0; i < kConversations; ++i) {
            Model::ModesCW::TCwConversationRecord r = Model::ModesCW::TCwConversationRecord::CreateNew();
            // Index 4443 gives Q3X4443, the callsign that the last benchmark searches for.
            r.Callsign = QStringLiteral("Q%1X%2").arg(i % 10).arg(i);
            // Three records in four, 3750 of 5000, are on 20m, the text of the common search.
            r.Band = (i % 4) ? QStringLiteral("20m") : QStringLiteral("40m");
            r.FrequencyKHz = 14060;
            r.Mode = QStringLiteral("CW");
            r.TranscriptText = transcript;
            Store->SaveConversation(r);
        }
        View::Modes::TModesControllerFactories f;
        f.Cw = View::Modes::CwControllerFactory();
        Form = std::make_unique<View::Modes::TModesForm>(nullptr, std::move(f));
        Form->AttachDependencies(Store.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        Search = Form->findChild<QLineEdit*>(QStringLiteral("edtCwHistSearch"));
    }
};

void Keystroke(benchmark::State& AState, TFixture& F, const QString& AText)
{
    for (auto _ : AState) {
        F.Search->setText(AText);
        // Qt does not emit textEdited for setText(), so the signal of a user's edit is raised by
        // hand.
        emit F.Search->textEdited(AText);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TFixture f;
    benchmark::RegisterBenchmark("HistorySearch/all", [&f](benchmark::State& s) { Keystroke(s, f, QString()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HistorySearch/common", [&f](benchmark::State& s) {
        Keystroke(s, f, QStringLiteral("20m"));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HistorySearch/one", [&f](benchmark::State& s) {
        Keystroke(s, f, QStringLiteral("Q3X4443"));
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
