// A helper process for the contact log's crash and full-disk tests.
//
//   qh_contactlog_helper save-loop <db>
//       saves contacts in a loop; after each SaveContact returns it prints
//       "<id> <n>" and flushes, until it is killed.
//   qh_contactlog_helper fill <db> <file size limit in bytes>
//       under the limit (SIGXFSZ ignored, so writes fail with EFBIG instead of
//       killing the process) saves until a save fails, printing "<id> <n>" for
//       each save and then "save-error <record's id> <text>".
//   qh_contactlog_helper export <db> <file size limit> <export file>
//       exports under the limit; prints "exported <count>" or "export-error <text>".
#include "Storage.ContactLog.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>

using Model::ContactLog::TContactRecord;

namespace {

TContactRecord Numbered(long AN)
{
    TContactRecord r;
    r.Callsign = QStringLiteral("Q9N%1").arg(AN);
    r.ContactTimeUTC = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(AN);
    r.FrequencyKHz = 14074 + double(AN % 100);
    r.Band = QStringLiteral("20m");
    r.Mode = QStringLiteral("FT8");
    r.Notes = QStringLiteral("contact number %1 ").arg(AN) + QString(200, QLatin1Char('n'));
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("save-loop")) {
        Storage::TContactLogStorage store(args[2]);
        for (long n = 1;; ++n) {
            TContactRecord r = Numbered(n);
            const std::int64_t id = store.SaveContact(r);
            std::printf("%lld %ld\n", static_cast<long long>(id), n);
            std::fflush(stdout);
        }
    }
    if (args.size() >= 4 && (args[1] == QLatin1String("fill") || args[1] == QLatin1String("export"))) {
        Storage::TContactLogStorage store(args[2]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(args[3].toLongLong());
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return 3;
        if (args[1] == QLatin1String("fill")) {
            for (long n = 1;; ++n) {
                TContactRecord r = Numbered(n);
                try {
                    const std::int64_t id = store.SaveContact(r);
                    std::printf("%lld %ld\n", static_cast<long long>(id), n);
                    std::fflush(stdout);
                } catch (const Storage::TDatabaseError& e) {
                    std::printf("save-error %lld %s\n", static_cast<long long>(r.Id), e.what());
                    break;
                }
            }
        } else if (args.size() >= 5) {
            try {
                std::printf("exported %d\n", store.ExportAllToAdif(args[4]));
            } catch (const std::exception& e) {
                std::printf("export-error %s\n", e.what());
            }
        }
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "usage: qh_contactlog_helper save-loop <db> | fill <db> <limit> | export <db> <limit> <file>\n");
    return 2;
}
