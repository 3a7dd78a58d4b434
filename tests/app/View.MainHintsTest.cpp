// Hover hints of the whole program as an operator meets them: every window the
// program opens, walked once it is shown, carries only texts an operator can read;
// no hint is a developer placeholder or names a control by its object name.
#include "View.Main.h"

#include "Model.MainMenu.h"
#include "Support.AppDataDir.h"
#include "Support.FakeDesktop.h"
#include "View.ControlHints.h"

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

using namespace Model::MainMenu;

namespace {

// The prefixes our windows' object names start with (lblStatus, btnRigConnect, ...).
const QRegularExpression KObjectNameLike(QStringLiteral(
    "\\b(lbl|btn|memo|edt|cmb|chk|tab|pnl|rec|grid|lb|lst|spn|trk|img|rb|rad|split|splitter|scroll|lyt|tmr|prg|"
    "frm|qt_)[A-Z_][A-Za-z0-9_]*"));

struct TFinding
{
    std::string Window, Control, Hint;
};

// The hints of AWindow and its widgets that show a placeholder or an object name.
std::vector<TFinding> BadHints(const QWidget* AWindow)
{
    QList<const QWidget*> widgets{AWindow};
    for (const QWidget* w : AWindow->findChildren<QWidget*>())
        widgets.append(w);
    std::set<QString> names;
    for (const QWidget* w : widgets)
        if (w->objectName().size() >= 4)
            names.insert(w->objectName());
    std::vector<TFinding> out;
    for (const QWidget* w : widgets) {
        const QString hint = View::ControlHints::ControlHint(w);
        if (hint.isEmpty())
            continue;
        bool bad = hint.startsWith(QStringLiteral("Control: ")) || KObjectNameLike.match(hint).hasMatch();
        for (auto it = names.begin(); !bad && it != names.end(); ++it)
            bad = hint.contains(*it);
        if (bad)
            out.push_back({AWindow->objectName().toStdString(), w->objectName().toStdString(), hint.toStdString()});
    }
    return out;
}

template <typename TPred> bool WaitFor(TPred ADone, std::chrono::milliseconds ATimeout = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (!ADone()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(MainHints, EveryWindowTheProgramOpensShowsOnlyHintsAnOperatorCanRead)
{
    Support::TAppDataDir data;
    Support::TFakeDesktop desktop;
    TMainFormOptions o;
    o.Arguments = {QStringLiteral("-nosplash")};
    o.Desktop = &desktop;
    o.OpenUrl = [](const QUrl&) {};
    o.ShowMessage = [](const QString&, bool) {};
    TMainForm form(std::move(o));
    form.resize(1600, 1000);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    QCoreApplication::processEvents();

    std::vector<TFinding> found = BadHints(&form);
    int hinted = 0;
    for (const QWidget* w : form.findChildren<QWidget*>())
        hinted += View::ControlHints::ControlHint(w).isEmpty() ? 0 : 1;
    EXPECT_GT(hinted, 100) << "the main window's controls have their hints";

    std::set<std::string> walked;
    for (int i = 0; i < twCount; ++i) {
        const auto id = TToolWindow(i);
        QWidget* window = form.ToolWindows().Window(id);
        if (!window)
            continue;
        SCOPED_TRACE(ToolWindowName(id));
        // A modal window runs its own loop inside Open: it is walked from there.
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (seen || !window->isVisible())
                return;
            seen = true;
            const std::vector<TFinding> bad = BadHints(window);
            found.insert(found.end(), bad.begin(), bad.end());
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal())
                dialog->reject();
        });
        poll.start();
        form.ToolWindows().Open(id);
        QCoreApplication::processEvents();
        // Windows that open only with something to show (a spot to send, an update
        // to offer) are shown as they would be then.
        if (!seen && !window->isVisible())
            window->show();
        EXPECT_TRUE(WaitFor([&] { return seen; })) << "the window did not show";
        poll.stop();
        window->hide();
        walked.insert(ToolWindowName(id));
    }
    for (const char* expected : {"ModesForm", "HelpForm", "ConfigForm", "RigTelemetryForm", "QuillAudioForm"})
        EXPECT_TRUE(walked.count(expected)) << expected << " was not walked";

    for (const TFinding& f : found)
        ADD_FAILURE() << f.Window << " " << f.Control << ": \"" << f.Hint << "\"";
}
