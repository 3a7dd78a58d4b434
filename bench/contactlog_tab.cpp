// The Contact Log tab at 50,000 contacts in one file, offscreen: opening the tab
// (controller creation, theme and the first paint of a filled grid), one search
// keystroke for a text every contact matches and for one none does (reload and
// repaint), and the paint of the grid scrolled by one page.
// Goals: opening and each keystroke under 100 ms, a painted page under 16 ms.
#include "Model.BandActivity.h"
#include "Model.ContactLog.h"
#include "Storage.ContactLog.h"
#include "Storage.Database.h"
#include "View.ContactLog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fills a contact database, builds a page of plain widgets around it and times a real controller
// driving them. TTab holds the file and the widgets for the whole run, and each benchmark gets its
// own controller from TTab::Open, so only one is attached to the widgets at a time. Work that
// should not count is put between PauseTiming and ResumeTiming, and painting is forced with
// repaint so that it falls inside the measured time. main must create the tab before the
// benchmarks run.
constexpr int kContacts = 50000;

// Page is declared before the widget pointers because their initializers pass it as parent. It
// owns them and deletes them with itself, so the raw pointers need no cleanup. Dir comes first so
// that its folder is removed last.
struct TTab
{
    QTemporaryDir Dir;
    QString Path;
    QWidget Page;
    QLabel* Count = new QLabel(&Page);
    QLineEdit* Search = new QLineEdit(&Page);
    QLabel* Badge = new QLabel(&Page);
    QLabel* Detail = new QLabel(&Page);
    QComboBox* Band = new QComboBox(&Page);
    QComboBox* Mode = new QComboBox(&Page);
    QLineEdit* Call = new QLineEdit(&Page);
    QTableView* Grid = new QTableView(&Page);

    TTab()
    {
        Path = Dir.filePath(QStringLiteral("bench.db"));
        { Storage::TContactLogStorage schema(Path); }
        // A connection local to the constructor: it closes when the constructor returns, before
        // Open hands the path to a controller.
        Storage::TDatabase db;
        db.Open(Path);
        // A single transaction spares SQLite a commit for each of the 50,000 rows.
        db.Exec("BEGIN;");
        Storage::TStatement ins(db, "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, FrequencyKHz, "
                                    "Band, Mode, RstSent, RstRcvd, OperatorName, Country, Notes, CreatedAtUTC, "
                                    "UpdatedAtUTC) VALUES (:C, :T, :E, :F, :B, :M, '-10', '-12', :O, :Y, "
                                    "'tnx fer QSO', :T, :T);");
        // Both lists are indexed by i % 4, so band and mode come in fixed pairs. Contact 5 is Q5X5
        // on 40m in CW at 14079 kHz; the frequency only adds variety and does not follow the band.
        static const char* const KBands[] = {"20m", "40m", "80m", "15m"};
        static const char* const KModes[] = {"FT8", "CW", "SSB", "FT4"};
        for (int i = 0; i < kContacts; ++i) {
            const QDateTime t = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 60);
            ins.Bind(":C", QStringLiteral("Q%1X%2").arg(i % 10).arg(i))
                .Bind(":T", Model::BandActivity::FormatIsoUtcTimestamp(t))
                .Bind(":E", Model::BandActivity::ToUnixSeconds(t))
                .Bind(":F", 14074.0 + i % 100)
                .Bind(":B", QString::fromLatin1(KBands[i % 4]))
                .Bind(":M", QString::fromLatin1(KModes[i % 4]))
                .Bind(":O", QStringLiteral("Operator %1").arg(i))
                .Bind(":Y", QStringLiteral("Freedonia"));
            ins.Exec();
            ins.Reset();
        }
        db.Exec("COMMIT;");
        auto* column = new QVBoxLayout(&Page);
        for (QWidget* w : std::initializer_list<QWidget*>{Count, Search, Badge, Detail, Band, Mode, Call, Grid})
            column->addWidget(w);
        Page.resize(1250, 900);
        // Qt's repaint does nothing on a hidden widget, so the page has to be shown before any
        // painting can be timed.
        Page.show();
        // Lets the pending show and layout events run now, so they don't land in the first
        // measurement.
        QApplication::processEvents();
    }

    // Hands out the page's own eight widgets, the same ones for each controller, so a controller
    // must not be used after the tab is gone.
    View::ContactLog::TContactLogControls Controls()
    {
        View::ContactLog::TContactLogControls c;
        c.LblLogCount = Count;
        c.EdtSearch = Search;
        c.LblStatusBadge = Badge;
        c.LblStatusDetail = Detail;
        c.CmbBand = Band;
        c.CmbMode = Mode;
        c.EdtCallsign = Call;
        c.Grid = Grid;
        return c;
    }
    std::unique_ptr<View::ContactLog::TContactLogController> Open()
    {
        View::ContactLog::TContactLogOptions options;
        options.DatabasePath = Path;
        auto log = std::make_unique<View::ContactLog::TContactLogController>(Controls(), nullptr, nullptr, nullptr,
                                                                             std::move(options));
        log->ApplyTheme(false);
        // repaint paints at once, where update would only queue the work for an event loop that
        // isn't running here.
        Grid->viewport()->repaint();
        return log;
    }
};

