#pragma once
// The ARQ tab's station directory without its widgets: the heard list's merge,
// the filter over heard and seed rows, the cell texts of the six columns, the
// count line, the selection by position in the filtered list and what each row
// action is to do. The tab owns the lists and carries the decisions out.
//
// Callsigns, locators and notes come from the air or from a TNC: every text
// here is plain text, for plain cells and plain labels only.
// Nothing here keeps state: plain values and pure functions, any thread.
#include "Model.ArqData.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace Model::ArqDirectory {

using Model::ArqData::TArqBandwidth;
using Model::ArqData::TArqEngineKind;
using Model::ArqData::TArqStationEntry;
using Model::ArqData::TArqStationRole;
using Model::FreeDvRigLock::TFreeDvRigLockPolicy;

inline constexpr std::int32_t KArqHeardLimit = 32;
inline constexpr double KArqDefaultDialKHz = 14109.0;   // without rig data
inline constexpr std::int32_t KArqMinHeardBandwidthHz = 200;
inline constexpr std::int32_t KArqHeardCenterAudioHz = 1500;
inline constexpr std::int32_t KArqNotesDisplayLimit = 256; // characters shown of a row's notes

// ---- filter lists (item 0 selected at creation)

// "All Bands", "Active Band", then the bands the directory knows.
QStringList ArqDirBandItems();
// "All Stations", "Winlink RMS", "P2P Calling", "Heard Live".
QStringList ArqDirFilterItems();
inline constexpr int KDirBandActive = 1;

struct TArqDirectoryFilter
{
    int BandIndex = 0;  // item of the band list; -1: nothing selected
    int RoleIndex = 0;  // item of the filter list; -1: nothing selected
    QString Search;     // the search field as typed
    QString RigBand;    // the rig's band, for "Active Band"; empty: not known
};

// The rows to show: heard entries (newest first), then the seed rows, each
// kept when it passes the band, role and search filters.
QList<TArqStationEntry> FilterDirectory(const QList<TArqStationEntry>& AHeard, const QList<TArqStationEntry>& ASeed,
                                        const TArqDirectoryFilter& AFilter);
// True when a new rig band must refresh the list: "Active Band" is selected and
// the trimmed band differs from the one the list was filtered with.
bool RigBandChangeRefreshes(int ABandIndex, const QString& AOldRigBand, const QString& ANewRigBand);
// "%d entries (%d live heard)".
QString DirectoryStatusText(int AShown, int AHeard);

// ---- heard list

struct TArqHeardReport
{
    QString Callsign;
    QString Grid;
    std::int32_t BandwidthHz = 0;
    float SnrDb = 0;
    QString Notes;
};

struct TArqHeardContext
{
    double RigFreqKHz = 0; // 0 or less: no rig data
    QString RigBand;
    TArqEngineKind Engine = Model::ArqData::aekCodec2Ofdm;
    QString StationGrid;
    QDateTime NowUtc;
};

// Merges one report into the heard list (newest first, one entry per callsign
// compared case-insensitively, at most 32). False, with the list unchanged,
// when the callsign normalises to nothing.
bool MergeStationHeard(QList<TArqStationEntry>& AHeard, const TArqHeardReport& AReport,
                       const TArqHeardContext& AContext);

// After the station locator changed: distance and bearing of every heard entry
// whose locator reads against it; entries that do not read keep theirs.
void UpdateHeardGeo(QList<TArqStationEntry>& AHeard, const QString& AStationGrid);

// ---- grid

enum TArqDirColumn : int
{
    adcCallsign = 0,
    adcFreq = 1,
    adcBandwidth = 2,
    adcRole = 3,
    adcGridDist = 4,
    adcModeNotes = 5
};
inline constexpr int KArqDirColumnCount = 6;

struct TArqDirColumnSpec
{
    const char* Title;
    int Width;
};
inline constexpr std::array<TArqDirColumnSpec, KArqDirColumnCount> KArqDirColumns{{{"Callsign / Ch", 92},
                                                                                  {"Freq (MHz)", 86},
                                                                                  {"BW", 52},
                                                                                  {"Role", 88},
                                                                                  {"Grid / Dist", 102},
                                                                                  {"Mode / Notes", 200}}};

// The plain text of one cell; empty for a column outside the six.
QString DirectoryCellText(const TArqStationEntry& AEntry, int AColumn);
// The notes as a cell shows them: at most 256 characters.
QString DisplayNotes(const QString& ANotes);

// ---- selection and row actions

// The filtered row the row actions work on: the view's current row, the first
// row when none is current, false for an empty list or a row past its end.
bool TryGetSelectedEntry(const QList<TArqStationEntry>& AFiltered, int AViewRow, TArqStationEntry& AEntry);

// Where an entry of one list stands in another: the row with the same role and
// callsign (case-insensitive), -1 when there is none. A selection follows its
// entry through a rebuilt list this way, never by its old row.
int IndexOfSameEntry(const QList<TArqStationEntry>& AList, const TArqStationEntry& AEntry);

// QSY + Stage, decided.
struct TArqQsyPlan
{
    bool Tune = false;           // ask the rig for FreqKHz in RigMode
    double FreqKHz = 0;
    QString RigMode;
    bool SetBandwidth = false;   // the settings' bandwidth becomes Bandwidth, applied and saved
    TArqBandwidth Bandwidth = Model::ArqData::abw500;
    bool StageTarget = false;    // the target call field becomes Callsign
    QString Callsign;
    QString LogLine;             // "Selected %s (%.4f MHz, %d Hz BW)."
};
TArqQsyPlan PlanQsyStage(const TArqStationEntry& AEntry, TFreeDvRigLockPolicy APolicy);

enum TArqConnectStep : int
{
    acsTunedOnly = 0,        // a calling channel: show Status, nothing else
    acsConnect = 1,          // the modem runs: connect to Callsign
    acsStartThenConnect = 2  // start the modem first; connect when it then runs
};

// QSY + Connect, decided after its QSY + Stage.
struct TArqConnectPlan
{
    TArqQsyPlan Qsy;
    TArqConnectStep Step = acsTunedOnly;
    QString Callsign;
    QString Status; // for acsTunedOnly
};
TArqConnectPlan PlanQsyConnect(const TArqStationEntry& AEntry, TFreeDvRigLockPolicy APolicy, bool AModemRunning);

// Stage Log, decided: nothing for a calling channel.
struct TArqStageLogPlan
{
    bool Stage = false;
    QString Callsign;  // into the quick-log's call field
    bool SetGrid = false;
    QString Grid;      // into its locator field when SetGrid
    QString Status;    // "Staged %s in Quick-Log"; then a quick-log lookup
};
TArqStageLogPlan PlanStageLog(const TArqStationEntry& AEntry);

// A double click runs QSY + Stage only on a data cell (the header is no row).
bool DoubleClickStages(int AViewRow, int AColumn);

} // namespace Model::ArqDirectory
