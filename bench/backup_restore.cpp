// Backup and restore of a logbook-sized station database (about 200 MB of contact
// rows, made once in a temporary data folder), each next to the command-line tools
// doing the bare job on the same file in the same run:
//   backup:  the service's managed backup   vs  sqlite3 <db> ".backup x" + zip
//   restore: the service's whole-file restore (no safety backup)  vs  unzip + cp
// Three runs of each, the program and the tools taking turns to go first; the
// medians are compared. Peak memory growth of this process is measured around each
// of our operations (/proc/self/clear_refs resets VmHWM).
// Goals: median ratio at most 1.3 for both, peak memory growth under 64 MB.
// Exits 1 when a goal is missed, 2 when the bench could not run.
//
//   bench_backup_restore [--mb N]
#include "App.Paths.h"
#include "Service.Backup.h"
#include "Storage.ContactLog.h"
#include "Storage.Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr double KRatioGoal = 1.3;
constexpr double KMemoryGoalMb = 64.0;

// Finds the line of /proc/self/status that starts with AKey, colon included, and returns its
// number. std::stol skips the blanks before the digits and stops at the unit after them. The
// result is -1 when no line has the key.
long StatusKb(const char* AKey)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(AKey);
    while (std::getline(status, line))
        if (line.compare(0, n, AKey) == 0)
            return std::stol(line.substr(n));
    return -1;
}

// Resets the peak resident size to the current one; false when the kernel refuses.
bool ResetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    // The stream buffers the write, so a refusal by the kernel shows in the stream's state only
    // after the flush.
    f.flush();
    return bool(f);
}

struct TSample
{
    double Seconds = 0;
    double PeakGrowthMb = 0;
};

// Times one operation and takes the growth of the resident size around it. The status reads and
// the peak reset stay outside the timed span.
TSample Measure(const std::function<bool()>& AOp, bool& AOk)
{
    const bool reset = ResetPeak();
    // After a reset the baseline is the current resident size. Without one the old peak still
    // stands, so the baseline is that peak and only growth beyond it is counted.
    const long before = StatusKb(reset ? "VmRSS:" : "VmHWM:");
    const auto t0 = TClock::now();
    // AOp stands first so that it runs even after an earlier failure. AOk can only go from true to
    // false here, so one failed run marks the whole series.
    AOk = AOp() && AOk;
    TSample s;
    s.Seconds = std::chrono::duration<double>(TClock::now() - t0).count();
    // Both values are in kB: 51200 before and a peak of 71680 give 20 MB. A negative difference
    // counts as 0.
    s.PeakGrowthMb = double(std::max(0L, StatusKb("VmHWM:") - before)) / 1024.0;
    return s;
}

// Runs a tool to its end with no time limit. Its normal output is dropped and its errors appear on
// our stderr. A tool that cannot be started, crashes or exits with a code other than 0 gives
// false.
bool Run(const QString& AProgram, const QStringList& AArgs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (%s)\n", qPrintable(AProgram), qPrintable(p.errorString()));
        return false;
    }
    return true;
}

// Takes its own copy, so sorting leaves the caller's run order alone. Times of 2.0, 2.4 and 2.1 s
// give 2.1; an even count gives the upper of the two middle values, and an empty list 0.
double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

// Contact rows as a station logs them: mixed bands and modes, callsigns of many
// prefixes, a name, location and grid most of the time, free-text notes of varied
// length; ten years of contacts.
class TContactMaker
{
public:
    explicit TContactMaker(std::uint32_t ASeed) : FRng(ASeed) {}