// Built once in main (after the application object), freed before it.
std::unique_ptr<TTab> GTab;

// Valid only between the creation and the reset of GTab in main.
TTab& Tab()
{
    return *GTab;
}

void BM_OpenTab(benchmark::State& AState)
{
    TTab& tab = Tab();
    for (auto _ : AState) {
        auto log = tab.Open();
        benchmark::DoNotOptimize(log->Contacts().size());
        AState.PauseTiming();
        // Destroyed while the clock is paused, so closing isn't counted as opening, and the old
        // controller lets go of the widgets before the next one is made.
        log.reset();
        AState.ResumeTiming();
    }
}

void Keystroke(benchmark::State& AState, const QString& AText)
{
    TTab& tab = Tab();
    auto log = tab.Open();
    for (auto _ : AState) {
        AState.PauseTiming();
        // Emptied outside the timing, so that setText changes the box in every iteration; Qt sends
        // no textChanged for a text that is already there.
        tab.Search->clear();
        AState.ResumeTiming();
        tab.Search->setText(AText);
        log->HandleSearchChanged();
        tab.Grid->viewport()->repaint();
    }
    // Rows held after the last search, which shows whether the run measured a text with matches or
    // one without.
    AState.counters["rows"] = double(log->Contacts().size());
}

void BM_SearchCommon(benchmark::State& AState)
{
    Keystroke(AState, QStringLiteral("Operator"));
}

void BM_SearchNothing(benchmark::State& AState)
{
    Keystroke(AState, QStringLiteral("zzzz-none"));
}

void BM_PaintScrolledPage(benchmark::State& AState)
{
    TTab& tab = Tab();
    auto log = tab.Open();
    QScrollBar* bar = tab.Grid->verticalScrollBar();
    for (auto _ : AState) {
        AState.PauseTiming();
        const int next = bar->value() + bar->pageStep();
        // Moves on by one page and starts over at the top when that would pass the end. With a
        // maximum of 100 and a page of 30 the positions are 0, 30, 60, 90 and then 0 again. The
        // move is not timed, only the paint.
        bar->setValue(next > bar->maximum() ? 0 : next);
        AState.ResumeTiming();
        tab.Grid->viewport()->repaint();
    }
}

// These lines register during static initialization, before main has built the tab, which is why
// the functions fetch it through Tab() when they run.
BENCHMARK(BM_OpenTab)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchNothing)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PaintScrolledPage)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    GTab = std::make_unique<TTab>();
    benchmark::RunSpecifiedBenchmarks();
    // Freed by hand because a global would otherwise live until after main returns, when the
    // application object its widgets need is already gone.
    GTab.reset();
    benchmark::Shutdown();
    return 0;
}
