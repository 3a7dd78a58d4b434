/*
 * Fills a recordings store with made-up contacts and their generated audio, then photographs the
 * recorder window over it. The sample table drives the seeding: each entry becomes a WAV file on
 * disk and a record that points to it. Seeding happens once, in a store that is closed again
 * before the windows open the same database. Each combination of size and theme then builds its
 * own audio system, store, service and window, saves the idle picture, starts a playback and saves
 * the second one. Failures are printed and remembered, and the remaining pictures are still tried.
 */
#pragma once
// The recorder window for the screenshot program: six sample recordings in a
// recordings store of their own, the newest with transmit stretches selected, and
// the same window playing another one; at the design and the minimum size, light
// and dark. The sound system is the silent one of the bridge's pictures.
#include "Model.AudioRecording.h"
#include "Screenshot.QuillAudio.h"
#include "Service.AudioRecorder.h"
#include "Storage.AudioRecording.h"
#include "Storage.BandActivity.h"
#include "View.AudioRecorder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace Screenshot {

namespace AudioRecorderShots {

// A 16 kHz mono WAV with speech-like bursts of ASeconds.
inline void WriteSampleWav(const QString& APath, double ASeconds, int ASeed)
{
    // Opening a file for writing does not create its folder, so the month folder has to exist
    // first.
    QDir().mkpath(QFileInfo(APath).path());
    const int rate = 16000;
    const int frames = int(ASeconds * rate);
    QByteArray data(frames * 2, '\0');
    auto* s = reinterpret_cast<std::int16_t*>(data.data());
    for (int i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        // The product of two slow sines, cut off at zero, gives bursts with pauses between them,
        // and the 0.08 keeps a faint sound in the pauses. The seed changes speed and phase, so
        // each recording has a waveform of its own.
        const double envelope = std::max(0.0, std::sin(t * (2.1 + ASeed * 0.3)) * std::sin(t * 0.7 + ASeed)) + 0.08;
        // The loudest value possible is 18000 * 1.08 = 19440, well inside the clamp and the 16-bit
        // range. The step that changes with i % 7 roughens the tone.
        s[i] = std::int16_t(std::clamp(18000.0 * envelope * std::sin(i * (0.11 + 0.01 * (i % 7))), -32000.0, 32000.0));
    }
    // WAV header numbers are little-endian, so both helpers append the lowest byte first, whatever
    // the machine's own order.
    const auto u32 = [](QByteArray& B, std::uint32_t V) {
        for (int k = 0; k < 4; ++k)
            B.append(char((V >> (8 * k)) & 0xFF));
    };
    const auto u16 = [](QByteArray& B, std::uint16_t V) {
        B.append(char(V & 0xFF));
        B.append(char(V >> 8));
    };
    QByteArray h("RIFF");
    // The RIFF size leaves out its own first 8 bytes, which makes 44 - 8 = 36 header bytes plus
    // the data. A 9 s sample has 144000 frames, so 288000 data bytes and a size of 288036.
    u32(h, std::uint32_t(36 + data.size()));
    h.append("WAVEfmt ");
    // The format block is 16 bytes long: PCM, one channel, the rate, bytes per second (16000 * 2 =
    // 32000), bytes per frame and bits per sample. Changing the sample width or channel count
    // means changing the last three along with the buffer above.
    u32(h, 16);
    u16(h, 1);
    u16(h, 1);
    u32(h, rate);
    u32(h, rate * 2);
    u16(h, 2);
    u16(h, 16);
    h.append("data");
    u32(h, std::uint32_t(data.size()));
    QFile f(APath);
    if (f.open(QIODevice::WriteOnly))
        f.write(h + data);
}

// One row of the sample table. Text fields may be empty but not null, because the seeding reads
// their first character to tell whether they are set.
struct TSample
{
    const char* Call;
    double KHz;
    const char* Mode;
    double Seconds;
    std::int64_t QsoId;
    const char* Name;
    const char* Grid;
    const char* Comments;
    const char* Segments;
};

// Writes the samples oldest first, seven minutes apart, so the last table entry is the newest
// recording. The minute is 10 + n * 7, from 17 for the first to 52 for the sixth. A seventh entry
// would still fit with 59, but an eighth would give 66, which is no valid time.
inline void SeedRecordings(Storage::TAudioRecordingStorage& AStore, const QString& ARoot)
{
    const TSample samples[] = {
        {"Q9ABC", 14250, "SSB", 18, 0, "", "", "Short ragchew, QSB at the end", ""},
        {"Q9DX", 7074, "FT8", 9, 212, "", "", "", ""},
        {"", 3650, "LSB", 25, 0, "", "", "Net check-ins\nweak stations", ""},
        {"Q9POTA", 14285, "SSB", 14, 230, "Dana", "FN42", "POTA activation, 5/9 both ways", ""},
        {"Q9CW", 7030, "CW", 31, 231, "Lee", "EM12", "", ""},
        {"Q9XYZ", 14225, "SSB", 22, 245, "Alex", "FN31", "Great audio & signal, 100 W to a dipole",
         "[{\"s\":0,\"e\":4200,\"tx\":false},{\"s\":4200,\"e\":9100,\"tx\":true},{\"s\":9100,\"e\":15800,\"tx\":false},"
         "{\"s\":15800,\"e\":22000,\"tx\":true}]"},
    };
    int n = 0;
    for (const TSample& s : samples)
    {
        Model::AudioRecording::TAudioRecordingRecord r;
        ++n;
        // The name carries the same hour and minute as the contact time below, with "QSO" standing
        // in for an empty call. The sixth sample becomes 20240512_1452Z_Q9XYZ_14225_SSB.wav.
        r.FilePath = ARoot + QStringLiteral("/2024-05/20240512_14%1Z_%2_%3_%4.wav")
                                 .arg(10 + n * 7)
                                 .arg(QLatin1String(*s.Call ? s.Call : "QSO"))
                                 .arg(int(s.KHz))
                                 .arg(QLatin1String(s.Mode));
        WriteSampleWav(r.FilePath, s.Seconds, n);
        // Taken from the table and not read back from the file. The transmit stretches count in
        // the same milliseconds: those of the 22 s sample end at 22000.
        r.DurationMs = std::int64_t(s.Seconds * 1000);
        r.SampleRateHz = 16000;
        r.Channels = 1;
        r.Callsign = QLatin1String(s.Call);
        r.FrequencyKHz = s.KHz;
        r.Mode = QLatin1String(s.Mode);
        r.ContactLogId = s.QsoId;
        r.RstSent = QStringLiteral("59");
        r.RstRcvd = QStringLiteral("57");
        r.PowerWatts = QStringLiteral("100");
        r.OperatorName = QLatin1String(s.Name);
        r.GridSquare = QLatin1String(s.Grid);
        r.Location = *s.Grid ? QStringLiteral("Springfield, MA") : QString();
        r.Comments = QString::fromUtf8(s.Comments);
        r.TxRxSegmentsJson = QLatin1String(s.Segments);
        // Derived from the stretches, so flag and list cannot disagree. Only the last sample has
        // any.
        r.HasTxAudio = *s.Segments != 0;
        r.ContactTimeUTC = Model::AudioRecording::DayNumberFromDateTime(
            QDateTime(QDate(2024, 5, 12), QTime(14, 10 + n * 7, 5), Qt::UTC));
        AStore.SaveRecording(r);
    }
}

} // namespace AudioRecorderShots