    // Binds every named parameter of the INSERT in MakeDatabase, so a column added there needs its
    // value here too. The row depends on AN and on the generator's state, and each added or
    // removed Pick changes all the rows after it.
    void Bind(Storage::TStatement& AInsert, int AN)
    {
        static const std::array<const char*, 24> prefixes{"K",  "W",  "N",  "AA", "VE", "G",  "M",  "DL",
                                                          "F",  "I",  "EA", "JA", "VK", "ZL", "PY", "LU",
                                                          "OH", "SM", "LA", "OK", "SP", "UA", "HA", "YO"};
        static const std::array<const char*, 9> bands{"160m", "80m", "40m", "30m", "20m", "17m", "15m", "10m", "6m"};
        static const std::array<int, 9> bandKHz{1840, 3573, 7074, 10136, 14074, 18100, 21074, 28074, 50313};
        // FT8 is listed twice on purpose of weight: it comes up in two of six draws, the others in
        // one.
        static const std::array<const char*, 6> modes{"FT8", "FT8", "SSB", "CW", "FT4", "RTTY"};
        static const std::array<const char*, 16> names{"John", "Maria", "Hans", "Pierre", "Yuki", "Olga",
                                                       "Bob",  "Lars",  "Ana",  "Marco",  "Ken",  "Sven",
                                                       "Pat",  "Jose",  "Emma", "Tomasz"};
        static const std::array<const char*, 12> countries{"United States", "Canada",  "England", "Germany",
                                                           "France",        "Italy",   "Spain",   "Japan",
                                                           "Australia",     "Brazil",  "Finland", "Poland"};
        static const std::array<const char*, 14> phrases{
            "tnx fer QSO", "nice signal", "QSB", "worked on POTA activation", "73 es gud DX",
            "first contact on this band", "weak but readable", "pileup", "QRM from nearby station",
            "antenna: dipole", "confirmed via bureau", "sked", "long path", "contest exchange 599"};
        const std::string prefix = prefixes[Pick(prefixes.size())];
        std::string call = prefix + char('0' + Pick(10));
        // The suffix has two or three letters, since Pick(2) adds 0 or 1.
        for (std::size_t i = 0, n = 2 + Pick(2); i < n; ++i)
            call += char('A' + Pick(26));
        const std::size_t band = Pick(bands.size());
        const std::size_t mode = Pick(modes.size());
        const bool digital = std::strcmp(modes[mode], "FT8") == 0 || std::strcmp(modes[mode], "FT4") == 0;
        // Contacts lie 450 s apart with 0 to 399 s added, so the times always rise with AN: row 0
        // ends at offset 399 at the latest, and row 1 starts at 450 at the earliest.
        const std::int64_t epoch = 1577836800 + std::int64_t(AN) * 450 + std::int64_t(Pick(400));
        const QString when = QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(Qt::ISODate);
        std::string notes;
        // Joins none to three phrases with "; " between them. With none the notes stay empty, and
        // the same phrase may come twice.
        for (std::size_t i = 0, n = Pick(4); i < n; ++i)
            notes += (i ? "; " : "") + std::string(phrases[Pick(phrases.size())]);
        std::string grid;
        // A grid is two letters from A to R and two digits, such as "FN31".
        grid += char('A' + Pick(18));
        grid += char('A' + Pick(18));
        grid += char('0' + Pick(10));
        grid += char('0' + Pick(10));
        const auto text = [](const std::string& s) { return QString::fromStdString(s); };
        // The frequency is the band's base plus 0 to 2.999 kHz: 14074 with a draw of 1500 gives
        // 14075.5. A draw of 0 leaves the operator's name empty in about one row of four, and the
        // location in one of three.
        AInsert.Bind(":Callsign", text(call))
            .Bind(":ContactTimeUTC", when)
            .Bind(":ContactEpoch", epoch)
            .Bind(":FrequencyKHz", double(bandKHz[band]) + double(Pick(3000)) / 1000.0)
            .Bind(":Band", QString::fromLatin1(bands[band]))
            .Bind(":Mode", QString::fromLatin1(modes[mode]))
            .Bind(":RstSent", digital ? QStringLiteral("-%1").arg(Pick(20)) : QStringLiteral("59"))
            .Bind(":RstRcvd", digital ? QStringLiteral("-%1").arg(Pick(20)) : QStringLiteral("57"))
            .Bind(":PowerWatts", QStringLiteral("100"))
            .Bind(":OperatorName", Pick(4) ? QString::fromLatin1(names[Pick(names.size())]) : QString())
            .Bind(":Location", Pick(3) ? QStringLiteral("Near %1").arg(text(grid)) : QString())
            .Bind(":Country", QString::fromLatin1(countries[Pick(countries.size())]))
            .Bind(":GridSquare", text(grid))
            .Bind(":Notes", text(notes))
            .Bind(":StationCallsign", QStringLiteral("Q1BNC"))
            .Bind(":OperatorCallsign", QStringLiteral("Q1BNC"))
            .Bind(":MyGridSquare", QStringLiteral("FN31pr"))
            .Bind(":MyLocationName", QStringLiteral("Home"))
            .Bind(":MyRig", QStringLiteral("Transceiver 100 W"))
            .Bind(":CreatedAtUTC", when)
            .Bind(":UpdatedAtUTC", when);
    }

private:
    // Gives 0 to AN - 1, so it can index a list of AN entries directly. AN must not be 0, as it is
    // the divisor.
    std::size_t Pick(std::size_t AN) { return std::size_t(FRng() % AN); }
    std::mt19937 FRng;
};

