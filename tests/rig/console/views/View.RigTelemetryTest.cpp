// The telemetry window: its filter and summary line, the status pill, the keys,
// the layout formulas, and the raw CAT console reaching the fake transceiver
// through the rig tab.
#include "RigTabTestSupport.h"

#include "Model.RigControl.Records.h"
#include "View.RigTelemetry.h"

#include <QLineEdit>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>

using namespace RigTabTest;
using namespace Model::RigControl;
using View::RigTelemetry::TRigTelemetryForm;

namespace {

// The model name carries markup and the endpoint is empty on purpose: the summary test needs one
// text to escape and one to replace by N/A. The latency of 42 is what the pill shows.
TRigSnapshot ConnectedSnapshot()
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = rcsConnected;
    s.RigModel = QStringLiteral("TS-590SG <b>");
    s.EndpointSummary = QString();
    s.PollLatencyMs = 42;
    s.SwrRatio = 1.4;
    return s;
}

class Telemetry : public ::testing::Test
{
public:
    void SetUp() override
    {
        Form = std::make_unique<TRigTelemetryForm>();
        // Opened and exposed before each test, because the form rewrites its grid and pill only
        // while it is visible.
        Form->OpenWindow(ConnectedSnapshot());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    template <class T> T* Find(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
    QTableView* Grid() const { return Find<QTableView>("gridTelParams"); }
    int Rows() const { return Grid()->model()->rowCount(); }
    QString Summary() const { return Find<QLabel>("lblTelSummary")->text(); }

    std::unique_ptr<TRigTelemetryForm> Form;
};

} // namespace

TEST_F(Telemetry, TheFilterMatchesEveryTextButTheCapabilityAndTheSummaryCounts)
{
    // The expected rows come from the same builder and the form's own snapshot, so the test needs
    // no fixed count when parameters are added.
    const QList<TRigParamEntry> all = BuildRigParamEntries(Form->Snapshot());
    ASSERT_GT(all.size(), 10);
    EXPECT_EQ(Rows(), all.size());
    // Outside texts are escaped, an empty endpoint shows N/A.
    EXPECT_EQ(Summary(), QStringLiteral("Slot: <b>RIG1</b>  \u2022  Model: <b>TS-590SG &lt;b&gt;</b>  \u2022  Endpoint: "
                                        "<b>N/A</b>  \u2022  Showing <b>%1</b> of %1 telemetry parameters")
                             .arg(all.size()));

    auto* filter = Find<QLineEdit>("edtTelFilter");
    // Reference version of the filter: a case-insensitive match in one of four texts. Capability
    // is left out on purpose.
    const auto contains = [](const TRigParamEntry& AEntry, const QString& AText) {
        for (const QString& t : {AEntry.Category, AEntry.Name, AEntry.DisplayValue, AEntry.RawValue})
            if (t.contains(AText, Qt::CaseInsensitive))
                return true;
        return false;
    };
    // Two spellings check that case is ignored, the third also occurs in the unsearched capability
    // column, and the last is meant to match nothing.
    for (const char* text : {"swr", "SwR", "r/w", "zzzz-none"}) {
        SCOPED_TRACE(text);
        // keyClicks types into the existing text, so the previous pattern has to go first.
        filter->clear();
        QTest::keyClicks(filter, QString::fromLatin1(text));
        int expected = 0;
        for (const TRigParamEntry& e : all)
            expected += contains(e, QString::fromLatin1(text)) ? 1 : 0;
        EXPECT_EQ(Rows(), expected);
        // The right count could still hide wrong rows, so each visible row is read back from
        // columns 0 to 3 and matched again.
        for (int r = 0; r < Rows(); ++r) {
            TRigParamEntry row;
            row.Category = Grid()->model()->index(r, 0).data().toString();
            row.Name = Grid()->model()->index(r, 1).data().toString();
            row.DisplayValue = Grid()->model()->index(r, 2).data().toString();
            row.RawValue = Grid()->model()->index(r, 3).data().toString();
            EXPECT_TRUE(contains(row, QString::fromLatin1(text))) << row.Name.toStdString();
        }
        EXPECT_TRUE(Summary().endsWith(QStringLiteral("Showing <b>%1</b> of %2 telemetry parameters")
                                           .arg(expected)
                                           .arg(all.size())));
    }
    // The capability column is not searched: some rows have r/w only there.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const TRigParamEntry& e) {
        // Without at least one such row the r/w case above would also pass for a filter that did
        // search the capability.
        return e.Capability.contains(QStringLiteral("r/w"), Qt::CaseInsensitive) && !contains(e, "r/w");
    }));
    filter->setText(QStringLiteral("   "));
    EXPECT_EQ(Rows(), all.size()) << "blanks are no filter";

    // A snapshot of a visible window rewrites the rows in place: the scroll
    // position and the selected row stay.
    Form->resize(900, 420);
    // Lets the new size reach the grid, so that the scroll bar's maximum is read from the final
    // layout.
    QApplication::processEvents();
    Grid()->selectRow(3);
    Grid()->verticalScrollBar()->setValue(Grid()->verticalScrollBar()->maximum());
    const int scrolled = Grid()->verticalScrollBar()->value();
    // With nothing to scroll the position would be 0 before and after, and the check below would
    // prove nothing.
    ASSERT_GT(scrolled, 0);
    TRigSnapshot next = Form->Snapshot();
    next.FreqAHz = 7074000;
    Form->UpdateSnapshot(next, false);
    QApplication::processEvents();
    EXPECT_EQ(Grid()->verticalScrollBar()->value(), scrolled);
    ASSERT_EQ(Grid()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(Grid()->selectionModel()->selectedRows().front().row(), 3);
    EXPECT_EQ(Rows(), BuildRigParamEntries(next).size());
}

