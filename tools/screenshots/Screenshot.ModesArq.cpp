/*
 * Drives the ARQ tab through a series of states and saves each at two sizes, once per theme.
 * SaveModesArqData creates a fresh main window for each theme, shoots the idle tab, fills it with
 * stations and card text, and then runs live sessions: a scripted TNC where test support is built
 * in, and after it the demo peer. Shoot writes the pictures, and PumpWhile keeps the event loop
 * turning while a session moves on. The states share one form and controller, so each session
 * stops its modem before the next begins, and what an earlier state left in the tab can carry
 * over.
 */
#include "Screenshot.ModesArq.h"

#include "Service.ArqModem.h"
#include "Storage.Config.h"
#include "View.Main.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"
#ifdef QH_HAVE_TEST_SUPPORT
#include "Support.FakeTnc.h"
#include "Support.FreePorts.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <functional>

namespace Screenshot {

namespace {

// Takes the form as it stands, in both sizes, and tries the second even if the first cannot be
// written. The form is left at the minimum size, so the next state starts from there.
bool Shoot(View::Modes::TModesForm& AForm, const QString& AFolder, const char* AState, bool ADark)
{
    using View::Modes::TModesForm;
    bool ok = true;
    for (const QSize size : {QSize(TModesForm::KDesignWidth, TModesForm::KDesignHeight),
                             QSize(TModesForm::KMinWidth, TModesForm::KMinHeight)}) {
        AForm.resize(size);
        // Handling one event can post others, such as a layout request after a resize; several
        // rounds let these settle before the grab.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QString path = QDir(AFolder).filePath(QStringLiteral("modes-arq-%1-%2-%3.png")
                                                        .arg(QString::fromLatin1(AState))
                                                        .arg(size.width())
                                                        .arg(ADark ? QStringLiteral("dark") : QStringLiteral("light")));
        if (AForm.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}

// Returns when AWaiting turns false or the time is up, and does not say which; a caller that needs
// to know must test the condition again. A condition that is always true makes it a plain pause
// with live events.
void PumpWhile(qint64 AForMs, const std::function<bool()>& AWaiting)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AForMs && AWaiting()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // A short sleep between rounds keeps the wait from using a whole processor core.
        QThread::msleep(5);
    }
}

// Three stations heard on 20 m and a contact half taken down on the quick-log card.
void FillDirectoryAndCard(View::Modes::TModesForm& AForm, View::Modes::TModesArqDataController& AArq,
                          Storage::TConfigStorage* AConfig)
{
    // Distances need the station's own locator.
    Model::Config::TTransmitLocation loc;
    // An active location already in the storage is kept; the sample one is saved only when there
    // is none.
    if (AConfig && !AConfig->GetActiveLocation(loc)) {
        loc.Name = QStringLiteral("Home");
        loc.GridSquare = QStringLiteral("FN31PR");
        loc.IsActive = true;
        AConfig->SaveLocation(loc);
    }
    // Comes after the save, so the controller reads the locator before the first station is
    // reported.
    AArq.RefreshFromConfig();
    AArq.HandleStationHeard(QStringLiteral("Q9XYZ/P"), QStringLiteral("JO62QM"), 500, 9.0f,
                            QStringLiteral("TNC Monitor"));
    AArq.HandleStationHeard(QStringLiteral("Q9ABC"), QStringLiteral("EM73"), 2300, -2.5f,
                            QStringLiteral("Beacon: QRV for files, 14.109 MHz"));
    // This station gives no locator, so the directory also shows a row without one.
    AArq.HandleStationHeard(QStringLiteral("Q9DEF"), QString(), 100, 4.0f, QStringLiteral("Ping"));
    const auto put = [&AForm](const char* AName, const char* AText) {
        if (auto* e = AForm.findChild<QLineEdit*>(QString::fromLatin1(AName))) {
            e->setText(QString::fromUtf8(AText));
            // Puts the view at the start of the text, so a narrow edit shows the beginning of a
            // long entry.
            e->setCursorPosition(0);
        }
    };
    put("edtArqQsoCall", "Q9XYZ/P");
    put("edtArqQsoRstS", "579");
    put("edtArqQsoRstR", "599");
    put("edtArqQsoName", "Jo");
    put("edtArqQsoQth", "Gdansk");
    put("edtArqQsoGrid", "JO62QM");
    put("edtArqQsoNotes", "Net report by ARQ");
}

// The native engine on the simulator, the built-in demo peer as the other station:
// its beacon heard, a link to W1AW, a chat line sent and its reply.
bool ShootDemoPeer(View::Modes::TModesForm& AForm, View::Modes::TModesArqDataController& AArq, const QString& AFolder,
                   bool ADark)
{
    // Works on a copy of the current settings, so fields not named here keep their values.
    Model::ArqData::TArqSettings s = AArq.Settings();
    s.Engine = Model::ArqData::aekCodec2Ofdm;
    s.Bandwidth = Model::ArqData::abw500;
    s.TncServerMode = Model::ArqData::atsmOff;
    s.PttMethod = Model::FreeDV::fdvPttVoxAudio;
    s.RxInputDevice = QStringLiteral("SIM_ARQ_DEMO");
    s.ListenEnabled = true;
    AArq.ApplySettingsOverride(s);
    const auto click = [&AForm](const char* AName) {
        if (auto* b = AForm.findChild<QPushButton*>(QString::fromLatin1(AName)))
            b->click();
    };
    // Searches the whole log text, which is why the log is cleared before the modem starts: a line
    // from an earlier session would end a wait at once.
    const auto logHas = [&AForm](const char* AText) {
        const auto* log = AForm.findChild<QPlainTextEdit*>(QStringLiteral("memoArqSessionLog"));
        return log && log->toPlainText().contains(QString::fromLatin1(AText));
    };
    click("btnArqClearLog"); // the log shows this session alone
    click("btnArqStartStop");
    PumpWhile(5000, [&] { return !AArq.ModemTelemetry().ModemRunning; });
    // A modem that does not start costs only the demo pictures: the message is printed and true is
    // returned, so the run does not count as failed.
    if (!AArq.ModemTelemetry().ModemRunning) {
        std::fprintf(stderr, "screenshot: the native ARQ modem does not start (no codec2 1.2?)\n");
        return true;
    }
    // The beacon is awaited before the call is placed. This wait and the ones below only have a
    // time limit: when it passes, the steps go on and the picture shows the state reached.
    PumpWhile(30000, [&] { return !logHas("[BEACON] Heard W1AW"); });
    if (auto* target = AForm.findChild<QLineEdit*>(QStringLiteral("edtArqTargetCall")))
        target->setText(QStringLiteral("W1AW"));
    click("btnArqConnect");
    PumpWhile(30000, [&] { return AArq.ModemTelemetry().LinkState != Model::ArqData::alsConnected; });
    if (auto* compose = AForm.findChild<QLineEdit*>(QStringLiteral("edtArqCompose")))
        compose->setText(QStringLiteral("Good evening from the demo"));
    click("btnArqSendChat");
    PumpWhile(30000, [&] { return !logHas("RR de W1AW"); });
    // A few spectrum rows more, so the waterfall shows the last bursts.
    PumpWhile(1500, [] { return true; });
    const bool ok = Shoot(AForm, AFolder, "demo", ADark);
    AArq.StopModemOnly();
    return ok;
}

} // namespace