// audiorecorder-<w>x<h>-<light|dark>.png (the newest recording, with transmit
// stretches, selected) and audiorecorder-playing-<w>x<h>-<light|dark>.png.
inline bool SaveAudioRecorderWindows(const QString& AFolder)
{
    using namespace std::chrono_literals;
    bool ok = true;
    // Runs events for a fixed time instead of until some condition holds, so timers and repaints
    // get real time to happen. The short sleep keeps the loop from using a whole core.
    const auto settle = [](std::chrono::milliseconds AFor) {
        const auto end = std::chrono::steady_clock::now() + AFor;
        while (std::chrono::steady_clock::now() < end)
        {
            QApplication::processEvents();
            std::this_thread::sleep_for(10ms);
        }
    };
    // A picture that cannot be written turns the overall result false, but the run goes on to the
    // next one.
    const auto save = [&](QWidget& AForm, const QString& AName) {
        const QString path = QDir(AFolder).filePath(AName);
        if (AForm.grab().save(path))
            std::printf("%s\n", qPrintable(path));
        else
        {
            std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    };
    QDir dataDir(QString::fromLocal8Bit(qgetenv("APPDATA")));
    const QString root = dataDir.filePath(QStringLiteral("RecorderShots/Recordings"));
    const QString db = dataDir.filePath(QStringLiteral("RecorderShots/recordings.db"));
    QDir().mkpath(QFileInfo(db).path());
    {
        Storage::TAudioRecordingStorage seed(db, root);
        // A data folder that already holds recordings is left as it is, so a second run does not
        // add the six samples again.
        if (seed.GetRecordings({}).empty())
            AudioRecorderShots::SeedRecordings(seed, root);
    }
    for (const QSize size : {QSize(1020, 672), QSize(900, 610)})
        for (const bool dark : {false, true})
        {
            const QString suffix = QStringLiteral("%1x%2-%3.png")
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // The order of these objects matters: the service points to the store and the audio
            // system, and the window to all it is attached to. Locals are destroyed in reverse, so
            // the window goes first and nothing outlives what it points to.
            Platform::Audio::TAudioSystem audio(std::make_unique<QuillAudioShots::TSilentBackend>());
            Storage::TAudioRecordingStorage store(db, root);
            Storage::TBandActivityStorage settings{QString()};
            Service::AudioRecorder::TAudioRecorderService recorder(&store, root, &audio);
            View::AudioRecorder::TAudioRecorderForm form;
            form.AttachDependencies(&recorder, &store, &settings, nullptr, nullptr, nullptr);
            form.LoadPersistedSettings();
            form.ApplyTheme(dark);
            form.resize(size);
            form.OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
            settle(200ms);
            save(form, QStringLiteral("audiorecorder-") + suffix);

            // Another recording playing, its head part way along.
            const std::vector<Model::AudioRecording::TAudioRecordingRecord>& rows = form.Recordings();
            // With fewer than four recordings the playing picture is left out, and that alone does
            // not count as a failure.
            if (rows.size() > 3)
            {
                QString error;
                auto* grid = form.findChild<QTableView*>(QStringLiteral("gridAudioRecordings"));
                if (grid)
                    grid->selectRow(2);
                if (recorder.StartPlayback(rows[2].FilePath, 11300, error))
                {
                    // The grid is reloaded after the start, so it is filled while the playback is
                    // already running.
                    form.ReloadRecordingsGrid(rows[2].Id);
                    settle(500ms);
                    save(form, QStringLiteral("audiorecorder-playing-") + suffix);
                    // Stopped before the window closes and this pass's service and audio system
                    // are destroyed.
                    recorder.StopPlayback();
                }
                else
                {
                    std::fprintf(stderr, "screenshot: playback did not start: %s\n", qPrintable(error));
                    ok = false;
                }
            }
            form.close();
        }
    return ok;
}

} // namespace Screenshot
