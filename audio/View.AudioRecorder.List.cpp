// The recorder window's body: the recordings list with its search, folder, export
// and delete, and the QSO data of the shown recording with lookup, the live QSO of
// the main window, linking a logged contact and logging a new one.
#include "View.AudioRecorder.h"

#include "Model.ContactLog.h"
#include "Model.Theme.h"
#include "Service.AudioRecorder.h"
#include "Service.ConfigSeams.h"
#include "Storage.AudioRecording.h"
#include "Storage.ContactLog.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QScopedValueRollback>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <filesystem>
#include <system_error>

namespace View::AudioRecorder {

using namespace Model::AudioRecording;
using namespace Model::AudioRecorderWindow;
using namespace Theme::Manager;

namespace {

// The first item equal to the trimmed text ignoring case; a text not listed keeps
// the list's selection.
void SelectListed(QComboBox* ACombo, const QString& AText)
{
    const QString t = AText.trimmed();
    for (int i = 0; i < ACombo->count(); ++i)
        if (ACombo->itemText(i).compare(t, Qt::CaseInsensitive) == 0)
        {
            ACombo->setCurrentIndex(i);
            return;
        }
}

// The bare file name without its folder, used to propose an export name and to name a recording
// that has no callsign.
QString FileNameOf(const TAudioRecordingRecord& R)
{
    return QFileInfo(R.FilePath).fileName();
}

} // namespace

// ---------------------------------------------------------------- the list

void TAudioRecorderForm::ReloadRecordingsGrid(std::int64_t ASelectId)
{
    // Without storage the grid and the panel stay as they are. Otherwise the rows follow the
    // search text, while the numbers in the caption come from a separate storage query.
    if (!FAudioStorage)
        return;
    FRecordings = FAudioStorage->GetRecordings(edtAudSearch->text());
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    FAudioStorage->GetStorageStats(count, bytes);
    lblAudListCount->setText(CountText(count, bytes));
    // The new count may need more or less room, so the label and the search edit beside it are
    // measured again. The other captions did not change and are left out.
    FitCaptions(true);

    QVector<QStringList> cells;
    QVector<qint64> ids;
    cells.reserve(qsizetype(FRecordings.size()));
    ids.reserve(qsizetype(FRecordings.size()));
    // Row 0 is the fallback. With ids 9, 7 and 4 in the list, asking for 7 selects row 1, while
    // asking for 0 or for an id the search has filtered out selects row 0. An empty list gives -1.
    int select = FRecordings.empty() ? -1 : 0;
    for (std::size_t i = 0; i < FRecordings.size(); ++i)
    {
        cells.push_back(GridCells(FRecordings[i]));
        ids.push_back(FRecordings[i].Id);
        if (ASelectId > 0 && FRecordings[i].Id == ASelectId)
            select = int(i);
    }
    {
        QScopedValueRollback<bool> guard(FUpdatingUi, true);
        FGridModel->SetRows(cells, ids);
        if (select >= 0)
            gridAudioRecordings->selectRow(select);
    }
    if (select >= 0)
        ShowRecordingMeta(FRecordings[std::size_t(select)]);
    else
    {
        // The id, the record and the flag are reset together: PanelShowsDraft would take an id of
        // 0 with the flag still set for a recording in progress.
        FSelectedId = 0;
        FSelectedRecord = TAudioRecordingRecord();
        FHasShownRecord = false;
        ShowLinkBadge();
        pnlAudScope->update();
    }
    // Last, because the transport buttons depend on the selected id and on whether its file
    // exists, and both have just changed.
    RefreshTransportState();
}

// Row numbers are valid only until the next reload, so handlers turn a row into its id at once and
// work with the id from there on.
std::int64_t TAudioRecorderForm::GetRowRecordingId(int ARow) const
{
    return FGridModel->IdOfRow(ARow);
}

void TAudioRecorderForm::ShowLinkBadge()
{
    lblAudLinkedBadge->setText(LinkBadgeText(FHasShownRecord, FSelectedRecord));
}

// Makes ARecord the shown record. It need not be a stored row: drafts and records merged from a
// contact come through here too. The panel's texts are replaced, so a caller that wants to keep
// what was typed reads it with ReadMetaFromUi first.
void TAudioRecorderForm::ShowRecordingMeta(const TAudioRecordingRecord& ARecord)
{
    FSelectedId = ARecord.Id;
    FSelectedRecord = ARecord;
    FHasShownRecord = true;
    {
        // Without the guard, setting the frequency text would run edtAudFreqChangeTracking, which
        // would move the band list by itself before the record's own band is applied.
        QScopedValueRollback<bool> guard(FUpdatingUi, true);
        const TMetaFields f = MetaFieldsOf(ARecord);
        edtAudCallsign->setText(f.Callsign);
        edtAudUtc->setText(f.Utc);
        edtAudFreq->setText(f.Freq);
        SelectListed(cmbAudBand, f.Band);
        SelectListed(cmbAudMode, f.Mode);
        edtAudRstS->setText(f.RstSent);
        edtAudRstR->setText(f.RstRcvd);
        edtAudPower->setText(f.Power);
        edtAudGrid->setText(f.Grid);
        edtAudName->setText(f.Name);
        edtAudLocation->setText(f.Location);
        edtAudRef->setText(f.Ref);
        memoAudComments->setPlainText(f.Comments);
    }
    ShowLinkBadge();
    FWaveformSegments = SegmentsFromJson(ARecord.TxRxSegmentsJson);
    const TAudioRecorderState st = FService ? FService->GetTelemetry().State : arsIdle;
    // While recording or paused the peaks belong to the live capture, which ShowLiveTelemetry
    // keeps copying, so a stored row must not replace them. The file tests leave out a record with
    // no path and one whose file is gone.
    if (st != arsRecording && st != arsPaused && !ARecord.FilePath.isEmpty() && QFileInfo(ARecord.FilePath).isFile())
    {
        std::vector<float> peaks;
        std::int64_t durationMs = 0;
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        if (Service::AudioRecorder::TAudioRecorderService::ExtractWavPeaksAndInfo(ARecord.FilePath, peaks, durationMs, rate,
                                                                                   channels))
            FWaveformPeaks = peaks;
    }
    pnlAudScope->update();
}

// ABase goes in so that what the panel has no control for, such as the Id that the save handlers
// test afterwards, comes through beside the typed fields. Nothing is stored here.
TAudioRecordingRecord TAudioRecorderForm::ReadMetaFromUi(const TAudioRecordingRecord& ABase) const
{
    TMetaFields f;
    f.Callsign = edtAudCallsign->text();
    f.Utc = edtAudUtc->text();
    f.Freq = edtAudFreq->text();
    f.Band = cmbAudBand->currentText();
    f.Mode = cmbAudMode->currentText();
    f.RstSent = edtAudRstS->text();
    f.RstRcvd = edtAudRstR->text();
    f.Power = edtAudPower->text();
    f.Grid = edtAudGrid->text();
    f.Name = edtAudName->text();
    f.Location = edtAudLocation->text();
    f.Ref = edtAudRef->text();
    f.Comments = memoAudComments->toPlainText();
    return ReadMetaFields(ABase, f, NowUtcDayNumber());
}

void TAudioRecorderForm::edtAudSearchChangeTracking()
{
    if (FUpdatingUi)
        return;
    // The shown recording stays selected as long as the filter still lists it; once it drops out,
    // the first match is selected and shown instead.
    ReloadRecordingsGrid(FSelectedId);
}

void TAudioRecorderForm::gridAudioRecordingsCellClick(int ARow, bool ADoubleClick)
{
    if (!FAudioStorage || ARow < 0)
        return;
    // The row is read again from storage by its id, so the panel gets the stored state and not the
    // list's copy. If the recording is no longer there, the click changes nothing.
    TAudioRecordingRecord rec;
    if (!FAudioStorage->GetRecordingById(GetRowRecordingId(ARow), rec))
        return;
    // What was typed for the recording in progress goes with it before the panel
    // shows the stored row.
    TAudioRecordingRecord draft;
    // PanelShowsDraft looks at FSelectedId, so this test has to come before ShowRecordingMeta puts
    // the clicked row's id there.
    if (FService && PanelShowsDraft() && FService->GetActiveRecordingDraft(draft))
        FService->UpdateActiveRecordingDraftMeta(ReadMetaFromUi(draft));
    ShowRecordingMeta(rec);
    RefreshTransportState();
    // RefreshTransportState has just set the Play button for the new row, so a double click starts
    // playback only where a press of the button could.
    if (ADoubleClick && btnAudPlay->isEnabled())
        btnAudPlayClick();
}

// The colours go two ways: the item delegate gets sets for the header and for normal, banded and
// selected cells, and the style sheet covers the empty area, the header and the scroll bars.
void TAudioRecorderForm::StyleGrid()
{
    using Model::Theme::ColorToHtmlHex;
    const TThemePalette p = GetThemePalette(FIsDark);
    Model::ConfigWindow::TGridColors c;
    // Each set is given in the order fill, line, text.
    c.Header = {p.SubtleSurface, p.DividerLine, p.SecondaryText};
    c.Normal = {p.CardBackground, p.DividerLine, p.PrimaryText};
    c.Banded = {p.SubtleSurface, p.DividerLine, p.PrimaryText};
    c.Selected = {p.SelectionFill, p.SelectionBorder, p.SelectionText};
    QTableView* g = gridAudioRecordings;
    g->verticalHeader()->setMinimumSectionSize(27);
    g->verticalHeader()->setDefaultSectionSize(27);
    g->horizontalHeader()->setFixedHeight(29);
    g->setFont(UiFont(11));
    g->horizontalHeader()->setFont(UiFont(10.5, true));
    g->setStyleSheet(QStringLiteral("QTableView { background-color: %1; border: none; outline: none; }"
                                    "QHeaderView { background-color: %1; border: none; }"
                                    "QHeaderView::section { background-color: %2; color: %3; border: none;"
                                    " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 0px 6px; }"
                                    "QTableCornerButton::section { background-color: %2; border: none; }")
                         .arg(ColorToHtmlHex(p.CardBackground), ColorToHtmlHex(p.SubtleSurface),
                              ColorToHtmlHex(p.SecondaryText), ColorToHtmlHex(p.DividerLine)) +
                     SlimScrollBarStyleSheet(p.SubtleSurface, p.DividerLine));
    // With another kind of delegate the cast gives null, and only the style sheet and the fonts
    // take effect.
    if (auto* d = qobject_cast<TConfigItemDelegate*>(g->itemDelegate()))
        d->SetGridColors(c);
    g->viewport()->update();
}

// ---------------------------------------------------------------- folder, export, delete

void TAudioRecorderForm::btnAudOpenFolderClick()
{
    if (!FService)
        return;
    const QString dir = FService->RecordingsDir();
    // mkpath creates missing parent folders too and succeeds when the folder exists, so the button
    // also works before the first recording.
    QDir().mkpath(dir);
    if (Desktop.OpenFolder)
        Desktop.OpenFolder(dir);
}

void TAudioRecorderForm::btnAudExportWavClick()
{
    // Tested again at the click, since the file may have gone after the button was enabled.
    if (!SelectedFileExists())
    {
        ShowMessage(QStringLiteral("Select a recording first to export its WAV file."));
        return;
    }
    const QString target = Desktop.PickExportPath ? Desktop.PickExportPath(this, FileNameOf(FSelectedRecord)) : QString();
    // An empty path is how the picker reports a cancelled dialog, so this ends quietly.
    if (target.trimmed().isEmpty())
        return;
    // copy_file refuses to copy a file onto itself, where removing the old target
    // first would lose the recording.
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, so the message below can name
    // the target along with the reason.
    std::filesystem::copy_file(std::filesystem::path(FSelectedRecord.FilePath.toStdString()),
                               std::filesystem::path(target.toStdString()),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
    {
        ShowMessage(QStringLiteral("Could not export the WAV file to %1: %2")
                        .arg(target, QString::fromLocal8Bit(ec.message().c_str())));
        return;
    }
    SetStatus(QStringLiteral("Exported WAV to ") + target);
}

void TAudioRecorderForm::btnAudDeleteRecClick()
{
    if (FSelectedId <= 0 || !FAudioStorage)
        return;
    // The id is copied because open() returns at once and a recording finishing meanwhile reloads
    // the list and moves FSelectedId. The copy keeps the deletion on the recording that the
    // question names.
    const std::int64_t id = FSelectedId;
    const QString name = FSelectedRecord.Callsign.isEmpty() ? FileNameOf(FSelectedRecord) : FSelectedRecord.Callsign;
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quillhaven"),
                                QStringLiteral("Delete recording #%1 (%2) and remove its WAV file from disk?").arg(id).arg(name),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("msgAudRecorder"));
    box->setTextFormat(Qt::PlainText);
    // Both Enter and Esc answer No, so only a deliberate choice of Yes deletes.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The pointer turns null when the window is destroyed, and the lambda tests it before touching
    // a member.
    QPointer<TAudioRecorderForm> self(this);
    connect(box, &QMessageBox::finished, this, [self, id](int AResult) {
        if (self && !self->FDestroying && AResult == QMessageBox::Yes)
            self->Guard("delete", [&] { self->DeleteConfirmed(id); });
    });
    box->open();
}

// Runs after the question was answered, perhaps long after it was asked, so the recording is
// looked up again; if it has gone, only the list is refreshed.
void TAudioRecorderForm::DeleteConfirmed(std::int64_t AId)
{
    if (!FAudioStorage)
        return;
    TAudioRecordingRecord rec;
    if (!FAudioStorage->GetRecordingById(AId, rec))
    {
        ReloadRecordingsGrid(0);
        return;
    }
    if (FService)
    {
        const TAudioLiveTelemetry t = FService->GetTelemetry();
        // Playback of this very file is stopped before the deletion, since Windows can refuse to
        // remove a file that is still open. Paths are compared ignoring case, and playback of
        // another file goes on.
        if (t.State == arsPlaying && !rec.FilePath.isEmpty() &&
            t.ActiveFilePath.compare(rec.FilePath, Qt::CaseInsensitive) == 0)
            FService->StopPlayback();
    }
    FAudioStorage->DeleteRecording(AId, true);
    ReloadRecordingsGrid(0);
    RefreshTransportState();
    SetStatus(QStringLiteral("Deleted recording #%1.").arg(AId));
}

// ---------------------------------------------------------------- QSO data

void TAudioRecorderForm::btnAudLookupClick()
{
    const QString call = edtAudCallsign->text().trimmed().toUpper();
    if (call.isEmpty() || !FLookupService)
        return;
    // Each lookup takes a new serial, and an answer counts only while its serial is the latest. If
    // lookup 5 starts before the answer to 4 arrives, the answer to 4 is dropped.
    const std::uint64_t serial = ++FLookupSerial;
    QPointer<TAudioRecorderForm> self(this);
    const auto current = [self, serial] { return self && !self->FDestroying && self->FLookupSerial == serial; };
    FLookupService->LookupAsync(
        call, false, this,
        [self, current](const Model::Callsign::TCallsignRecord& R) {
            if (!current())
                return;
            self->Guard("lookup", [&] {
                // Fills blank edits only, so a name or grid the operator typed outlives the
                // lookup, and an empty answer never clears anything.
                const auto fill = [](QLineEdit* AEdit, const QString& AValue) {
                    if (AEdit->text().trimmed().isEmpty() && !AValue.isEmpty())
                        AEdit->setText(AValue);
                };
                fill(self->edtAudName, R.Name.trimmed());
                fill(self->edtAudGrid, R.GridSquare.trimmed().toUpper());
                // The second address line is preferred, with the country as the fallback when that
                // line is blank.
                fill(self->edtAudLocation, R.AddressLine2.trimmed().isEmpty() ? R.Country.trimmed() : R.AddressLine2.trimmed());
                self->SetStatus(QStringLiteral("Looked up %1 (%2).").arg(R.Callsign, R.Name));
            });
        },
        [self, current](const QString& AMessage) {
            if (current())
                self->SetStatus(QStringLiteral("Callsign lookup note: ") + AMessage);
        },
        {});
}

void TAudioRecorderForm::btnAudNowUtcClick()
{
    edtAudUtc->setText(Model::ContactLog::FormatUtcDateTimeText(QDateTime::currentDateTimeUtc()));
}

// The band list follows the frequency as it is typed. A text that gives no band, such as one half
// typed, leaves the band as it was.
void TAudioRecorderForm::edtAudFreqChangeTracking()
{
    if (FUpdatingUi)
        return;
    const QString band = BandForFrequencyText(edtAudFreq->text());
    if (!band.isEmpty())
        SelectListed(cmbAudBand, band);
}

void TAudioRecorderForm::btnAudPullLiveClick()
{
    // Sources are layered: the panel's fields first, then the live QSO over them, then the rig's
    // values only where something is still unset.
    TAudioRecordingRecord meta = ReadMetaFromUi(FSelectedRecord);
    if (OnPullLiveQsoDraft)
        meta.ApplyContactRecord(OnPullLiveQsoDraft(), true);
    // The rig reports Hz and the record holds kHz, so 14225000 becomes 14225.0. The negated test
    // also counts a value that is not a number as unset.
    if (FRigSnap.FreqAHz > 0 && !(meta.FrequencyKHz > 0))
        meta.FrequencyKHz = double(FRigSnap.FreqAHz) / 1000.0;
    // Comes after the frequency step, because the band is derived from the frequency that may just
    // have been filled in.
    if (meta.Band.isEmpty() && meta.FrequencyKHz > 0)
        meta.Band = Model::ContactLog::NormalizeBandName(QString(), meta.FrequencyKHz);
    if (meta.Mode.isEmpty() && !FRigSnap.ModeA.isEmpty())
        meta.Mode = Model::ContactLog::MapAdifMode(FRigSnap.ModeA, QString());
    if (!(meta.ContactTimeUTC > 0))
        meta.ContactTimeUTC = NowUtcDayNumber();
    // Only the panel changes; nothing is stored until one of the saving buttons is pressed.
    ShowRecordingMeta(meta);
    SetStatus(QStringLiteral("Pulled live transceiver VFO & active QSO entry fields."));
}

// A record with an id is written to storage and its row reloaded, which also shows it again.
// Without an id the fields go to the recording in progress. AShowDraft is for callers that have
// not yet put AMeta in the panel.
bool TAudioRecorderForm::StoreShownMeta(const TAudioRecordingRecord& AMeta, bool AShowDraft)
{
    if (AMeta.Id > 0 && FAudioStorage)
    {
        TAudioRecordingRecord meta = AMeta;
        FAudioStorage->SaveRecording(meta);
        ReloadRecordingsGrid(meta.Id);
        return true;
    }
    if (FService)
    {
        FService->UpdateActiveRecordingDraftMeta(AMeta);
        if (AShowDraft)
            ShowRecordingMeta(AMeta);
    }
    return true;
}

void TAudioRecorderForm::btnAudAttachQsoClick()
{
    if (!FContactStorage)
        return;
    // The call may be empty, and the query then runs without a station to narrow it.
    const QString call = edtAudCallsign->text().trimmed().toUpper();
    QList<TContactRecord> contacts = FContactStorage->GetContacts(call);
    const int chosen = ChooseAttachContact(contacts, call);
    if (chosen < 0)
    {
        // A typed call with no contact of its own links nothing: the newest contact
        // of another station is never attached in its place.
        const bool empty = contacts.isEmpty() && FContactStorage->GetContacts(QString()).isEmpty();
        // The query without a call above tells an empty log from one that merely lacks this
        // station, and each gets its own message.
        if (empty || call.isEmpty())
            ShowMessage(QStringLiteral("No logged QSOs were found in the Contact Log database."));
        else
            ShowMessage(QStringLiteral("No logged QSO with %1 was found in the Contact Log database; nothing was attached.")
                            .arg(call));
        return;
    }
    const TContactRecord& c = contacts.at(chosen);
    TAudioRecordingRecord meta = ReadMetaFromUi(FSelectedRecord);
    meta.ApplyContactRecord(c, true);
    // Shown before it is stored, which is why StoreShownMeta is told not to show the draft a
    // second time.
    ShowRecordingMeta(meta);
    StoreShownMeta(meta, false);
    SetStatus(QStringLiteral("Attached QSO #%1 (%2 %3 %4) to recording.").arg(c.Id).arg(c.Callsign, c.Band, c.Mode));
}

void TAudioRecorderForm::btnAudLogAsQsoClick()
{
    TAudioRecordingRecord meta = ReadMetaFromUi(FSelectedRecord);
    if (meta.Callsign.isEmpty())
    {
        ShowMessage(QStringLiteral("Enter a Callsign in the QSO Log Data fields before logging to Contact Log."));
        return;
    }
    TContactRecord contact = meta.ToContactRecord();
    std::int64_t id = 0;
    // The main window's handler takes precedence; writing straight to contact storage is the
    // fallback when none is set.
    if (OnLogRecordingAsQso)
        id = OnLogRecordingAsQso(contact);
    else if (FContactStorage)
        id = FContactStorage->SaveContact(contact);
    // No id means that no contact was logged, so the recording stays unlinked.
    if (id <= 0)
        return;
    meta.ContactLogId = id;
    StoreShownMeta(meta, true);
    SetStatus(QStringLiteral("Saved QSO #%1 (%2 %3 %4) to Contact Log & linked to recording.")
                  .arg(id)
                  .arg(contact.Callsign, contact.Band, contact.Mode));
}

// Tries the recording in progress first, then the stored row, and asks for a selection when
// neither applies. The id decides, so a stored row shown during a recording is saved as that row
// and the draft is untouched.
void TAudioRecorderForm::btnAudSaveMetaClick()
{
    const TAudioRecordingRecord meta = ReadMetaFromUi(FSelectedRecord);
    TAudioRecordingRecord draft;
    if (FService && meta.Id <= 0 && FService->GetActiveRecordingDraft(draft))
    {
        FService->UpdateActiveRecordingDraftMeta(meta);
        // Read back from the service, so the panel shows what the draft now holds.
        if (FService->GetActiveRecordingDraft(draft))
            ShowRecordingMeta(draft);
        SetStatus(QStringLiteral("Updated QSO Log Data & Comments on active recording."));
        return;
    }
    if (meta.Id > 0 && FAudioStorage)
    {
        TAudioRecordingRecord saved = meta;
        FAudioStorage->SaveRecording(saved);
        ReloadRecordingsGrid(saved.Id);
        SetStatus(QStringLiteral("Saved QSO Log Data & Comments for recording #%1 (%2).")
                      .arg(saved.Id)
                      .arg(saved.Callsign.isEmpty() ? FileNameOf(saved) : saved.Callsign));
        return;
    }
    ShowMessage(QStringLiteral("Select a recording (or start recording) to save QSO Log Data & Comments."));
}

// For a contact logged outside this window. When the service attaches it to the running recording,
// the panel switches to the updated draft; otherwise the panel and the buttons are left alone.
void TAudioRecorderForm::NotifyLoggedContactSaved(const TContactRecord& AContact)
{
    Guard("logged contact", [&] {
        if (!FService || !FService->AttachLoggedContactToActiveRecording(AContact))
            return;
        TAudioRecordingRecord draft;
        if (FService->GetActiveRecordingDraft(draft))
            ShowRecordingMeta(draft);
        RefreshTransportState();
    });
}

} // namespace View::AudioRecorder
