#pragma once
// The band spot record that every spot feed fills, and the pure band, locator and
// UTC time helpers the rest of the program shares. Nothing here keeps state and
// nothing throws: unusable input gives the documented default.
//
// Date-times are QDateTime in UTC. The "no time" value (date-time 0) is
// 1899-12-30 00:00:00 UTC; a default-constructed (invalid) QDateTime stands for
// it as well (IsDateTimeZero).
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace Model::BandActivity {

struct TBandSpot
{
    QString SpotKey;
    QString SpotId;
    QString Source;
    QString Callsign;
    QString ActivatorName;
    QString Spotter;
    double FrequencyKHz = 0;
    QString Band;
    QString BandGroup;
    QString Mode;
    QString ActivityType;
    QDateTime SpotTimeUTC;
    double Latitude = 0;
    double Longitude = 0;
    bool HasCoords = false;
    double SpotterLat = 0;
    double SpotterLon = 0;
    bool HasSpotterCoords = false;
    QString GridSquare;
    QString Reference;
    QString LocationName;
    QString RegionCode;
    QString SNR;
    QString Comments;
    QDateTime FetchedAtUTC;

    // Normalises the callsigns and derives band, group, mode, activity type and,
    // where the feed left them empty, report, locator, coordinates and key.
    void FinalizeDerivedFields();
};

// One column of the band-activity grid as the operator arranged it.
struct TGridColumnPref
{
    QString ColKey;
    std::int32_t DisplayOrder = 0;
    bool IsVisible = false;
    float ColWidth = 0;
};

// Band name of a frequency; both edges of every band inclusive; "Other" outside.
QString BandFromFrequencyKHz(double AFrequencyKHz);
// "HF", "VHF", "UHF" or "Other" (lower edge inclusive, upper exclusive).
QString BandGroupFromFrequencyKHz(double AFrequencyKHz);

// Mode of a spot: the feed's mode when it has one, else comment words, else the
// frequency's usual use.
QString InferSpotMode(const QString& AFeedMode, const QString& AComment, const QString& ACallsign,
                      double AFrequencyKHz);
// "Beacon", "CW", "SSB", "FM", "Digital" or "Other".
QString ClassifyActivityType(const QString& AMode, const QString& AComment, const QString& ACallsign);

// Lenient locator reader: four or more characters, placed at the centre of the
// subsquare (six valid characters) or of the square. False leaves both at 0.
bool GridSquareToLatLon(const QString& AGridSquare, double& ALatitude, double& ALongitude);
// Six-character locator ("FN31pr"), empty outside -90..90 / -180..180.
QString GridSquareFromLatLon(double ALatitude, double ALongitude);

// First locator in a free text ("FN31pr", or an upper-case "FN31"), else empty.
QString ExtractGridSquareFromText(const QString& AText);
// "-12 dB", "18 WPM", "-12 dB / 18 WPM" or empty.
QString ExtractSignalReportText(const QString& AText);

// The "no time" value and its test.
QDateTime DateTimeZero();
bool IsDateTimeZero(const QDateTime& AValue);
// Current UTC time.
QDateTime NowUtc();

// yyyy-mm-ddThh:nn:ssZ of the time taken as UTC; date-time 0 gives 1899-12-30T00:00:00Z.
QString FormatIsoUtcTimestamp(const QDateTime& AValue);
// Reads yyyy-mm-ddThh:nn:ss... by position (separators unchecked, anything after
// the seconds ignored). Short or invalid texts give the current UTC time.
QDateTime ParseIsoUtcTimestamp(const QString& AText);
// Whole Unix seconds of a UTC time (date-time 0 included).
std::int64_t ToUnixSeconds(const QDateTime& AValue);

// "SRC|CALL|kHz|yyyymmddhhnn", kHz rounded with halves to even.
QString BuildSpotKey(const QString& ASource, const QString& ACallsign, double AFrequencyKHz,
                     const QDateTime& ASpotTimeUTC);

} // namespace Model::BandActivity
