/*
 * Fills a callsign cache with made-up records, opens the lookup window on it in two themes and two
 * sizes, and saves five pictures for each combination. SaveCallsignLookupWindows builds the clock,
 * cache, storages and service once and hands the same objects to each form, so they have to
 * outlive the forms. PutSampleCache must run before the first lookup, because ShowCached waits for
 * records it expects to find there. A picture that cannot be written turns the result false but
 * the run goes on; an exception ends it.
 */
#include "Screenshot.CallsignLookup.h"

#include "Screenshot.Gallery.h"

#include "Model.JsonWriter.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.ContactLog.h"
#include "View.CallsignLookup.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>

#include <cstdio>
#include <exception>

namespace Screenshot {

namespace {

using Model::Callsign::TCallsignRecord;

// AInternational also picks the data source text, so a record with false reads "Callook (US)".
// Name and country are decoded as UTF-8 and may hold accented letters; call and class are Latin-1.
TCallsignRecord Sample(const char* ACall, const char* AName, const char* AClass, const char* ACountry,
                       bool AInternational)
{
    TCallsignRecord r;
    r.Callsign = QString::fromLatin1(ACall);
    r.Name = QString::fromUtf8(AName);
    r.OperClassDescription = QString::fromLatin1(AClass);
    r.Country = QString::fromUtf8(ACountry);
    r.Status = QStringLiteral("VALID");
    r.IsInternational = AInternational;
    r.DataSource = AInternational ? QStringLiteral("HamQTH DXCC") : QStringLiteral("Callook (US)");
    return r;
}

// What an operator's cache holds after an evening: one club station in full,
// an international entity, and ten callsigns of the log's recent contacts.
void PutSampleCache(Storage::TCallsignCache& ACache)
{
    // The rows are saved from top to bottom while the cache's clock moves forward, so reordering
    // them changes the times and the order seen in the pictures.
    const struct
    {
        const char* Call;
        const char* Name;
        const char* Class;
        const char* Country;
        bool International;
    } rows[] = {
        {"Q9ABC", "Anna Berglund", "", "Fictland", true},
        {"K1QH", "Kelly Quinn-Harrington of the Northeast Contest Society", "General", "United States", false},
        {"Q9DX", "Dominik Xaver", "", "Fictland", true},
        {"N2QH", "Nora Quill", "Amateur Extra", "United States", false},
        {"Q9EU", "Eero Uusitalo", "", "Fictland", true},
        {"W3QH", "Walter Hughes", "Technician", "United States", false},
        {"Q9JA", "Jun Arakawa", "", "Fictland", true},
        {"AB4QH", "Abigail Brooks", "General", "United States", false},
        {"Q9VK", "Vera Kowalczyk", "", "Fictland", true},
        {"KD5QH", "Kenji Dunmore", "Amateur Extra", "United States", false},
    };
    for (const auto& r : rows)
        ACache.SaveRecord(Sample(r.Call, r.Name, r.Class, r.Country, r.International));

    // The two records that get pictures of their own start from Sample as well and then receive
    // the address, zone and position fields by hand.
    TCallsignRecord intl = Sample("Q9ZZZ", "Zofia Zielinska", "", "Fictland", true);
    intl.LicenseType = QStringLiteral("Lakeside Province");
    intl.AddressLine1 = QStringLiteral("Lakeside");
    intl.AddressLine2 = QStringLiteral("Northern Shore, Fictland");
    intl.Continent = QStringLiteral("EU");
    intl.CQZone = QStringLiteral("14");
    intl.ITUZone = QStringLiteral("27");
    intl.DXCCCode = QStringLiteral("999");
    intl.GridSquare = QStringLiteral("JO50ai");
    intl.Latitude = 50.5;
    intl.Longitude = 10.25;
    // Has to stay the last assignment before the save: ToJson writes out the fields as they are
    // now, so a field set further down would be missing from the JSON text.
    intl.RawJson = Model::JsonWriter::Relayout(intl.ToJson().toUtf8(), 2);
    ACache.SaveRecord(intl);

    // Saved after the other eleven records, so it comes last in the cache's clock order.
    TCallsignRecord us = Sample("W1AW", "ARRL HQ OPERATORS CLUB", "", "United States", false);
    us.OperClassCode = QStringLiteral("E");
    us.LicenseType = QStringLiteral("CLUB");
    us.AddressLine1 = QStringLiteral("225 MAIN ST");
    us.AddressLine2 = QStringLiteral("NEWINGTON, CT 06111");
    us.Attn = QStringLiteral("ATTN: Station Manager");
    us.GridSquare = QStringLiteral("FN31pr");
    us.Latitude = 41.714775;
    us.Longitude = -72.72726;
    us.GrantDate = QStringLiteral("07/23/2020");
    us.ExpiryDate = QStringLiteral("10/03/2030");
    us.LastActionDate = QStringLiteral("07/23/2020");
    us.FRN = QStringLiteral("0004511143");
    // Built from the finished record, for the same reason as above; this is the text behind the
    // lookup-json picture.
    us.RawJson = Model::JsonWriter::Relayout(us.ToJson().toUtf8(), 2);
    ACache.SaveRecord(us);
}

// Shows the cached record of ACall (the lookups answer from the cache) and waits
// for it.
void ShowCached(View::CallsignLookup::TCallsignLookupForm& AForm, const QString& ACall)
{
    // The answer is not there when OpenWindow returns, it arrives while events are handled, hence
    // the loop below.
    AForm.OpenWindow(ACall, true);
    QElapsedTimer t;
    t.start();
    // Ends when the form holds exactly this callsign (the comparison minds upper and lower case)
    // or after 5 s. A timeout is not reported, and the caller then pictures whatever the form
    // shows. The 20 limits one round of event handling to 20 ms; it is no pause, and with an empty
    // queue the call returns at once.
    while (AForm.CurrentRecord().Callsign != ACall && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

bool SaveCallsignLookupWindows(const QString& AFolder)
{
    try {
        // A clock that steps a minute per reading: the cache's order and its
        // "cached at" times are the same in every run, so pictures compare.
        QDateTime clock(QDate(2026, 3, 14), QTime(9, 0));
        // The function keeps a reference to clock, so clock is declared first and destroyed last.
        // It adds the minute before returning: the first reading is 09:01, the second 09:02.
        Storage::TCallsignCache cache(QString(), [&clock] {
            clock = clock.addSecs(60);
            return clock;
        });
        PutSampleCache(cache);
        Storage::TBandActivityStorage settings;
        Storage::TContactLogStorage contacts;
        // Every answer comes from the cache; nothing may reach a real callbook.
        Service::ExternalServiceClient::TCallbookSessions sessions;
        // A lookup that missed the cache would be sent to a loopback address on this machine.
        Service::ExternalServiceClient::TExternalServiceClient client(
            Service::ExternalServiceClient::TServiceEndpoints::At(QStringLiteral("http://127.0.0.1:9")), sessions);
        // Wraps the same cache the form is given directly, so the service and the form work on one
        // set of records. The service keeps a pointer to this wrapper, which therefore has to be
        // declared before it.
        Service::FCCLookup::TStoreCallsignCache lookupCache(cache);
        Service::FCCLookup::TFCCLookupService service(&lookupCache, client);

        bool ok = true;
        // Two themes times two sizes times five pictures gives 20 files.
        for (const bool dark : {false, true}) {
            for (const QSize size : {QSize(920, 580), QSize(1280, 800)}) {
                // Gives for example "-920-dark.png". Only the width goes into the name, so a
                // further size needs a width of its own or it would overwrite these pictures.
                const QString suffix = QStringLiteral("-%1-%2.png")
                                           .arg(size.width())
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // A new form for each combination, because lookup-empty needs a window without a
                // record and a reused one would still hold Q9ZZZ.
                View::CallsignLookup::TCallsignLookupForm form;
                form.AttachDependencies(&cache, &service, &settings, &contacts);
                form.ApplyTheme(dark);
                form.resize(size);
                form.OpenWindow(QString(), false);
                QApplication::processEvents();
                // Found by object name, so a rename of the tab widget in the form has to be
                // repeated here.
                auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabDetails"));
                // With &= the right side runs even when ok is already false, so one failed picture
                // does not keep the others from being taken.
                ok &= SaveWithPopups(form, AFolder, QStringLiteral("lookup-empty") + suffix);
                ShowCached(form, QStringLiteral("W1AW"));
                ok &= SaveWithPopups(form, AFolder, QStringLiteral("lookup-us") + suffix);
                // The JSON and diagnostics pictures are taken while W1AW is still the current
                // record, which is why they come before the second lookup.
                tabs->setCurrentIndex(1);
                QApplication::processEvents();
                ok &= SaveWithPopups(form, AFolder, QStringLiteral("lookup-json") + suffix);
                tabs->setCurrentIndex(2);
                QApplication::processEvents();
                ok &= SaveWithPopups(form, AFolder, QStringLiteral("lookup-diagnostics") + suffix);
                // Back to the details tab first, otherwise lookup-intl would be a second picture
                // of the diagnostics tab.
                tabs->setCurrentIndex(0);
                ShowCached(form, QStringLiteral("Q9ZZZ"));
                ok &= SaveWithPopups(form, AFolder, QStringLiteral("lookup-intl") + suffix);
                form.hide();
            }
        }
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: lookup window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot
