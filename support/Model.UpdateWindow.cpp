/*
 * Builds what an update window shows from one input record, with no state of its own. BuildView
 * takes the theme's colours, escapes the outside texts once and then fills one of three views: the
 * offered release, which downloading shares, up to date, and error. Fields a view does not set
 * keep the defaults of TUpdateView. The status texts made by ConnectingText and ProgressText are
 * plain; BuildView escapes whatever arrives in the input's ProgressText, so a caller passes them
 * on as they are.
 */
#include "Model.UpdateWindow.h"

#include "Model.Theme.h"

#include <algorithm>

namespace Model::UpdateWindow {

namespace {

QString Esc(const QString& AText)
{
    return AText.toHtmlEscaped();
}

QString Mb(std::int64_t ABytes)
{
    return QString::number(double(ABytes) / 1048576.0, 'f', 1);
}

} // namespace

QString WarningColor(bool AIsDark)
{
    return AIsDark ? QStringLiteral("#FBBF24") : QStringLiteral("#B45309");
}

int NotesLabelHeight(int ANoteCount)
{
    // Up to three notes the minimum applies (3 * 26 + 48 = 126, so 142); four notes give 152.
    return std::max(26 * ANoteCount + 48, 142);
}

TUpdateView BuildView(const TUpdateViewInput& AInput)
{
    using Model::Theme::ColorToHtmlHex;
    const Model::Theme::TThemePalette pal = Model::Theme::GetThemePalette(AInput.IsDark);
    const QString heading = ColorToHtmlHex(pal.TitleText);
    const QString body = ColorToHtmlHex(pal.PrimaryText);
    const QString muted = ColorToHtmlHex(pal.MutedText);
    const QString accent = ColorToHtmlHex(pal.AccentText);
    const QString warning = WarningColor(AInput.IsDark);
    const Model::Update::TQuillUpdateManifest& m = AInput.Manifest;
    // The escaped copies are for the HTML fields. The caption is a plain window title and takes
    // m.Version itself, as entities would show there literally.
    const QString version = Esc(m.Version);
    const QString installed = Esc(AInput.InstalledVersion);
    const QString host = Esc(AInput.UpdateHost);

    TUpdateView v;
    if (AInput.Mode == udmAvailable || AInput.Mode == udmDownloading) {
        v.Caption = QStringLiteral("Quillhaven Update Available (v%1)").arg(m.Version);
        v.Title = QStringLiteral("<font color=\"%1\"><b>Quillhaven v%2 Available</b></font>").arg(heading, version);
        // These templates take their values in one arg call, so a "%1" inside a version or note is
        // not taken for a marker. Splitting a call into a chain would lose that.
        v.Meta = QStringLiteral("<font color=\"%1\">Installed:</font> <font color=\"%2\"><b>v%3</b></font>   &#8594;   "
                                "<font color=\"%4\">New:</font> <font color=\"%5\"><b>v%6</b></font>  "
                                "<font color=\"%7\">(%8)</font>")
                     .arg(muted, body, installed, muted, accent, version, muted, Esc(m.FormatFileSizeMB()));
        // A busy warning replaces the installer line rather than joining it; one of blanks counts
        // as none.
        const QString busy = AInput.BusyWarning.trimmed();
        if (!busy.isEmpty())
            v.Notice = QStringLiteral("<font color=\"%1\"><b>Note:</b> %2</font>").arg(warning, Esc(busy));
        else
            // The program never installs by itself: it closes and opens the
            // package's folder for the operator.
            v.Notice = QStringLiteral("<font color=\"%1\">Official <b>%2</b> installer  &#8226;  SHA-256: "
                                      "<b>%3...</b>  &#8226;  You install it</font>")
                           .arg(muted, host, Esc(m.Sha256Hex.left(16)));
        QString notes =
            QStringLiteral("<font color=\"%1\"><b>What's New in v%2</b></font><br><br>").arg(accent, version);
        if (m.ReleaseNotes.isEmpty()) {
            notes += QStringLiteral("<font color=\"%1\">&#8226; Performance, CAT rig compatibility, and stability "
                                    "improvements.</font>")
                         .arg(body);
        } else {
            for (qsizetype i = 0; i < m.ReleaseNotes.size(); ++i) {
                // The break goes between notes, so none trails after the last.
                if (i > 0)
                    notes += QStringLiteral("<br>");
                notes += QStringLiteral("<font color=\"%1\"><b>&#8226;</b></font> <font color=\"%2\">%3</font>")
                             .arg(accent, body, Esc(m.ReleaseNotes.at(i)));
            }
        }
        v.Notes = notes;
        // The built-in sentence shown without notes has a count of 0 and gets the minimum height.
        v.NotesLabelHeight = NotesLabelHeight(int(m.ReleaseNotes.size()));
        if (AInput.Mode == udmDownloading) {
            // The notes box is 56 shorter than in the offer, while the status line stands at 258
            // and the progress track begins at 286. Skip and install stay hidden by default.
            v.NotesBoxHeight = 128;
            v.StatusVisible = true;
            v.StatusTop = 258;
            v.StatusText = QStringLiteral("<font color=\"%1\">%2</font>").arg(accent, Esc(AInput.ProgressText));
            v.CloseLeft = 392;
            v.CloseWidth = 144;
            v.CloseText = QStringLiteral("Cancel Download");
        } else {
            v.NotesBoxHeight = 184;
            v.SkipVisible = true;
            v.InstallVisible = true;
            // In a Qt button text "&&" shows one ampersand; a single one would mark a shortcut
            // key.
            v.InstallText = QStringLiteral("Download && Install");
            v.CloseText = QStringLiteral("Remind Me Later");
        }
        return v;
    }

    // From here on the values serve both remaining modes; a mode that is not up to date ends in
    // the error view.
    v.Caption = QStringLiteral("Quillhaven Software Update");
    v.NotesLabelHeight = 120;
    v.NotesBoxHeight = 184;
    if (AInput.Mode == udmUpToDate) {
        v.Title = QStringLiteral("<font color=\"%1\"><b>Quillhaven is Up to Date</b></font>").arg(heading);
        v.Meta = QStringLiteral("<font color=\"%1\">Installed Version:</font> <font color=\"%2\"><b>v%3</b></font>")
                     .arg(muted, accent, installed);
        v.Notice = QStringLiteral("<font color=\"%1\">Checked official release feed at <b>https://%2</b>.</font>")
                       .arg(muted, host);
        // If the manifest brought no version, the installed one is named, so the brackets do not
        // hold a bare "v".
        v.Notes = QStringLiteral("<font color=\"%1\">You are running the latest available release (<b>v%2</b>)."
                                 "<br><br>Quillhaven automatically checks for new updates on startup when enabled in "
                                 "Station Configuration.</font>")
                      .arg(body, m.Version.isEmpty() ? installed : version);
        v.CloseLeft = 416;
        v.CloseWidth = 120;
        v.CloseText = QStringLiteral("Close");
        return v;
    }
    v.Title = QStringLiteral("<font color=\"%1\"><b>Unable to Check for Updates</b></font>").arg(heading);
    v.Meta = QStringLiteral("<font color=\"%1\">Installed Version:</font> <font color=\"%2\"><b>v%3</b></font>")
                 .arg(muted, body, installed);
    v.Notice = QStringLiteral("<font color=\"%1\">Could not reach the official update feed at https://%2.</font>")
                   .arg(warning, host);
    v.Notes = QStringLiteral("<font color=\"%1\">%2</font>").arg(body, Esc(AInput.ErrorText));
    // The install button doubles as the retry button and stays hidden if the caller has nothing to
    // run for it.
    v.InstallVisible = AInput.HasRetryHandler;
    v.InstallText = QStringLiteral("Retry Check");
    v.CloseText = QStringLiteral("Close");
    return v;
}

QRectF ProgressTrackRect(double APanelWidth)
{
    // The margin is 28 on both sides: a panel of 560 has a track 504 wide and 18 high.
    return QRectF(QPointF(28, 286), QPointF(APanelWidth - 28, 304));
}

QRectF ProgressBarRect(double APanelWidth, int APercent)
{
    if (APercent <= 0)
        return {};
    const double pct = std::min(APercent, 100);
    // The bar lies one unit inside the track. In a panel of 560, 50 percent gives 502 / 2 = 251
    // and 100 percent ends at 531, one short of the track's edge; 1 percent would be about 5 and
    // is raised to 14.
    const double width = std::max(14.0, (ProgressTrackRect(APanelWidth).width() - 2) * pct / 100.0);
    return QRectF(QPointF(29, 287), QPointF(29 + width, 303));
}

QString ConnectingText(const QString& AUpdateHost, const Model::Update::TQuillUpdateManifest& AManifest)
{
    // The arg call belongs to the last literal alone, so a percent sign in the host is left as it
    // is.
    return QStringLiteral("Connecting to ") + AUpdateHost + QStringLiteral(" (%1)...").arg(AManifest.FormatFileSizeMB());
}

QString ProgressText(const Model::Update::TQuillDownloadProgress& AProgress)
{
    const double speed = AProgress.SpeedBytesPerSec / 1048576.0;
    // Without a known total the percentage and the total are left out, as they would read 0.
    if (double(AProgress.TotalBytes) / 1048576.0 > 0)
        return QStringLiteral("Downloading: %1 / %2 MB (%3%)  |  %4 MB/s  |  Verifying SHA-256 next...")
            .arg(Mb(AProgress.BytesReceived), Mb(AProgress.TotalBytes), QString::number(AProgress.Percent),
                 QString::number(speed, 'f', 1));
    return QStringLiteral("Downloading: %1 MB  |  %2 MB/s...").arg(Mb(AProgress.BytesReceived), QString::number(speed, 'f', 1));
}

} // namespace Model::UpdateWindow
