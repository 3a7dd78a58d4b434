/*
 * Checks the common window frame through small probe windows, each of which opens up a few
 * protected calls of its base class. A probe passes a TFrameSpec to the base constructor and then
 * calls BuildFrame in its own constructor, where callbacks may add body and footer widgets. The
 * tests find the frame's parts by object names made from a kind, the prefix "Prb" and a part name,
 * and then check texts, colours, geometry and events. The specs of the later probes start from
 * TProbeWindow::Spec and change only what their look needs.
 */
#include "Theme.Manager.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using View::ToolWindow::TFrameSpec;
using View::ToolWindow::TToolWindow;

// A window of the smallest kind: one check box whose handler is guarded and one
// edit that keeps Escape for itself.
class TProbeWindow : public TToolWindow
{
public:
    // BuildFrame has to run in this body. If the callback ran during the base constructor, the
    // default initialisers of Check and Edit would run afterwards and reset both pointers to null.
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
        // Connected after BuildFrame because Check does not exist earlier. The count goes up only
        // when Guarded lets the handler through.
        connect(Check, &QCheckBox::toggled, this, [this] { Guarded("option", [&] { ++*FHandled; }); });
    }
    ~TProbeWindow() override
    {
        // Must come before the toggle. The check box is still alive and connected here, since
        // child widgets are deleted later by the QWidget destructor, so only this mark keeps the
        // handler from running.
        MarkDestroying();
        if (ToggleOnDestroy)
            Check->toggle();
    }

    // Static, because the constructor needs the result before the object's own members exist.
    static TFrameSpec Spec()
    {
        TFrameSpec s;
        s.ObjectName = QStringLiteral("ProbeForm");
        s.Caption = QStringLiteral("Quillhaven - Probe");
        // Goes into the middle of the child names: "rec" + "Prb" + "Banner" gives recPrbBanner.
        s.Prefix = QStringLiteral("Prb");
        s.Title = QStringLiteral("Probe");
        s.Subtitle = QStringLiteral("A window in the frame");
        s.PillText = QStringLiteral("IDLE");
        // The two sizes differ so that a test can tell which one the window opens with.
        s.MinimumSize = QSize(400, 300);
        s.DesignSize = QSize(520, 360);
        return s;
    }

    // Puts a stored value into the control as a settings load does.
    void Restore(bool AValue)
    {
        // The guard lasts until the end of the function, and setChecked emits toggled before it
        // returns, so the handler runs inside it. An unnamed temporary would already be gone by
        // then.
        const TRestoreScope restoring(*this);
        Check->setChecked(AValue);
    }
    void Status(Model::Theme::TStatusKind AKind) { SetStatus(AKind, QStringLiteral("BUSY")); }
    // Makes the protected RestoreBounds callable from a test.
    void Place(const View::ToolWindow::TStoredBounds& ABounds) { RestoreBounds(ABounds); }

    QCheckBox* Check = nullptr;
    QLineEdit* Edit = nullptr;
    bool ToggleOnDestroy = false;
    int Saves = 0;
    // Counts the calls of ApplyBodyTheme, so a test can tell a repeated restyle from none at all.
    int BodyThemes = 0;
    bool BodyDark = false;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override
    {
        ++BodyThemes;
        BodyDark = APalette.IsDark;
    }
    void SaveOnClose() override { ++Saves; }
    // The answer depends on the widget that has the focus, not on the one that received the key.
    bool EscapeCloses(QWidget* AFocus) const override { return AFocus != Edit; }

private:
    // Points to a counter outside the window, so the count can still be read after the window is
    // freed.
    int* FHandled;
};

