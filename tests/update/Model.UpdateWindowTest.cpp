// What the update window shows per mode, the notes height, the progress bar and
// the status lines.
#include "Model.Theme.h"
#include "Model.UpdateWindow.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::UpdateWindow;
using Model::Update::TQuillDownloadProgress;
using Model::Update::TQuillUpdateManifest;

TUpdateViewInput Input(TUpdateDialogMode AMode)
{
    TUpdateViewInput in;
    in.Mode = AMode;
    in.Manifest = TQuillUpdateManifest::CreateEmpty("quillhaven.example");
    in.Manifest.IsValid = true;
    in.Manifest.Version = "2.1";
    // 1572864 is 1.5 * 1048576, which the offer shows as 1.5 MB.
    in.Manifest.FileSize = 1572864;
    in.Manifest.Sha256Hex = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    in.UpdateHost = "quillhaven.example";
    in.InstalledVersion = "0.1.0.1";
    in.IsDark = true;
    return in;
}

// The error mode has two rows because its retry button depends on HasRetryHandler. While
// downloading, the notes box shrinks from 184 to 128 and the status moves up from 292 to 258,
// which puts it above the progress track that starts at 286.
TEST(UpdateWindowView, ControlsAndPlacesOfEachMode)
{
    const struct
    {
        TUpdateDialogMode Mode;
        bool Retry;
        const char* Caption;
        int NotesBox, NotesLabel;
        bool Status, Skip, Install;
        // A doubled ampersand is how Qt button text shows a single one; a lone one would mark a
        // shortcut key.
        const char* InstallText;
        int CloseLeft, CloseWidth;
        const char* CloseText;
    } cases[] = {
        {udmAvailable, false, "Quillhaven Update Available (v2.1)", 184, 142, false, true, true, "Download && Install", 204,
         136, "Remind Me Later"},
        {udmDownloading, false, "Quillhaven Update Available (v2.1)", 128, 142, true, false, false, "", 392, 144,
         "Cancel Download"},
        {udmUpToDate, false, "Quillhaven Software Update", 184, 120, false, false, false, "", 416, 120, "Close"},
        {udmError, false, "Quillhaven Software Update", 184, 120, false, false, false, "Retry Check", 204, 136, "Close"},
        {udmError, true, "Quillhaven Software Update", 184, 120, false, false, true, "Retry Check", 204, 136, "Close"},
    };
    for (const auto& c : cases) {
        TUpdateViewInput in = Input(c.Mode);
        in.HasRetryHandler = c.Retry;
        const TUpdateView v = BuildView(in);
        SCOPED_TRACE(c.Caption);
        EXPECT_EQ(v.Caption, c.Caption);
        EXPECT_EQ(v.NotesBoxHeight, c.NotesBox);
        EXPECT_EQ(v.NotesLabelHeight, c.NotesLabel);
        EXPECT_EQ(v.StatusVisible, c.Status);
        EXPECT_EQ(v.StatusTop, c.Status ? 258 : 292);
        EXPECT_EQ(v.SkipVisible, c.Skip);
        EXPECT_EQ(v.InstallVisible, c.Install);
        // The text counts only on a visible button, so the strings in rows with a hidden one
        // demand nothing of BuildView.
        if (c.Install) {
            EXPECT_EQ(v.InstallText, c.InstallText);
        }
        EXPECT_EQ(v.CloseLeft, c.CloseLeft);
        EXPECT_EQ(v.CloseWidth, c.CloseWidth);
        EXPECT_EQ(v.CloseText, c.CloseText);
    }
}

