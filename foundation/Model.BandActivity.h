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

    // Display texts. Numbers always use "." as the decimal separator.
    // "14.074" (MHz, three decimals) from 1000 kHz up, else "475.2 kHz".
    QString GetFrequencyMHzText() const;
    // "hh:mm:ssZ" of the spot time, "--" without one.
    QString GetTimeUTCText() const;
    // "42s", "1m 1s", "1h 2m" since the spot time (0s for a spot stamped after
    // ANowUTC), "--" without one.
    QString GetAgeText(const QDateTime& ANowUTC) const;
    // "lat, lon" with four decimals each, "--" without coordinates.
    QString GetCoordsText() const;
    // The text of one grid column (keys of DefaultGridColumns, exact case);
    // empty for any other key.
    QString GetFieldValue(const QString& AColKey, const QDateTime& ANowUTC) const;
    // The map popup card as one HTML fragment in the light or dark colours; every
    // text taken from the spot is escaped.
    QString GetPopupHtml(const QDateTime& ANowUTC, bool AIsDark) const;
};

// One column the band-activity grid offers.
struct TGridColumnDef
{
    const char* Key;
    const char* Caption;
    float DefaultWidth; // pixels
    bool DefaultVisible;
};

// The grid's columns in their default order.
inline constexpr TGridColumnDef DefaultGridColumns[] = {
    {"time_utc", "Time (UTC)", 104, true},
    {"age", "Age", 68, true},
    {"callsign", "Callsign", 96, true},
    {"freq_mhz", "Freq (MHz)", 96, true},
    {"band", "Band", 84, true},
    {"band_group", "Group", 80, true},
    {"mode", "Mode", 90, true},
    {"activity_type", "Activity Type", 108, true},
    {"source", "Source", 104, true},
    {"spotter", "Spotter", 92, true},
    {"grid", "Grid", 68, true},
    {"reference", "Ref (Park/Summit)", 112, true},
    {"location", "Location / Entity", 185, true},
    {"snr", "SNR / Speed", 92, true},
    {"comments", "Comments", 240, true},
    {"latitude", "Latitude", 78, false},
    {"longitude", "Longitude", 82, false},
};

// "&", "<", ">", the double quote and the apostrophe as entities (the ampersand
// first, so nothing is escaped twice).
QString EscapeHtml(const QString& AText);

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
// The same from UTF-8 bytes (a stored column read in place); the plain stored
// form builds no string.
QDateTime ParseIsoUtcTimestampUtf8(const char* AData, qsizetype ASize);
// Whole Unix seconds of a UTC time (date-time 0 included).
std::int64_t ToUnixSeconds(const QDateTime& AValue);

// "SRC|CALL|kHz|yyyymmddhhnn", kHz rounded with halves to even.
QString BuildSpotKey(const QString& ASource, const QString& ACallsign, double AFrequencyKHz,
                     const QDateTime& ASpotTimeUTC);

} // namespace Model::BandActivity