struct ToolWindowFrame : ::testing::Test
{
    // Declared before Form, which takes its address; it is therefore also destroyed after Form.
    int Handled = 0;
    std::unique_ptr<TProbeWindow> Form = std::make_unique<TProbeWindow>(&Handled);
    // Returns null when no child has that type and name, which the tests also use to prove that a
    // part is absent.
    template <class T> T* Find(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
};

TEST_F(ToolWindowFrame, BuildsTheChromeUnderThePrefixAndTheDesignSize)
{
    EXPECT_EQ(Form->objectName(), QStringLiteral("ProbeForm"));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quillhaven - Probe"));
    // The window has not been shown yet, so the design size must be set while the frame is built.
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
    // The argument tells where the request came from: the window itself for F1, the button for a
    // click on "?".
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
    // Moving the focus is what changes the outcome: the same key now closes the window.
    Form->Check->setFocus();
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->Saves, 1);

    // Closing only hid the window, so the same object can be shown again, and the second close
    // saves once more.
    Form->show();
    QTest::mouseClick(Find<QPushButton>("btnPrbClose"), Qt::LeftButton);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->Saves, 2);
}

TEST_F(ToolWindowFrame, HandlersStayQuietWhileRestoringAndBeingDestroyed)
{
    Form->Restore(true);
    EXPECT_EQ(Handled, 0);
    // Outside the restore scope the same change counts, which shows that the guard ended with
    // Restore.
    Form->Check->setChecked(false); // as the operator does
    EXPECT_EQ(Handled, 1);

    // A control that changes while the window is freed runs no handler.
    Form->ToggleOnDestroy = true;
    Form.reset();
    EXPECT_EQ(Handled, 1);
}

TEST_F(ToolWindowFrame, ThemeSwitchRestylesFrameAndBody)
{
    // A new window counts as unstyled until its first ApplyTheme.
    EXPECT_TRUE(Form->ThemeDirty());
    // Set before any theme is applied; the frame has to remember the kind and the text and colour
    // them later.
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
    // The expected colour is looked up for dark and the same error kind, so a pill that kept its
    // light colours or fell back to another kind would fail.
    const auto dark = Model::Theme::GetStatusColors(true, Model::Theme::TStatusKind::skError);
    EXPECT_EQ(Find<QLabel>("lblPrbStatusPill")->palette().color(QPalette::WindowText),
              Theme::Manager::ToQColor(dark.Text));
    EXPECT_EQ(Find<QLabel>("lblPrbStatusPill")->text(), QStringLiteral("BUSY"));

    // Showing restyles again in the current theme.
    Form->show();
    // Two calls to ApplyTheme and one show make three.
    EXPECT_EQ(Form->BodyThemes, 3);
    EXPECT_TRUE(Form->BodyDark);
}