std::int64_t DatabaseBytes(Storage::TDatabase& ADb)
{
    Storage::TStatement count(ADb, "PRAGMA page_count;");
    Storage::TStatement size(ADb, "PRAGMA page_size;");
    return count.Step() && size.Step() ? count.Int64(0) * size.Int64(0) : 0;
}

// Fills a new database until it reaches the target size and returns the number of contacts in
// ARows. Exceptions from the storage layer end here as a message and false.
bool MakeDatabase(const QString& APath, std::int64_t ATargetBytes, int& ARows)
{
    try {
        // The store makes the table and its indexes as the program has them.
        { Storage::TContactLogStorage schema(APath); }
        // The store above lives in a scope of its own, so it is gone before this second connection
        // opens the same file.
        Storage::TDatabase db;
        db.Open(APath);
        Storage::TStatement ins(
            db, "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, FrequencyKHz, Band, Mode, RstSent, "
                "RstRcvd, PowerWatts, OperatorName, Location, Country, GridSquare, Notes, StationCallsign, "
                "OperatorCallsign, MyGridSquare, MyLocationName, MyRig, CreatedAtUTC, UpdatedAtUTC) VALUES (:Callsign, "
                ":ContactTimeUTC, :ContactEpoch, :FrequencyKHz, :Band, :Mode, :RstSent, :RstRcvd, :PowerWatts, "
                ":OperatorName, :Location, :Country, :GridSquare, :Notes, :StationCallsign, :OperatorCallsign, "
                ":MyGridSquare, :MyLocationName, :MyRig, :CreatedAtUTC, :UpdatedAtUTC);");
        // A fixed seed makes the same contacts each time, so runs of the same size work on the
        // same data.
        TContactMaker maker(20240305);
        ARows = 0;
        // The size is looked at only between batches of 20000 rows, so the file ends somewhat
        // above the target.
        while (DatabaseBytes(db) < ATargetBytes) {
            // One transaction for the whole batch; otherwise SQLite would commit every row by
            // itself, which is far slower.
            db.Exec("BEGIN;");
            for (int i = 0; i < 20000; ++i, ++ARows) {
                // ARows runs on across the batches, which keeps the contact times rising through
                // the whole table.
                maker.Bind(ins, ARows);
                ins.Exec();
                // The prepared statement is used again for the next row and has to be reset before
                // that.
                ins.Reset();
            }
            db.Exec("COMMIT;");
        }
        // Moves what a write-ahead log still holds into the main file and empties the log, so the
        // rows are in the one file whose size is printed later.
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
        db.Close();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "making the database failed: %s\n", e.what());
        return false;
    }
}

// Replaces the file's content; true only when it opened and took every byte.
bool WriteText(const QString& APath, const QByteArray& AText)
{
    QFile f(APath);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(AText) == AText.size();
}

