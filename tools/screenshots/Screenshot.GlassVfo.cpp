/*
 * Draws the glass VFO display in seven sample states on one page and saves the page as a single
 * picture. Each state starts from a rig snapshot, mostly the one from Connected, with a few fields
 * changed; ViewOf turns it into a view, whose fields may then be overridden before it goes to a
 * display widget. Snapshot changes must come before ViewOf, which computes from them at once, and
 * view overrides after it. The finished page goes through SaveWithPopups.
 */
#include "Screenshot.GlassVfo.h"

#include "Screenshot.Gallery.h"

#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigTuning.h"
#include "View.GlassVfo.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

namespace Screenshot {

namespace {

using Model::GlassVfo::TGlassVfoView;
using Model::RigControl::TRigSnapshot;

// Fills the parts of the view that follow from the snapshot. The verdict is worked out from the
// effective transmit frequency and mode, the passband and the licence class in AClass, while the
// band tag uses the active frequency. Hover, banner and snap step are left at their defaults for
// the caller to set.
TGlassVfoView ViewOf(const TRigSnapshot& ASnap, const QString& AClass)
{
    TGlassVfoView v;
    v.Snap = ASnap;
    v.Verdict = Model::RigControl::CheckOperatingPrivileges(ASnap.GetEffectiveTxFreqHz(), ASnap.GetEffectiveTxMode(),
                                                            ASnap.PassbandHz, AClass,
                                                            Model::Config::TModeWarningPolicy::mwpAllWarnings);
    const QString tag = Model::RigControl::GetBandModeConvention(ASnap.GetActiveFreqHz()).ShortTag;
    // With a tag such as "USB" the texts become "AUTO: USB" and "AUTO USB"; without one they read
    // "AUTO: ON" and "AUTO ON".
    v.AutoModeText = tag.isEmpty() ? QStringLiteral("AUTO: ON") : QStringLiteral("AUTO: ") + tag;
    v.AutoModeTextCompact = tag.isEmpty() ? QStringLiteral("AUTO ON") : QStringLiteral("AUTO ") + tag;
    v.WheelStepA = Model::RigTuning::AutoWheelStepHz(ASnap.ModeA);
    // A blank mode on VFO B falls back to the mode of VFO A, so B still gets a wheel step.
    v.WheelStepB = Model::RigTuning::AutoWheelStepHz(ASnap.ModeB.trimmed().isEmpty() ? ASnap.ModeA : ASnap.ModeB);
    v.WheelStepActive = Model::RigTuning::AutoWheelStepHz(ASnap.GetActiveMode());
    return v;
}

// The common starting point: connected and receiving, 14.250 MHz USB on A and 14.074 MHz on B.
// Changing a value here changes the states built on it, unless they set that field themselves.
TRigSnapshot Connected()
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = Model::RigControl::rcsConnected;
    s.RigModel = QStringLiteral("Yaesu FT-991A");
    s.StatusText = QStringLiteral("Corrix Connected");
    s.PollLatencyMs = 38;
    s.EventNotificationCount = 1284;
    s.LoadedRigCount = 161;
    s.HasTempMeter = true;
    s.PaTempC = 36;
    s.FreqAHz = 14250000;
    s.FreqBHz = 14074000;
    s.ModeA = QStringLiteral("USB");
    s.ModeB = QStringLiteral("USB");
    s.PassbandHz = 2400;
    s.PreampDb = 10;
    s.NoiseReduction = true;
    s.TunerOn = true;
    return s;
}

} // namespace

