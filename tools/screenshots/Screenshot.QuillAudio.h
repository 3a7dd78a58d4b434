#pragma once
// The audio bridge window for the screenshot program: the bridge running on its demo
// input (spectra, curve, meters live), at the design and the minimum size, light and
// dark. The speaker is a silent device of a sound system of this file's own.
#include "Platform.Audio.h"
#include "Service.QuillAudioBridge.h"
#include "Storage.BandActivity.h"
#include "View.QuillAudio.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <thread>

namespace Screenshot {

namespace QuillAudioShots {

// One playback device that takes nothing: the bridge's speaker thread just waits.
class TSilentStream final : public Platform::Audio::IAudioBackendStream
{
public:
    bool Start(QString&) override { return true; }
    void Stop() noexcept override {}
    bool IsAlive() const noexcept override { return true; }
};

class TSilentBackend final : public Platform::Audio::IAudioBackend
{
public:
    bool Initialize(QString&) override { return true; }
    void Terminate() noexcept override {}
    int DeviceCount() const override { return 1; }
    std::optional<Platform::Audio::TBackendDeviceInfo> DeviceInfo(int) const override
    {
        return Platform::Audio::TBackendDeviceInfo{QStringLiteral("Speakers (USB Audio CODEC)"), 1, 2, 48000};
    }
    int DefaultDevice(Platform::Audio::TAudioDirection) const override { return 0; }
    bool IsFormatSupported(const Platform::Audio::TBackendStreamRequest&) const override { return true; }
    std::unique_ptr<Platform::Audio::IAudioBackendStream> OpenStream(const Platform::Audio::TBackendStreamRequest&,
                                                                     Platform::Audio::IAudioStreamSink*,
                                                                     QString&) override
    {
        return std::make_unique<TSilentStream>();
    }
};

} // namespace QuillAudioShots

// quillaudio-<w>x<h>-light.png and -dark.png at the design and the minimum size.
inline bool SaveQuillAudioWindows(const QString& AFolder)
{
    using namespace std::chrono_literals;
    bool ok = true;
    for (const QSize size : {QSize(1060, 680), QSize(920, 610)})
        for (const bool dark : {false, true})
        {
            Platform::Audio::TAudioSystem audio(std::make_unique<QuillAudioShots::TSilentBackend>());
            Storage::TBandActivityStorage settings{QString()};
            Service::QuillAudioBridge::TQuillAudioBridgeService bridge(&audio);
            View::QuillAudio::TQuillAudioForm form;
            form.AttachDependencies(&bridge, &settings);
            form.ApplyTheme(dark);
            form.resize(size);
            form.OpenWindow();
            if (auto* rx = form.findChild<QComboBox*>(QStringLiteral("cmbQabRxIn")))
                rx->setCurrentIndex(rx->findText(QStringLiteral("HF SSB Band Noise Sim (Demo)")));
            QString error;
            form.ToggleBridgeQuick(error);
            // A second of demo audio: the analyser's smoothing settles and the meters move.
            const auto end = std::chrono::steady_clock::now() + 1200ms;
            while (std::chrono::steady_clock::now() < end)
            {
                QApplication::processEvents();
                std::this_thread::sleep_for(10ms);
            }
            const QString name = QStringLiteral("quillaudio-%1x%2-%3.png")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            const QString path = QDir(AFolder).filePath(name);
            if (form.grab().save(path))
                std::printf("%s\n", qPrintable(path));
            else
            {
                std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
                ok = false;
            }
            bridge.StopBridge();
            form.close();
        }
    return ok;
}

} // namespace Screenshot