TEST_F(ToolWindowFrame, RestoredBoundsStopTheCentringOnTheHost)
{
    // The last field says whether the bounds count. With false the whole record is ignored: the
    // window is not marked as moved and keeps its 520 by 360 instead of taking 300 by 200.
    Form->Place({10, 20, 300, 200, false});
    EXPECT_FALSE(Form->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(Form->size(), QSize(520, 360));
    // With true the four numbers are used as left, top, width and height, and WA_Moved marks the
    // position as chosen.
    Form->Place({10, 20, 600, 400, true});
    EXPECT_TRUE(Form->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(Form->geometry(), QRect(10, 20, 600, 400));
}

// The bars look: a rich title made from the palette, a fixed-width pill in the
// window's own colours, a rich footer under a name of the window's and "?" that
// reports the window.
class TBarProbeWindow : public TToolWindow
{
public:
    // Empty callbacks leave the body and the footer with just what the frame puts there.
    TBarProbeWindow() : TToolWindow(Spec(), nullptr) { BuildFrame({}, {}); }

    static TFrameSpec Spec()
    {
        TFrameSpec s = TProbeWindow::Spec();
        s.Look = View::ToolWindow::TFrameLook::Bars;
        // A function and not a fixed string, because the accent colour is part of the markup and
        // has to be made again for each theme.
        s.RichTitle = [](const Model::Theme::TThemePalette& APalette) {
            return QStringLiteral("<font color=\"%1\">Probe</font>").arg(Model::Theme::ColorToHtmlHex(APalette.AccentText));
        };
        s.PillWidth = 216;
        // Makes a click on "?" report the window as the sender, where the first probe reports the
        // button.
        s.HelpAsWindow = true;
        s.FooterName = QStringLiteral("lblPrbFooterStatus");
        s.FooterRich = true;
        return s;
    }
    void Footer(const QString& AText) { SetFooterText(AText); }
    void OwnPill(const Model::Theme::TStatusColors& AColors) { SetStatusColors(AColors, QStringLiteral("3 VALID")); }

protected:
    // Empty because this probe has no body widgets to colour.
    void ApplyBodyTheme(const Model::Theme::TThemePalette&) override {}
};

TEST(ToolWindowBars, RichTitleOwnPillNamedFooterAndHelpFromTheWindow)
{
    TBarProbeWindow form;
    const auto find = [&](const char* AName) { return form.findChild<QWidget*>(QString::fromLatin1(AName)); };
    auto* title = static_cast<QLabel*>(find("lblPrbTitle"));
    const auto light = Model::Theme::GetThemePalette(false);
    form.ApplyTheme(false);
    EXPECT_EQ(title->textFormat(), Qt::RichText);
    EXPECT_TRUE(title->text().contains(Model::Theme::ColorToHtmlHex(light.AccentText))) << title->text().toStdString();
    EXPECT_EQ(find("recPrbStatusPill")->width(), 216);

    // The footer escapes what it is given: names and errors come from outside.
    EXPECT_EQ(find("lblPrbFooterHint"), nullptr);
    auto* footer = static_cast<QLabel*>(find("lblPrbFooterStatus"));
    ASSERT_NE(footer, nullptr);
    // The angle brackets and the ampersand become entities, so the label shows the tags as plain
    // characters although its format is rich text.
    form.Footer(QStringLiteral("Deleted <b>a&b</b>.zip"));
    EXPECT_EQ(footer->textFormat(), Qt::RichText);
    EXPECT_EQ(footer->text(), QStringLiteral("Deleted &lt;b&gt;a&amp;b&lt;/b&gt;.zip"));

    // Its own pill colours stay through a theme switch (the window sets them again).
    const Model::Theme::TStatusColors own{0xFF064E3B, 0xFF34D399, 0xFF6EE7B7};
    // These colours come without a status kind, so the frame cannot look up a dark version of
    // them; they must simply survive the switch.
    form.OwnPill(own);
    form.ApplyTheme(true);
    auto* pill = static_cast<QLabel*>(find("lblPrbStatusPill"));
    EXPECT_EQ(pill->palette().color(QPalette::WindowText), Theme::Manager::ToQColor(own.Text));
    EXPECT_EQ(pill->text(), QStringLiteral("3 VALID"));
    // The title does the opposite of the pill: its markup is made again with the dark accent.
    EXPECT_TRUE(title->text().contains(Model::Theme::ColorToHtmlHex(Model::Theme::GetThemePalette(true).AccentText)));

    QObject* sender = nullptr;
    form.OnRequestHelp = [&](QObject* ASender) { sender = ASender; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(static_cast<QPushButton*>(find("btnPrbHelp")), Qt::LeftButton);
    EXPECT_EQ(sender, &form);
}

// The frame over a dialog, without "?": Close and Escape end a modal run, and
// the pill takes its own name.
class TDialogProbe : public View::ToolWindow::TToolDialog
{
public:
    TDialogProbe() : TToolDialog(Spec(), nullptr) { BuildFrame({}, {}); }

    static TFrameSpec Spec()
    {
        TFrameSpec s = TProbeWindow::Spec();
        s.Flags = Qt::Dialog;
        s.HelpButton = false;
        // Replaces the part name of both pill widgets, so they become recPrbContextPill and
        // lblPrbContextPill.
        s.PillName = QStringLiteral("ContextPill");
        return s;
    }
    int Saves = 0;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette&) override {}
    void SaveOnClose() override { ++Saves; }
};

TEST(ToolWindowDialog, CloseAndEscapeEndAModalRun)
{
    TDialogProbe dialog;
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("btnPrbHelp")), nullptr);
    EXPECT_NE(dialog.findChild<QLabel*>(QStringLiteral("lblPrbContextPill")), nullptr);
    EXPECT_NE(dialog.findChild<QWidget*>(QStringLiteral("recPrbContextPill")), nullptr);
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("btnPrbClose"));
    // Queued before exec because exec blocks; the zero timer fires inside the dialog's own event
    // loop. Without it the run would not end.
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // One save for each of the two runs, whether the button or the key ended it.
    EXPECT_EQ(dialog.Saves, 2);
}

