/*
 * Keeps its own database connection and refills one table from rows held in memory. Call Prepare
 * first, then Run as the timed part, with Clear before each further Run. Formatting of times
 * happens in Prepare, so Run's cost is binding, inserting and committing.
 */
#pragma once
// The bare insert loop the spot benchmarks compare SaveSpots with: the same rows
// in one transaction on a plain connection, every text prepared before the loop.
#include "Model.BandActivity.h"
#include "Storage.Database.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace Bench {

using Model::BandActivity::TBandSpot;

class TBareInsert
{
public:
    explicit TBareInsert(const QString& APath)
    {
        FDb.Open(APath);
        // Run's INSERT names no columns, so its 26 values must follow the column order given here.
        // An existing table is kept along with its rows; call Clear if the file may already hold
        // some.
        FDb.Exec("CREATE TABLE IF NOT EXISTS BandActivity (SpotKey TEXT PRIMARY KEY, SpotId TEXT, Source TEXT, "
                 "Callsign TEXT, ActivatorName TEXT, Spotter TEXT, FrequencyKHz REAL, Band TEXT, BandGroup TEXT, "
                 "Mode TEXT, ActivityType TEXT, SpotTimeUTC TEXT, SpotEpoch INTEGER, Latitude REAL, Longitude REAL, "
                 "HasCoords INTEGER, SpotterLat REAL, SpotterLon REAL, HasSpotterCoords INTEGER, GridSquare TEXT, "
                 "Reference TEXT, LocationName TEXT, RegionCode TEXT, SNR TEXT, Comments TEXT, FetchedAtUTC TEXT);");
    }

    // The same rows, with every text prepared before the loop.
    void Prepare(const QList<TBandSpot>& ASpots)
    {
        // A second Prepare replaces the rows instead of adding to them.
        FRows.clear();
        // Taken once, so all rows of a batch share the same fetch time and the clock is not read
        // per row.
        const QString fetched = Model::BandActivity::FormatIsoUtcTimestamp(Model::BandActivity::NowUtc());
        for (const TBandSpot& s : ASpots)
            FRows.push_back({s, Model::BandActivity::FormatIsoUtcTimestamp(s.SpotTimeUTC),
                             Model::BandActivity::ToUnixSeconds(s.SpotTimeUTC), fetched});
    }

    // SpotKey is the primary key and Run uses a plain INSERT, so running the same rows twice
    // without this would break on the first repeated key. For the same reason the prepared spots
    // need distinct keys.
    void Clear() { FDb.Exec("DELETE FROM BandActivity;"); }

    void Run()
    {
        // One transaction spans all rows, so the cost of a commit is paid once per Run and not
        // once per row.
        Storage::TTransaction tx(FDb);
        // Built once outside the loop and reused, so the SQL text is not prepared again for each
        // row.
        Storage::TStatement q(
            FDb, "INSERT INTO BandActivity VALUES (:SpotKey, :SpotId, :Source, :Callsign, :ActivatorName, :Spotter, "
                 ":FrequencyKHz, :Band, :BandGroup, :Mode, :ActivityType, :SpotTimeUTC, :SpotEpoch, :Latitude, "
                 ":Longitude, :HasCoords, :SpotterLat, :SpotterLon, :HasSpotterCoords, :GridSquare, :Reference, "
                 ":LocationName, :RegionCode, :SNR, :Comments, :FetchedAtUTC);");
        for (const TRow& r : FRows) {
            const TBandSpot& s = r.Spot;
            // Readies the statement for another execution; all 26 parameters are then bound anew,
            // so no value carries over from the previous row.
            q.Reset();
            q.Bind(":SpotKey", s.SpotKey)
                .Bind(":SpotId", s.SpotId)
                .Bind(":Source", s.Source)
                .Bind(":Callsign", s.Callsign)
                .Bind(":ActivatorName", s.ActivatorName)
                .Bind(":Spotter", s.Spotter)
                .Bind(":FrequencyKHz", s.FrequencyKHz)
                .Bind(":Band", s.Band)
                .Bind(":BandGroup", s.BandGroup)
                .Bind(":Mode", s.Mode)
                .Bind(":ActivityType", s.ActivityType)
                .Bind(":SpotTimeUTC", r.SpotTime)
                .Bind(":SpotEpoch", r.Epoch)
                .Bind(":Latitude", s.Latitude)
                .Bind(":Longitude", s.Longitude)
                .Bind(":HasCoords", s.HasCoords)
                .Bind(":SpotterLat", s.SpotterLat)
                .Bind(":SpotterLon", s.SpotterLon)
                .Bind(":HasSpotterCoords", s.HasSpotterCoords)
                .Bind(":GridSquare", s.GridSquare)
                .Bind(":Reference", s.Reference)
                .Bind(":LocationName", s.LocationName)
                .Bind(":RegionCode", s.RegionCode)
                .Bind(":SNR", s.SNR)
                .Bind(":Comments", s.Comments)
                .Bind(":FetchedAtUTC", r.FetchedAt)
                .Exec();
        }
        tx.Commit();
    }

private:
    struct TRow
    {
        // Held by value, so the caller's list may change or go away after Prepare.
        TBandSpot Spot;
        QString SpotTime;
        std::int64_t Epoch;
        QString FetchedAt;
    };
    Storage::TDatabase FDb;
    std::vector<TRow> FRows;
};

} // namespace Bench