// Prints one table row: each run's pair, then the medians and their ratio. ATools must have at
// least as many entries as AOurs, as one index serves both.
void PrintRow(const char* AName, const std::vector<TSample>& AOurs, const std::vector<double>& ATools)
{
    std::vector<double> ours;
    for (const TSample& s : AOurs)
        ours.push_back(s.Seconds);
    std::printf("%-8s", AName);
    for (std::size_t i = 0; i < AOurs.size(); ++i)
        std::printf(" | %6.2f s %6.2f s", AOurs[i].Seconds, ATools[i]);
    std::printf(" | %6.2f s %6.2f s %5.2f\n", Median(ours), Median(ATools), Median(ours) / Median(ATools));
}

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 200;
    // The bound leaves room for the value after "--mb", so a trailing "--mb" is ignored. The last
    // one given wins, and a value that is no number becomes 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--mb") == 0)
            megabytes = std::max(1, std::atoi(argv[i + 1]));
    QCoreApplication app(argc, argv);
    // Line buffering shows each line at once even when the output goes to a file or pipe, in step
    // with the messages on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The folder is deleted with its content when root goes out of scope, so every return from
    // main below also removes the database and archives.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/qh_bench_backup_XXXXXX"));
    if (!root.isValid())
        return 2;
    // The program's data folder and the tools' scratch folder, side by side on one disk.
    qputenv("APPDATA", QFile::encodeName(root.path() + QStringLiteral("/appdata")));
    // Both variables are set before main first asks App::Paths for a path, so paths derived from
    // them fall in the temporary folder and not in the user's own data.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/appdata")));
    const QString tools = root.path() + QStringLiteral("/tools");
    QDir().mkpath(tools);
    const QString live = App::Paths::GetDatabasePath();

    const auto t0 = TClock::now();
    int rows = 0;
    // The cast comes before the shift, because 2048 MB and more would not fit in an int as bytes.
    if (!MakeDatabase(live, std::int64_t(megabytes) << 20, rows))
        return 2;
    const QString rigs = App::Paths::GetRigsDir();
    for (int i = 0; i < 12; ++i)
        WriteText(rigs + QStringLiteral("/Rig%1.ini").arg(i),
                  QByteArray("[pmFreqA]\r\nCommand=(FA...........;)\r\nReplyLength=0\r\n").repeated(40));
    WriteText(App::Paths::GetDataDir() + QStringLiteral("/OmniRig.ini"), "[RIG1]\nRigType=Rig0\nPollMs=500\n");
    std::printf("database: %d contacts, %.1f MB, made in %.1f s\n", rows, double(QFileInfo(live).size()) / 1048576.0,
                std::chrono::duration<double>(TClock::now() - t0).count());

    Service::Backup::TBackupRestoreService service;
    // Shared by all backup and restore runs of both sides; once false it stays false.
    bool ok = true;
    std::vector<TSample> oursBackup, oursRestore;
    std::vector<double> toolsBackup, toolsRestore;
    QString archive;
    const QString toolDb = tools + QStringLiteral("/copy.db");
    const QString toolZip = tools + QStringLiteral("/copy.zip");
    constexpr int KRuns = 3;

    for (int run = 0; run < KRuns; ++run) {
        // The previous archive is removed before the clock starts. The last run's archive stays,
        // as both restore sides need it.
        const auto ours = [&] {
            if (!archive.isEmpty())
                QFile::remove(archive);
            Model::Backup::TBackupArchiveInfo info;
            QString error;
            bool done = false;
            // A sample is stored even for a failed backup, which keeps this list as long as the
            // tools' list.
            oursBackup.push_back(Measure(
                [&] {
                    done = service.CreateManagedBackup(false, QStringLiteral("bench"), info, error, false);
                    return done;
                },
                ok));
            if (!done)
                std::fprintf(stderr, "backup failed: %s\n", qPrintable(error));
            archive = info.FilePath;
        };
        const auto bare = [&] {
            // Old copies go before the clock starts. zip would otherwise update the archive
            // already there instead of making a new one.
            QFile::remove(toolDb);
            QFile::remove(toolZip);
            const auto s = TClock::now();
            // zip runs only after a good copy by sqlite3. The old ok stands last, so the tools run
            // even when an earlier step failed.
            ok = Run(QStringLiteral("sqlite3"), {live, QStringLiteral(".backup '%1'").arg(toolDb)}) &&
                 Run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"), toolZip, toolDb}) && ok;
            toolsBackup.push_back(std::chrono::duration<double>(TClock::now() - s).count());
        };
        // Runs 0 and 2 start with the service and run 1 with the tools, so the gain from a file
        // cache warmed by the first does not always go to the same side.
        if (run % 2 == 0) {
            ours();
            bare();
        } else {
            bare();
            ours();
        }
    }
    if (archive.isEmpty() || !ok) {
        std::fprintf(stderr, "the backups did not run; no figures\n");
        return 2;
    }
    const double archiveMb = double(QFileInfo(archive).size()) / 1048576.0;
    const double toolZipMb = double(QFileInfo(toolZip).size()) / 1048576.0;

    // Where a restore spends its time: the steps the service reports, last run.
    std::vector<std::pair<std::string, TClock::time_point>> steps;
    // The hook keeps the name as a string of its own and the time of the call. It writes to steps
    // by reference, so that list has to live as long as restores run.
    service.SetRestoreStepHook([&steps](const char* AStep) { steps.emplace_back(AStep, TClock::now()); });
    TClock::time_point restoreStart;
    const QString unpacked = tools + QStringLiteral("/unpacked");
    const QString toolLive = tools + QStringLiteral("/live.db");
    for (int run = 0; run < KRuns; ++run) {
        const auto ours = [&] {
            QString safety, error;
            bool done = false;
            // Cleared each time, so only the last run's steps are left for the printout.
            steps.clear();
            restoreStart = TClock::now();
            oursRestore.push_back(Measure(
                [&] {
                    done = service.RestoreFromArchive(archive, false, safety, error);
                    return done;
                },
                ok));
            if (!done)
                std::fprintf(stderr, "restore failed: %s\n", qPrintable(error));
        };
        const auto bare = [&] {
            // Clearing the unpacked files is not timed. The copied live.db stays, so from the
            // second run on cp writes over an existing file.
            QDir(unpacked).removeRecursively();
            const auto s = TClock::now();
            // The tools unpack the service's own archive, so both sides restore the same data. The
            // cp step relies on the database lying at db/quillhaven.db in it; a change to the
            // archive's layout has to be followed here.
            ok = Run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), unpacked}) &&
                 Run(QStringLiteral("cp"), {unpacked + QStringLiteral("/db/quillhaven.db"), toolLive}) && ok;
            toolsRestore.push_back(std::chrono::duration<double>(TClock::now() - s).count());
        };
        if (run % 2 == 0) {
            ours();
            bare();
        } else {
            bare();
            ours();
        }
    }
    if (!ok) {
        std::fprintf(stderr, "the restores did not run; no figures\n");
        return 2;
    }

    std::printf("archives: ours %.1f MB, zip %.1f MB\n", archiveMb, toolZipMb);
    std::printf("%-8s", "");
    for (int i = 0; i < KRuns; ++i)
        std::printf(" | run %d ours  tools  ", i + 1);
    std::printf(" | median ours tools ratio\n");
    PrintRow("backup", oursBackup, toolsBackup);
    PrintRow("restore", oursRestore, toolsRestore);
    std::printf("restore steps (last run):");
    // Each figure is the time since the step before, the first since the start of the restore:
    // steps at 0.5 s and 2.0 s print +0.50 and +1.50. Time after the last step is not shown.
    TClock::time_point previous = restoreStart;
    for (const auto& [name, at] : steps) {
        std::printf(" %s +%.2f s", name.c_str(), std::chrono::duration<double>(at - previous).count());
        previous = at;
    }
    std::printf("\n");
    // Memory is judged by the worst sample of all backup and restore runs, not by a median as the
    // times are.
    double peak = 0;
    for (const auto* list : {&oursBackup, &oursRestore})
        for (const TSample& s : *list)
            peak = std::max(peak, s.PeakGrowthMb);
    // max_element's result is dereferenced directly, which needs at least one sample in each list;
    // KRuns must not be 0.
    std::printf("peak memory growth: backup %.1f MB, restore %.1f MB\n",
                std::max_element(oursBackup.begin(), oursBackup.end(),
                                 [](const TSample& a, const TSample& b) { return a.PeakGrowthMb < b.PeakGrowthMb; })->PeakGrowthMb,
                std::max_element(oursRestore.begin(), oursRestore.end(),
                                 [](const TSample& a, const TSample& b) { return a.PeakGrowthMb < b.PeakGrowthMb; })->PeakGrowthMb);

    const auto medianOf = [](const std::vector<TSample>& AList) {
        std::vector<double> v;
        for (const TSample& s : AList)
            v.push_back(s.Seconds);
        return Median(v);
    };
    // A ratio above 1 means the service was slower: 2.6 s against 2.0 s is 1.3, which still meets
    // the goal. The memory goal is strict, so exactly 64 MB misses it.
    const double backupRatio = medianOf(oursBackup) / Median(toolsBackup);
    const double restoreRatio = medianOf(oursRestore) / Median(toolsRestore);
    const bool backupMet = backupRatio <= KRatioGoal;
    const bool restoreMet = restoreRatio <= KRatioGoal;
    const bool memoryMet = peak < KMemoryGoalMb;
    std::printf("goal backup  <= %.1f x sqlite3 .backup + zip: %.2f %s\n", KRatioGoal, backupRatio, backupMet ? "met" : "NOT met");
    std::printf("goal restore <= %.1f x unzip + cp:            %.2f %s\n", KRatioGoal, restoreRatio, restoreMet ? "met" : "NOT met");
    std::printf("goal peak memory growth < %.0f MB:              %.1f MB %s\n", KMemoryGoalMb, peak, memoryMet ? "met" : "NOT met");
    return backupMet && restoreMet && memoryMet ? 0 : 1;
}