TEST(UpdateWindowView, TemplatesOfAnOfferAndOutsideTextAsText)
{
    const Model::Theme::TThemePalette pal = Model::Theme::GetThemePalette(true);
    const QString accent = Model::Theme::ColorToHtmlHex(pal.AccentText);
    const QString body = Model::Theme::ColorToHtmlHex(pal.PrimaryText);
    const QString muted = Model::Theme::ColorToHtmlHex(pal.MutedText);
    TUpdateViewInput in = Input(udmAvailable);
    const TUpdateView plain = BuildView(in);
    // With no release notes in the manifest, one stock line stands in for the list.
    EXPECT_EQ(plain.Notes, QStringLiteral("<font color=\"%1\"><b>What's New in v2.1</b></font><br><br><font color=\"%2\">"
                                          "&#8226; Performance, CAT rig compatibility, and stability improvements.</font>")
                               .arg(accent, body));
    // The marker %1 occurs three times and arg fills every occurrence, so the muted colour goes to
    // both labels and to the size.
    EXPECT_EQ(plain.Meta, QStringLiteral("<font color=\"%1\">Installed:</font> <font color=\"%2\"><b>v0.1.0.1</b></font>"
                                         "   &#8594;   <font color=\"%1\">New:</font> <font color=\"%3\"><b>v2.1</b></font>"
                                         "  <font color=\"%1\">(1.5 MB)</font>")
                              .arg(muted, body, accent));
    EXPECT_TRUE(plain.Notice.contains("SHA-256: <b>abcdef0123456789...</b>"));
    EXPECT_TRUE(plain.Notice.contains("Official <b>quillhaven.example</b> installer"));
    // The notice already holds the word "installer", so the first half is true and the check rests
    // on "Auto" being absent.
    EXPECT_FALSE(plain.Notice.contains("install", Qt::CaseInsensitive) && plain.Notice.contains("Auto"))
        << "the program never installs by itself";

    // Version, notes and busy warning are free text from outside, while the view's strings are
    // HTML. Markup in them has to come out escaped, or it would be rendered as part of the window.
    in.Manifest.Version = "2.1<b>";
    in.Manifest.ReleaseNotes = {"<script>x</script> & more", "b", "c", "d", "e"};
    in.BusyWarning = "  PTT <active> & keyed  ";
    const TUpdateView hostile = BuildView(in);
    EXPECT_EQ(hostile.NotesLabelHeight, 178) << "five notes: 26 * 5 + 48";
    EXPECT_TRUE(hostile.Notes.contains("&lt;script&gt;x&lt;/script&gt; &amp; more"));
    EXPECT_FALSE(hostile.Notes.contains("<script>"));
    EXPECT_TRUE(hostile.Title.contains("v2.1&lt;b&gt; Available"));
    // The busy warning is trimmed and takes the place of the whole notice, digest line included.
    EXPECT_EQ(hostile.Notice, QStringLiteral("<font color=\"#FBBF24\"><b>Note:</b> PTT &lt;active&gt; &amp; keyed</font>"));
    in.IsDark = false;
    // The warning colour follows the theme: a darker amber on the light one.
    EXPECT_TRUE(BuildView(in).Notice.startsWith("<font color=\"#B45309\">"));
}

TEST(UpdateWindowView, UpToDateAndErrorTexts)
{
    TUpdateViewInput in = Input(udmUpToDate);
    in.Manifest.Version.clear();
    EXPECT_TRUE(BuildView(in).Notes.contains("(<b>v0.1.0.1</b>)")) << "no feed version: the installed one";
    in.Manifest.Version = "3.0";
    EXPECT_TRUE(BuildView(in).Notes.contains("(<b>v3.0</b>)"));
    EXPECT_TRUE(BuildView(in).Notice.contains("<b>https://quillhaven.example</b>"));
    in.Mode = udmError;
    in.ErrorText = "Update server returned HTTP 503 <x>.";
    const TUpdateView e = BuildView(in);
    EXPECT_TRUE(e.Notes.endsWith("Update server returned HTTP 503 &lt;x&gt;.</font>"));
    // The notice names only the host; the server's own error text goes into the notes.
    EXPECT_EQ(e.Notice, "<font color=\"#FBBF24\">Could not reach the official update feed at https://quillhaven.example.</font>");
}

TEST(UpdateWindowView, ProgressBarAndStatusLines)
{
    const double W = KClientWidth;
    EXPECT_EQ(ProgressTrackRect(W), QRectF(28, 286, 504, 18));
    EXPECT_TRUE(ProgressBarRect(W, 0).isEmpty());
    // The bar sits 1 inside the track on every side, so 504 by 18 leaves 502 by 16. One percent
    // would be 5.02 wide, and the minimum of 14 applies instead.
    EXPECT_EQ(ProgressBarRect(W, 1), QRectF(29, 287, 14, 16));
    EXPECT_EQ(ProgressBarRect(W, 40), QRectF(29, 287, 502 * 0.4, 16));
    // Percentages above 100 are clamped, so the bar can't leave its track.
    EXPECT_EQ(ProgressBarRect(W, 150), QRectF(29, 287, 502, 16));

    TQuillDownloadProgress p;
    p.BytesReceived = 1572864;
    p.TotalBytes = 3145728;
    p.Percent = 50;
    p.SpeedBytesPerSec = 2.3 * 1048576;
    EXPECT_EQ(ProgressText(p), "Downloading: 1.5 / 3.0 MB (50%)  |  2.3 MB/s  |  Verifying SHA-256 next...");
    // Without a total there is nothing to take a share of, so total, percentage and the digest
    // hint all drop out.
    p.TotalBytes = 0;
    p.Percent = 0;
    EXPECT_EQ(ProgressText(p), "Downloading: 1.5 MB  |  2.3 MB/s...");
    TQuillUpdateManifest m;
    // A default manifest gives the plain word Installer in the brackets.
    EXPECT_EQ(ConnectingText("quillhaven.example", m), "Connecting to quillhaven.example (Installer)...");
}

} // namespace