bool SaveModesArqData(const QString& AFolder)
{
    using View::Modes::TModesArqDataController;
    using View::Modes::TModesForm;
    bool ok = true;
    for (const bool dark : {false, true}) {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash"), dark ? QStringLiteral("-dark") : QStringLiteral("-light")};
        // The theme is a start argument, so each pass needs a main window of its own.
        TMainForm main(std::move(options));
        TModesForm& form = *main.Modes().ModesForm();
        form.resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        form.OpenArqDataTab();
        auto* arq = dynamic_cast<TModesArqDataController*>(form.ModesArqData());
        // Nothing can be shot without the controller, so this ends the whole run, the other theme
        // included.
        if (!arq) {
            std::fprintf(stderr, "screenshot: the console has no ARQ Data tab\n");
            return false;
        }
        // The &= form calls Shoot whatever ok holds, so an earlier failure does not skip later
        // pictures.
        ok &= Shoot(form, AFolder, "stopped", dark);
        FillDirectoryAndCard(form, *arq, main.ConfigStorage());
        ok &= Shoot(form, AFolder, "directory", dark);
#ifdef QH_HAVE_TEST_SUPPORT
        namespace S = Support::TncScript;
        Support::TFakeTnc fake;
        // The tab's endpoint edit takes the data port as the control port + 1.
        bool listening = false;
        // Tries up to five port pairs, since a free port can be taken before Listen gets it. A
        // result of 0 uses up a try without listening. A pair starting at 41000 gives control port
        // 41000 and data port 41001.
        for (int i = 0; i < 5 && !listening; ++i)
            if (const std::uint16_t p = Support::FreePortPair())
                listening = fake.Listen(p, std::uint16_t(p + 1));
        // The script ends in a long sleep, so it is still running while the pictures are taken.
        if (listening) {
            // The link comes up a moment after the tab has asked for it.
            fake.Run({S::Sleep(2500), S::Send("CONNECTED NOCALL W1AW 2300"), S::Sleep(200), S::Send("SN 7.5"),
                      S::Send("BITRATE (3) 1200 BPS"), S::Data("GM from the club station, 599 in Newington\r\n"),
                      S::Sleep(600000)});
            Model::ArqData::TArqSettings s = arq->Settings();
            s.Engine = Model::ArqData::aekExternalVaraTnc;
            s.Bandwidth = Model::ArqData::abw2300;
            s.ExtTncHost = QStringLiteral("127.0.0.1");
            // The ports are read back from the running server, so the settings match the pair that
            // was taken.
            s.ExtTncControlPort = fake.ControlPort();
            s.ExtTncDataPort = fake.DataPort();
            s.TncServerMode = Model::ArqData::atsmOff;
            s.PttMethod = Model::FreeDV::fdvPttVoxAudio;
            s.RxInputDevice = QStringLiteral("SIM_ARQ_DEMO");
            arq->ApplySettingsOverride(s);
            if (auto* start = form.findChild<QPushButton*>(QStringLiteral("btnArqStartStop")))
                start->click();
            PumpWhile(5000, [&] { return !arq->ModemTelemetry().ModemRunning; });
            if (auto* connect = form.findChild<QPushButton*>(QStringLiteral("btnArqConnect")))
                connect->click();
            // Waits for the scripted CONNECTED line to reach the controller; the pause after it
            // leaves time for the lines that follow.
            PumpWhile(5000, [&] { return arq->ModemTelemetry().LinkState != Model::ArqData::alsConnected; });
            PumpWhile(1500, [] { return true; });
            // The chat line and the received file are handed straight to the controller and do not
            // pass through the server. For the file only a name, a path and a size of 4096 are
            // reported; nothing is written here.
            arq->HandleChatMessage(false, QStringLiteral("W1AW"), QStringLiteral("Thanks, sending the net report now"));
            arq->HandleFileReceived(QStringLiteral("W1AW"), QStringLiteral("net-report.txt"),
                                    QDir(arq->Modem()->DownloadsDir()).filePath(QStringLiteral("net-report.txt")),
                                    4096);
            if (auto* compose = form.findChild<QLineEdit*>(QStringLiteral("edtArqCompose")))
                compose->setText(QStringLiteral("73 and thanks for the file"));
            ok &= Shoot(form, AFolder, "linked", dark);
            // The modem stops first, while its server is still there, and leaves the controller
            // free for the demo session.
            arq->StopModemOnly();
            fake.Stop();
        } else {
            std::fprintf(stderr, "screenshot: the scripted VARA TNC cannot listen\n");
        }
#endif
        // Runs whether or not the scripted session took place, and puts its own engine and
        // bandwidth in the settings.
        ok &= ShootDemoPeer(form, *arq, AFolder, dark);
        form.CloseWindow();
    }
    return ok;
}

} // namespace Screenshot