// The square look with the banner drawn to a window's own measure: a pill label
// of its own name holding rich text, a rich subtitle, a title line that overlaps
// the subtitle's, its own spacing and gap, and a theme kept for the next show.
class TSquareProbeWindow : public TToolWindow
{
public:
    TSquareProbeWindow() : TToolWindow(Spec(), nullptr) { BuildFrame({}, {}); }

    static TFrameSpec Spec()
    {
        TFrameSpec s = TProbeWindow::Spec();
        s.Look = View::ToolWindow::TFrameLook::Squares;
        // The subtitle is given as finished markup, so the ampersand is already written as an
        // entity.
        s.Subtitle = QStringLiteral("Create &amp; Edit");
        s.SubtitleRich = true;
        s.PillName = QStringLiteral("RigPill");
        // A full name, prefix included. It replaces only the label's name; the panel around it is
        // still named after PillName, recPrbRigPill.
        s.PillLabelName = QStringLiteral("lblPrbRigStatus");
        s.PillRich = true;
        s.PillWidth = 200;
        // The numbers add up: 56 less the margins 6 and 5 leaves 45, which is the title's 26 less
        // the overlap of 1, plus the subtitle's 20, with no spacing between them.
        s.BannerHeight = 56;
        s.BannerMargins = QMargins(16, 6, 16, 5);
        s.BannerSpacing = 8;
        s.TitleGap = 12;
        s.TitleHeight = 26;
        s.TitleOverlap = 1;
        s.SubtitleHeight = 20;
        s.TitleSpacing = 0;
        return s;
    }
    void Status(const QString& AText) { SetStatus(Model::Theme::TStatusKind::skWarning, AText); }
    // Goes through ApplyThemeWhenShown, which may wait for the next show, unlike the ApplyTheme
    // that the other tests call.
    void Theme(bool AIsDark) { ApplyThemeWhenShown(AIsDark); }
    int BodyThemes = 0;
    // Starts as true so that a light theme must really arrive to turn it false.
    bool BodyDark = true;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override
    {
        ++BodyThemes;
        BodyDark = APalette.IsDark;
    }
};