bool SaveGlassVfo(const QString& AFolder, bool AIsDark)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, AIsDark ? QColor(0x0B, 0x12, 0x20) : QColor(0xEE, 0xF2, 0xF7));
    pal.setColor(QPalette::WindowText, AIsDark ? QColor(0xCB, 0xD5, 0xE1) : QColor(0x33, 0x41, 0x55));
    page.setPalette(pal);
    auto* grid = new QGridLayout(&page);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);

    int row = 0;
    int column = 0;
    // Places a caption with its display below it, so each sample takes two grid rows. Samples fill
    // column 0, then column 1, then move down two rows: the third lands at row 2, column 0. The
    // page owns both widgets.
    const auto add = [&](const char* ACaption, const TGlassVfoView& AView, int AWidth, int AHeight) {
        auto* caption = new QLabel(QString::fromLatin1(ACaption), &page);
        auto* face = new View::GlassVfo::TGlassVfoDisplay(&page);
        face->SetView(AView);
        face->setFixedSize(AWidth, AHeight);
        grid->addWidget(caption, row, column, Qt::AlignLeft);
        grid->addWidget(face, row + 1, column, Qt::AlignLeft | Qt::AlignTop);
        if (++column == 2) {
            column = 0;
            row += 2;
        }
    };

    TGlassVfoView receiving = ViewOf(Connected(), QStringLiteral("Extra"));
    receiving.Hover = Model::GlassVfo::vhtVfoA;
    add("Receiving, wide (640 x 250), pointer over VFO A", receiving, 640, 250);

    TRigSnapshot tx = Connected();
    tx.IsTransmitting = true;
    tx.PaTempC = 58;
    tx.CompressorOn = true;
    add("Transmitting, wide", ViewOf(tx, QStringLiteral("Extra")), 640, 250);

    TRigSnapshot split = Connected();
    split.FreqAHz = 14195000;
    split.FreqBHz = 14200000;
    split.SplitEnabled = true;
    split.RitEnabled = true;
    split.RitOffsetHz = 120;
    TGlassVfoView splitView = ViewOf(split, QStringLiteral("Extra"));
    splitView.Hover = Model::GlassVfo::vhtVfoB;
    splitView.TuneSnapHz = 2500;
    // Replaces the steps ViewOf derived from the modes, so the wheel steps agree with the fixed
    // 2500 Hz snap.
    splitView.WheelStepA = splitView.WheelStepB = splitView.WheelStepActive = 2500;
    add("Split with RIT, fixed 2.5 kHz step, pointer over VFO B (560 x 220)", splitView, 560, 220);

    TRigSnapshot cw = Connected();
    cw.FreqAHz = 7010500;
    cw.FreqBHz = 7012000;
    cw.ModeA = QStringLiteral("CW");
    cw.ModeB = QStringLiteral("CW");
    cw.PassbandHz = 500;
    // Licence class General, unlike the other CW sample, goes into the check together with 7.0105
    // MHz. The AUTO texts set below replace those from ViewOf to go with the override flag.
    TGlassVfoView blocked = ViewOf(cw, QStringLiteral("General"));
    blocked.AutoModeOverride = true;
    blocked.AutoModeText = QStringLiteral("AUTO: OVR");
    blocked.AutoModeTextCompact = QStringLiteral("AUTO OVR");
    add("Out of privileges (General on 7.0105 CW), 560 x 220", blocked, 560, 220);

    // Starts from the default snapshot, not from Connected, so none of the sample rig values
    // apply.
    TRigSnapshot standby = TRigSnapshot::CreateDefault();
    standby.ActiveVfo = QStringLiteral("VFOB");
    TGlassVfoView compact = ViewOf(standby, QStringLiteral("Extra"));
    compact.Banner = QStringLiteral("MEM SAVED • 20m FT8 calling");
    compact.FollowBandConventions = false;
    compact.AutoModeText = QStringLiteral("AUTO: OFF");
    compact.AutoModeTextCompact = QStringLiteral("AUTO OFF");
    add("Standby, VFO B selected, memory banner, compact (460 x 186)", compact, 460, 186);

    TRigSnapshot fm = Connected();
    // The two frequencies lie 600 kHz apart, 146.940 and 146.340 MHz, with B below A to agree with
    // the MINUS shift.
    fm.FreqAHz = 146940000;
    fm.FreqBHz = 146340000;
    fm.ModeA = QStringLiteral("FM");
    fm.ModeB = QStringLiteral("FM");
    fm.PassbandHz = 12000;
    fm.DuplexShift = QStringLiteral("MINUS");
    fm.ToneMode = Model::RigControl::rtmToneEnc;
    fm.CtcssToneHz = 100.0;
    TGlassVfoView narrow = ViewOf(fm, QStringLiteral("Technician"));
    narrow.Hover = Model::GlassVfo::vhtVfoA;
    add("FM repeater, narrow (380 x 180), pointer over VFO A", narrow, 380, 180);

    TRigSnapshot locked = Connected();
    locked.DialLocked = true;
    // Ten digits, the longest frequency on the page, in the smallest display. VFO B keeps its
    // values from Connected.
    locked.FreqAHz = 1296100000;
    locked.ModeA = QStringLiteral("CW");
    TGlassVfoView lockView = ViewOf(locked, QStringLiteral("Extra"));
    lockView.Banner = QStringLiteral("DIAL LOCKED • Click LOCK to tune");
    add("Dial locked banner, 1296 MHz, smallest (280 x 180)", lockView, 280, 180);

    // After seven samples row is 6, with the last caption in row 6 and its display in row 7. Row 8
    // is empty and takes the spare height, as column 2 takes the spare width, so the samples stay
    // together at the top left.
    grid->setRowStretch(row + 2, 1);
    grid->setColumnStretch(2, 1);
    // Two displays of 640 with the 14 pixel gap and 12 pixel margins need 1318 pixels, so 1340
    // holds them. Larger samples need a larger page.
    page.resize(1340, 1020);
    page.show();
    QApplication::processEvents();
    return SaveWithPopups(page, AFolder, QStringLiteral("glassvfo-%1.png").arg(AIsDark ? "dark" : "light"));
}

} // namespace Screenshot