TEST_F(Telemetry, PillConsoleAndKeys)
{
    EXPECT_EQ(Find<QLabel>("lblTelStatusInfo")->text(), QStringLiteral("ONLINE \u2022 42 ms"));
    TRigSnapshot tx = ConnectedSnapshot();
    // Transmitting takes the place of ONLINE in the pill while the latency stays.
    tx.IsTransmitting = true;
    Form->UpdateSnapshot(tx, false);
    EXPECT_EQ(Find<QLabel>("lblTelStatusInfo")->text(), QStringLiteral("ON AIR \u2022 42 ms"));

    QStringList sent;
    QString refusal;
    // The returned text is the refusal; empty means accepted. It is captured by reference, so
    // assigning it later changes the answer to the next command.
    Form->OnSendCustomCat = [&](const QString& ACommand) {
        sent << ACommand;
        return refusal;
    };
    auto* cat = Find<QLineEdit>("edtTelCustomCat");
    cat->setFocus();
    QTest::keyClicks(cat, QStringLiteral("  FA;  "));
    QTest::keyClick(cat, Qt::Key_Return);
    // The command is sent without its outer blanks, though the edit keeps them.
    EXPECT_EQ(sent, QStringList({"FA;"}));
    EXPECT_EQ(cat->text(), QStringLiteral("  FA;  ")) << "the edit keeps the command";
    refusal = QStringLiteral("Hex byte out of range");
    QTest::mouseClick(Find<QPushButton>("btnTelSendCat"), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_TRUE(Summary().contains(QStringLiteral("Raw CAT not sent: Hex byte out of range")));
    cat->setText(QStringLiteral("   "));
    QTest::mouseClick(Find<QPushButton>("btnTelSendCat"), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 2) << "a blank command is not sent";

    int toggles = 0;
    Form->OnToggleMemories = [&] { ++toggles; };
    // The shortcut needs exactly Ctrl+Shift+M: one modifier too many or too few must not toggle.
    QTest::keyClick(Form.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QTest::keyClick(Form.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(toggles, 0);
    QTest::keyClick(Form.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(toggles, 1);

    // Esc while typing keeps the window; elsewhere it hides it.
    QTest::keyClick(cat, Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());

    // Hidden: a snapshot is only kept; the next opening shows it.
    Form->UpdateSnapshot(TRigSnapshot::CreateDefault(), false);
    // The label still has the old text, since the hidden window has not drawn the default
    // snapshot.
    EXPECT_EQ(Find<QLabel>("lblTelStatusInfo")->text(), QStringLiteral("ON AIR \u2022 42 ms"));
    // A theme change while hidden only marks the form; the next opening applies it and clears the
    // mark.
    Form->ApplyTheme(false);
    EXPECT_TRUE(Form->ThemeDirty());
    Form->OpenWindow(TRigSnapshot::CreateDefault());
    EXPECT_FALSE(Form->ThemeDirty());
    EXPECT_EQ(Find<QLabel>("lblTelStatusInfo")->text(), QStringLiteral("CORRIX READY"));
}

TEST(TelemetryLayout, TheRawCatEditAndTheColumnsFollowTheWidth)
{
    using View::RigTelemetry::ComputeTelemetryLayout;
    // The edit takes the width less 494, but at least 150: 900 gives 406, 644 gives exactly 150,
    // and 600 would give 106 and is raised to 150. The last column likewise stays at 56 for both
    // narrow widths.
    const struct
    {
        int Width;
        int Edit;
        int SendLeft;
        QList<int> Columns;
    } cases[] = {
        {600, 150, 290, {91, 146, 141, 127, 56}},
        {644, 150, 290, {98, 158, 152, 137, 56}},
        {900, 406, 546, {141, 226, 217, 196, 72}},
    };
    for (const auto& c : cases) {
        const auto l = ComputeTelemetryLayout(c.Width);
        EXPECT_EQ(l.CatEdit, QRect(134, 7, c.Edit, 30)) << c.Width;
        // The button starts 6 pixels after the edit: 134 + 406 + 6 = 546 at width 900.
        EXPECT_EQ(l.SendButton, QRect(c.SendLeft, 7, 86, 30)) << c.Width;
        EXPECT_EQ(l.ColumnWidths, c.Columns) << c.Width;
    }
}

class TelemetryRig : public TRigTabFixture
{
};

TEST_F(TelemetryRig, ARawCommandFromTheConsoleReachesTheTransceiver)
{
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::uint16_t port = fake.StartTcp();
    ASSERT_NE(port, 0);
    StartController();
    auto config = Controller->Service().GetSlotConfig(Model::RigControl::crxRig1);
    config.CustomPortName = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    // The address is stored in the slot before the scan, and the same name is then selected in the
    // port list.
    Controller->Service().SetSlotConfig(Model::RigControl::crxRig1, config);
    Idle();
    QTest::mouseClick(Button("btnRigScanPorts"), Qt::LeftButton);
    Select(Combo("cmbRigPort"), config.CustomPortName);
    Select(Combo("cmbRigModel"), QStringLiteral("TS-590SG"));
    QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
    ASSERT_TRUE(Support::PumpUntil([&] { return Controller->IsRigConnected(); }, 20s));

    TRigTelemetryForm form;
    // Passes the controller's answer back as the form's refusal text.
    form.OnSendCustomCat = [&](const QString& ACommand) { return Controller->SendRawCatCommand(ACommand); };
    Controller->OnSnapshotChanged = [&](const TRigSnapshot& ASnap) { form.UpdateSnapshot(ASnap, false); };
    form.OpenWindow(Controller->GetCurrentSnapshot());
    auto* cat = form.findChild<QLineEdit*>(QStringLiteral("edtTelCustomCat"));
    // FA takes the frequency in Hz as eleven digits, so 00007050000 is 7050000 Hz.
    cat->setText(QStringLiteral("FA00007050000;"));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnTelSendCat")), Qt::LeftButton);
    // The command travels through the port to the fake, so its effect is awaited rather than read
    // at once.
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().FreqA == 7050000; }, 20s));
    const auto cmds = fake.TextCommands();
    // Checks the exact text as well, since the frequency alone would not show that the command
    // arrived unchanged.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "FA00007050000;"), cmds.end());
    // Only the start is compared, because the measured latency after it varies.
    EXPECT_TRUE(form.findChild<QLabel*>(QStringLiteral("lblTelStatusInfo"))
                    ->text()
                    .startsWith(QStringLiteral("ONLINE \u2022 ")));
}