TEST(ToolWindowSquares, OwnPillNamesRichTextsAndTheBannersMeasure)
{
    TSquareProbeWindow form;
    const auto find = [&](const char* AName) { return form.findChild<QWidget*>(QString::fromLatin1(AName)); };
    EXPECT_NE(find("recPrbRigPill"), nullptr);
    EXPECT_EQ(find("lblPrbRigPill"), nullptr);
    auto* pill = static_cast<QLabel*>(find("lblPrbRigStatus"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->textFormat(), Qt::RichText);
    EXPECT_EQ(static_cast<QLabel*>(find("lblPrbSubtitle"))->textFormat(), Qt::RichText);

    // Findings in the pill are escaped once, and a theme switch keeps them as they are.
    form.Status(QStringLiteral("2 ERRORS  |  <pmFreqA> & 1 WARN"));
    const QString escaped = QStringLiteral("2 ERRORS  |  &lt;pmFreqA&gt; &amp; 1 WARN");
    EXPECT_EQ(pill->text(), escaped);
    // Two switches make the frame style the pill again. Escaping the stored text a second time
    // would turn "&lt;" into "&amp;lt;".
    form.ApplyTheme(false);
    form.ApplyTheme(true);
    EXPECT_EQ(pill->text(), escaped);
    EXPECT_EQ(pill->palette().color(QPalette::WindowText),
              Theme::Manager::ToQColor(Model::Theme::GetStatusColors(true, Model::Theme::TStatusKind::skWarning).Text));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The positions are read only after the window is exposed, when the layouts have run.
    // geometry() is relative to the parent, so the margins can be checked directly.
    const QRect title = find("lblPrbTitle")->geometry();
    const QRect subtitle = find("lblPrbSubtitle")->geometry();
    const QRect pillBox = find("recPrbRigPill")->geometry();
    const QRect help = find("btnPrbHelp")->geometry();
    // The title's text sits as in a 26-pixel line; the subtitle starts one pixel into it.
    EXPECT_EQ(title.top(), 6);
    EXPECT_EQ(title.height(), 25);
    EXPECT_EQ(static_cast<QLabel*>(find("lblPrbTitle"))->contentsMargins().top(), 1);
    // The top margin of 6 plus the title's 25 pixels.
    EXPECT_EQ(subtitle.top(), 31);
    // right() of a QRect is left + width - 1, so the free pixels between two boxes need the extra
    // -1.
    EXPECT_EQ(help.left() - pillBox.right() - 1, 8);
    // The gap before the pill is BannerSpacing plus TitleGap, 20 pixels.
    EXPECT_EQ(pillBox.left() - title.right() - 1, 8 + 12);
    // A pill 30 pixels high is centred in the 45 between the margins: 15 / 2 is 7 in whole
    // numbers, so its top is at 13.
    EXPECT_EQ(pillBox.top(), 6 + (45 - 30) / 2);
}

TEST(ToolWindowSquares, AHiddenWindowKeepsAThemeForItsNextShow)
{
    TSquareProbeWindow form;
    form.Theme(false);
    // The choice is stored at once, as IsDark shows, but the styling waits: the window stays dirty
    // and the body has not been called.
    EXPECT_TRUE(form.ThemeDirty());
    EXPECT_FALSE(form.IsDark());
    EXPECT_EQ(form.BodyThemes, 0);
    form.show();
    EXPECT_FALSE(form.ThemeDirty());
    // Exactly one restyle: showing applies the kept theme and does not repeat it.
    EXPECT_EQ(form.BodyThemes, 1);
    EXPECT_FALSE(form.BodyDark);
    // Visible: at once.
    form.Theme(true);
    EXPECT_FALSE(form.ThemeDirty());
    EXPECT_EQ(form.BodyThemes, 2);
    EXPECT_TRUE(form.BodyDark);
}

// The dialog-row variant: no pill, the titles in one line, and a footer without a
// hint that holds the window's own status and buttons before Close, inset from
// the edges, its panels made by the window.
class TDialogRowProbe : public View::ToolWindow::TToolDialog
{
public:
    // Only the address of Panels is passed on here. The vector is not constructed until the base
    // is done, so the panel maker must not run before BuildFrame in the body.
    TDialogRowProbe() : TToolDialog(Spec(&Panels), nullptr)
    {
        BuildFrame(
            {}, [this](QVBoxLayout* ABody) { ABody->addWidget(new QWidget(this)); },
            [this](View::TShapePanel* AFooter, QHBoxLayout* ARow) {
                Footer = AFooter;
                Badge = new QLabel(QStringLiteral("READY"), AFooter);
                Save = new QPushButton(QStringLiteral("Save && Done"), AFooter);
                ARow->addWidget(Badge);
                // Takes up the free width, so the badge stays at the left and Save moves to the
                // right, next to Close.
                ARow->addStretch(1);
                ARow->addWidget(Save);
            });
    }

    static TFrameSpec Spec(std::vector<View::TShapePanel*>* APanels)
    {
        TFrameSpec s = TProbeWindow::Spec();
        s.StatusPill = false;
        s.TitlesSideBySide = true;
        s.FooterHint = false;
        // Takes the place of "Footer" in the panel's name, which becomes recPrbStatus.
        s.FooterPanelName = QStringLiteral("Status");
        s.FooterInset = QMargins(14, 6, 14, 10);
        s.FooterHeight = 46;
        s.FooterMargins = QMargins(10, 0, 10, 0);
        s.BannerMargins = QMargins(16, 0, 16, 0);
        s.BannerSpacing = 8;
        // Records the panels in the order in which the frame asks for them. The vector only keeps
        // pointers; AParent owns the panels.
        s.MakePanel = [APanels](const QString& AName, QWidget* AParent) {
            APanels->push_back(new View::TShapePanel(AName, View::TShapePanel::TShape::Square, AParent));
            return APanels->back();
        };
        return s;
    }
    void Status() { SetStatus(Model::Theme::TStatusKind::skError, QStringLiteral("FAILED")); }
    void Hint() { SetFooterText(QStringLiteral("nowhere to go")); }

    std::vector<View::TShapePanel*> Panels;
    View::TShapePanel* Footer = nullptr;
    QLabel* Badge = nullptr;
    QPushButton* Save = nullptr;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette&) override {}
};

