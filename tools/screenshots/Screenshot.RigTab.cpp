/*
 * Draws the main window on its first tab, before and after a connection to a fake transceiver. The
 * steps work the window's own controls, found by name, and PumpUntil keeps the event loop turning
 * while each asynchronous result is awaited. Without QH_HAVE_FAKE_TRX only the disconnected
 * picture is made and decides the result.
 */
#include "Screenshot.RigTab.h"

#include <QTabWidget>

#include "Service.RigControl.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

#ifdef QH_HAVE_FAKE_TRX
#include "Support.FakeTrx.h"
#endif

#include <cstdio>
#include <functional>
#include <thread>

namespace Screenshot {

namespace {

// The folder must exist, since saving does not create it. The path goes to stdout on success and
// to stderr on failure.
bool SaveForm(QWidget& AForm, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    if (!AForm.grab().save(path)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Processes events before each test, because the awaited change usually arrives as an event. The 2
// ms sleep keeps the loop from spinning, and the test after the deadline catches a change made
// during the last sleep.
bool PumpUntil(const std::function<bool()>& ADone, int AMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (ADone())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ADone();
}

// A null combo box or an unknown text gives index -1 and leaves the selection as it was. The match
// ignores case.
void Select(QComboBox* ACombo, const QString& AText)
{
    if (const int i = ACombo ? ACombo->findText(AText, Qt::MatchFixedString) : -1; i >= 0)
        ACombo->setCurrentIndex(i);
}

} // namespace

bool SaveRigTab(const QString& AFolder, bool AIsDark)
{
    const QString theme = AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-") + theme};
    TMainForm form(std::move(options));
    form.show();
    // Earlier pictures may have left the Contact Log tab as the saved start tab.
    if (auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("tabMainTools")))
        tabs->setCurrentIndex(0);
    auto* model = form.Layout().LayoutControl<QComboBox>("cmbRigModel");
    // The model list may fill after the window is shown. If it has not done so within 20 s, the
    // picture is taken anyway.
    PumpUntil([&] { return model && model->count() > 1; }, 20000);
    bool ok = SaveForm(form, AFolder, QStringLiteral("rig-disconnected-%1.png").arg(theme));
#ifdef QH_HAVE_FAKE_TRX
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.FreqB = 7185000;
        S.Mode = 1; // LSB
        S.SMeter = 14;
    });
    const QString pty = QString::fromStdString(fake.StartPty());
    auto& service = *form.Rig().RigControlService();
    auto config = service.GetSlotConfig(Model::RigControl::crxRig1);
    config.CustomPortName = pty;
    bool stored = false;
    // The port name has to be stored before the scan, as Select can only pick the pty if the port
    // list holds it.
    service.SetSlotConfig(Model::RigControl::crxRig1, config, [&] { stored = true; });
    PumpUntil([&] { return stored; }, 20000);
    // As an operator would: Scan, pick the port and the model, Connect.
    form.Layout().LayoutControl<QPushButton>("btnRigScanPorts")->click();
    Select(form.Layout().LayoutControl<QComboBox>("cmbRigPort"), pty);
    Select(model, QStringLiteral("TS-590SG"));
    form.Layout().LayoutControl<QPushButton>("btnRigConnect")->click();
    // Being connected is not enough: the frequency must also equal the 7074000 given to the fake,
    // which shows that its data has reached the snapshot.
    const bool online = PumpUntil(
        [&] {
            const auto s = form.Rig().RigControl()->GetCurrentSnapshot();
            return s.State == Model::RigControl::rcsConnected && s.FreqAHz == 7074000;
        },
        20000);
    if (!online)
        std::fprintf(stderr, "screenshot: the fake transceiver did not come online\n");
    // When the rig is not online, the connected picture is skipped and the result is false.
    ok &= online && SaveForm(form, AFolder, QStringLiteral("rig-connected-%1.png").arg(theme));
#endif
    form.close();
    return ok;
}

} // namespace Screenshot
