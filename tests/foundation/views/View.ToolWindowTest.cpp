#include "Theme.Manager.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using View::ToolWindow::TFrameSpec;
using View::ToolWindow::TToolWindow;

// A window of the smallest kind: one check box whose handler is guarded and one
// edit that keeps Escape for itself.
class TProbeWindow : public TToolWindow
{
public:
    explicit TProbeWindow(int* AHandled) : TToolWindow(Spec(), nullptr), FHandled(AHandled)
    {
        BuildFrame({}, [this](QVBoxLayout* ABody) {
            Check = new QCheckBox(QStringLiteral("Option"), this);
            Check->setObjectName(QStringLiteral("chkPrbOption"));
            Edit = new QLineEdit(this);
            Edit->setObjectName(QStringLiteral("edtPrbValue"));
            ABody->addWidget(Check);
            ABody->addWidget(Edit);
        });
        connect(Check, &QCheckBox::toggled, this, [this] { Guarded("option", [&] { ++*FHandled; }); });
    }
    ~TProbeWindow() override
    {
        MarkDestroying();
        if (ToggleOnDestroy)
            Check->toggle();
    }

    static TFrameSpec Spec()
    {
        TFrameSpec s;
        s.ObjectName = QStringLiteral("ProbeForm");
        s.Caption = QStringLiteral("Quillhaven - Probe");
        s.Prefix = QStringLiteral("Prb");
        s.Title = QStringLiteral("Probe");
        s.Subtitle = QStringLiteral("A window in the frame");
        s.PillText = QStringLiteral("IDLE");
        s.MinimumSize = QSize(400, 300);
        s.DesignSize = QSize(520, 360);
        return s;
    }

    // Puts a stored value into the control as a settings load does.
    void Restore(bool AValue)
    {
        const TRestoreScope restoring(*this);
        Check->setChecked(AValue);
    }
    void Status(Model::Theme::TStatusKind AKind) { SetStatus(AKind, QStringLiteral("BUSY")); }
    void Place(const View::ToolWindow::TStoredBounds& ABounds) { RestoreBounds(ABounds); }

    QCheckBox* Check = nullptr;
    QLineEdit* Edit = nullptr;
    bool ToggleOnDestroy = false;
    int Saves = 0;
    int BodyThemes = 0;
    bool BodyDark = false;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override
    {
        ++BodyThemes;
        BodyDark = APalette.IsDark;
    }
    void SaveOnClose() override { ++Saves; }
    bool EscapeCloses(QWidget* AFocus) const override { return AFocus != Edit; }

private:
    int* FHandled;
};

struct ToolWindowFrame : ::testing::Test
{
    int Handled = 0;
    std::unique_ptr<TProbeWindow> Form = std::make_unique<TProbeWindow>(&Handled);
    template <class T> T* Find(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
};

TEST_F(ToolWindowFrame, BuildsTheChromeUnderThePrefixAndTheDesignSize)
{
    EXPECT_EQ(Form->objectName(), QStringLiteral("ProbeForm"));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quillhaven - Probe"));
    EXPECT_EQ(Form->size(), QSize(520, 360));
    EXPECT_EQ(Form->minimumSize(), QSize(400, 300));
    for (const char* name : {"recPrbBanner", "recPrbStatusPill", "recPrbFooter"})
        EXPECT_NE(Find<View::TShapePanel>(name), nullptr) << name;
    EXPECT_EQ(Find<QLabel>("lblPrbTitle")->text(), QStringLiteral("Probe"));
    EXPECT_EQ(Find<QLabel>("lblPrbSubtitle")->text(), QStringLiteral("A window in the frame"));
    EXPECT_EQ(Find<QLabel>("lblPrbStatusPill")->text(), QStringLiteral("IDLE"));
    EXPECT_EQ(Find<QPushButton>("btnPrbHelp")->text(), QStringLiteral("?"));
    EXPECT_EQ(Find<QPushButton>("btnPrbClose")->text(), QStringLiteral("Close"));
    EXPECT_NE(Find<QLabel>("lblPrbFooterHint"), nullptr);
}

TEST_F(ToolWindowFrame, HelpKeysAndClose)
{
    QObject* sender = nullptr;
    Form->OnRequestHelp = [&](QObject* ASender) { sender = ASender; };
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QTest::keyClick(Form.get(), Qt::Key_F1);
    EXPECT_EQ(sender, Form.get());
    QTest::mouseClick(Find<QPushButton>("btnPrbHelp"), Qt::LeftButton);
    EXPECT_EQ(sender, Find<QPushButton>("btnPrbHelp"));

    // The edit keeps Escape; elsewhere it closes (hides) the window, which saves.
    Form->Edit->setFocus();
    QTest::keyClick(Form->Edit, Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->Saves, 0);
    Form->Check->setFocus();
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->Saves, 1);

    Form->show();
    QTest::mouseClick(Find<QPushButton>("btnPrbClose"), Qt::LeftButton);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->Saves, 2);
}

TEST_F(ToolWindowFrame, HandlersStayQuietWhileRestoringAndBeingDestroyed)
{
    Form->Restore(true);
    EXPECT_EQ(Handled, 0);
    Form->Check->setChecked(false); // as the operator does
    EXPECT_EQ(Handled, 1);

    // A control that changes while the window is freed runs no handler.
    Form->ToggleOnDestroy = true;
    Form.reset();
    EXPECT_EQ(Handled, 1);
}

TEST_F(ToolWindowFrame, ThemeSwitchRestylesFrameAndBody)
{
    EXPECT_TRUE(Form->ThemeDirty());
    Form->Status(Model::Theme::TStatusKind::skError);
    Form->ApplyTheme(false);
    EXPECT_FALSE(Form->ThemeDirty());
    EXPECT_FALSE(Form->IsDark());
    EXPECT_EQ(Form->BodyThemes, 1);
    EXPECT_FALSE(Form->BodyDark);
    const auto pal = Model::Theme::GetThemePalette(false);
    EXPECT_EQ(Form->palette().color(QPalette::Window), Theme::Manager::ToQColor(pal.WindowBackground));

    // A live switch to dark: the pill keeps its kind in the new colours.
    Form->ApplyTheme(true);
    EXPECT_TRUE(Form->BodyDark);
    const auto dark = Model::Theme::GetStatusColors(true, Model::Theme::TStatusKind::skError);
    EXPECT_EQ(Find<QLabel>("lblPrbStatusPill")->palette().color(QPalette::WindowText),
              Theme::Manager::ToQColor(dark.Text));
    EXPECT_EQ(Find<QLabel>("lblPrbStatusPill")->text(), QStringLiteral("BUSY"));

    // Showing restyles again in the current theme.
    Form->show();
    EXPECT_EQ(Form->BodyThemes, 3);
    EXPECT_TRUE(Form->BodyDark);
}

TEST_F(ToolWindowFrame, RestoredBoundsStopTheCentringOnTheHost)
{
    Form->Place({10, 20, 300, 200, false});
    EXPECT_FALSE(Form->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(Form->size(), QSize(520, 360));
    Form->Place({10, 20, 600, 400, true});
    EXPECT_TRUE(Form->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(Form->geometry(), QRect(10, 20, 600, 400));
}

} // namespace