TEST(ToolWindowDialogRow, StatusAndButtonsShareTheInsetFooterBeforeClose)
{
    TDialogRowProbe dialog;
    const auto find = [&](const char* AName) { return dialog.findChild<QWidget*>(QString::fromLatin1(AName)); };
    for (const char* absent : {"recPrbStatusPill", "lblPrbStatusPill", "lblPrbFooterHint", "recPrbFooter"})
        EXPECT_EQ(find(absent), nullptr) << absent;
    // The frame asks for the banner first and the footer second, and with the pill switched off
    // there is no third panel.
    ASSERT_EQ(dialog.Panels.size(), 2u);
    EXPECT_EQ(find("recPrbBanner"), dialog.Panels[0]);
    EXPECT_EQ(find("recPrbStatus"), dialog.Panels[1]);
    EXPECT_EQ(dialog.Footer, dialog.Panels[1]);
    // Without a pill or a hint label the frame's status and hint calls do nothing.
    dialog.Status();
    dialog.Hint();
    dialog.ApplyTheme(true);
    EXPECT_EQ(dialog.Footer->Fill(), Theme::Manager::ToQColor(Model::Theme::GetThemePalette(true).HeaderBackground));

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRect title = find("lblPrbTitle")->geometry();
    const QRect subtitle = find("lblPrbSubtitle")->geometry();
    EXPECT_EQ(subtitle.top(), title.top());
    // The titles share one line, separated by BannerSpacing.
    EXPECT_EQ(subtitle.left() - title.right() - 1, 8);
    EXPECT_EQ(title.left(), 16);
    const QRect footer = dialog.Footer->geometry();
    // The inset is 14 at the sides and 10 below, with a height of 46. At the design size of 520 by
    // 360 that is x 14, y 304, width 492.
    EXPECT_EQ(footer, QRect(14, dialog.height() - 10 - 46, dialog.width() - 28, 46));
    auto* close = static_cast<QPushButton*>(find("btnPrbClose"));
    EXPECT_EQ(close->parentWidget(), dialog.Footer);
    EXPECT_LT(dialog.Badge->geometry().right(), dialog.Save->geometry().left());
    EXPECT_LT(dialog.Save->geometry().right(), close->geometry().left());
    // Close ends at the footer's right margin of 10, and the last 1 is there because right() names
    // the last pixel inside. A footer 492 wide gives 481.
    EXPECT_EQ(close->geometry().right(), footer.width() - 10 - 1);
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

} // namespace
