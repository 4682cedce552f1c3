/*
 * Runs real conversions of small fixture movies and checks what the exporter reports, what it
 * leaves on disk and what its dialogs offer. A test hands a recording handler to an exporter,
 * starts a task, spins the Qt event loop until a stop is recorded, and then inspects the written
 * movie. The save and settings dialogs are replaced by chooser callbacks where a whole user export
 * is run, and are shown on their own in the dialog tests. The conversion program is set outside
 * the exporter through mediatool, so the test that swaps it has to put it back before it can leave
 * early.
 */
#include "MediaConversionSupport.h"

#include "devicewindow/media/ExportSettingsDialog.h"
#include "devicewindow/media/MediaTool.h"
#include "devicewindow/media/QuickTimeExporter.h"

#include "platform/gui/TestArtifacts.h"
#include "HangGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <QThread>

#include <memory>

namespace {

using namespace mediaconversion_tests;

// Records what an export tells its handler, and whether it came on the GUI thread.
struct ExportHandlerLog : QuickTimeExporterHandler {
    void startExport() override { note(QStringLiteral("start")); }
    // Keeps each percentage but writes only one "progress" for a run of reports, so the call list
    // does not depend on how often the converter reports. Reports of 10, 50 and 100 between start
    // and stop give start, progress, stop ok.
    void exportInProcess(double percent) override
    {
        percents << percent;
        if (calls.isEmpty() || calls.last() != QStringLiteral("progress"))
            note(QStringLiteral("progress"));
    }
    void stopExport(bool success) override { note(success ? QStringLiteral("stop ok") : QStringLiteral("stop failed")); }
    void note(const QString& call)
    {
        calls << call;
        // Once set the flag stays set, so one call from a wrong thread is still seen at the end.
        offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
    }
    // The filter matches part of the text, so a good and a failed stop both count. It is true from
    // the first stop on; a test that must rule out a second one waits a little longer.
    bool stopped() const { return calls.filter(QStringLiteral("stop")).size() > 0; }
    QStringList calls;
    QList<double> percents;
    bool offGuiThread = false;
};

// The frame size and the two bit rates are fixed here because tests compare them with the finished
// movie and with the size estimate.
ConversionSettings exportTestSettings()
{
    ConversionSettings settings = ExportSettingsDialog::defaultSettings();
    settings.frameSize = QSize(160, 120);
    settings.videoBitRate = 160000;
    settings.audioBitRate = 32000;
    return settings;
}

TEST(QuickTimeExporter, HandlerHearsStartRisingProgressAndOneStopOnTheGuiThread)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    ExportHandlerLog handler;
    std::unique_ptr<QuickTimeExporter> exporter(QuickTimeExporter::allocQuickTimeExporter(&handler));
    const QString target = out.filePath(QStringLiteral("export.mov"));
    const ConversionSettings settings = exportTestSettings();
    ASSERT_TRUE(exporter->doStartExportMovieTask(fixtures.path("clip.mov"), target, settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handler.stopped(); }, testing_support::kHangGuardMs));
    // Gives a late second stop or a progress after the stop time to arrive, which the exact
    // comparison of the calls would then show.
    QTest::qWait(50);
    EXPECT_EQ(handler.calls, (QStringList{QStringLiteral("start"), QStringLiteral("progress"), QStringLiteral("stop ok")}));
    EXPECT_FALSE(handler.offGuiThread);
    ASSERT_FALSE(handler.percents.isEmpty());
    // Equal neighbours pass too: progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(handler.percents.begin(), handler.percents.end()));
    EXPECT_EQ(handler.percents.last(), 100.0);

    const auto video = movieVideoCodecDescription(target);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecName, QStringLiteral("mpeg4"));
    EXPECT_EQ(video->frameSize, QSize(160, 120));

    qint64 expected = 0;
    ASSERT_TRUE(QuickTimeExporter::expectedMovieSize(fixtures.path("clip.mov"), settings, &expected));
    // Both bit rates together are 192000 bits a second, or 24000 bytes, and three seconds of that
    // make 72000 bytes.
    EXPECT_EQ(expected, qint64(3 * (160000 + 32000) / 8));
    const qint64 real = QFileInfo(target).size();
    // The estimate may miss by less than half the real size: for 72000 expected, a file between
    // about 48000 and 144000 bytes passes. A missing target has size 0 and fails.
    EXPECT_LT(std::abs(expected - real), real / 2) << "expected " << expected << ", real " << real;
    EXPECT_FALSE(QuickTimeExporter::expectedMovieSize(fixtures.path("broken.mov"), settings, &expected));
}

TEST(QuickTimeExporter, UserExportWritesTheMovieAndItsSettingsBesideIt)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    ExportHandlerLog handler;
    std::unique_ptr<QuickTimeExporter> exporter(QuickTimeExporter::allocQuickTimeExporter(&handler));

    // An empty path stands for a cancelled save dialog. No settings chooser is set yet, as the
    // task has to end before it needs one.
    exporter->setSavePathChooser([] { return QString(); });
    EXPECT_FALSE(exporter->doStartUserExportMovieTask(fixtures.path("clip.mov"))) << "save dialog cancelled";

    // The dialog proposes "ExportedMovie.mov"; a name typed without its type gets it.
    exporter->setSavePathChooser([&] { return out.filePath(QStringLiteral("ExportedMovie")); });
    // An empty optional stands for a cancelled settings dialog, this time after a path was chosen.
    exporter->setSettingsChooser([](const ConversionSettings&) { return std::optional<ConversionSettings>(); });
    EXPECT_FALSE(exporter->doStartUserExportMovieTask(fixtures.path("clip.mov"))) << "settings dialog cancelled";
    // Neither cancelled attempt may leave a movie or a settings file, nor tell the handler of a
    // start.
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    EXPECT_TRUE(handler.calls.isEmpty());

    const ConversionSettings chosen = exportTestSettings();
    exporter->setSettingsChooser([&](const ConversionSettings&) { return std::optional<ConversionSettings>(chosen); });
    ASSERT_TRUE(exporter->doStartUserExportMovieTask(fixtures.path("clip.mov")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handler.stopped(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(handler.calls.last(), QStringLiteral("stop ok"));
    const QString movie = out.filePath(QStringLiteral("ExportedMovie.mov"));
    // The fallback description has no matching frame size, so an unreadable movie fails the
    // comparison instead of dereferencing an empty optional.
    EXPECT_EQ(movieVideoCodecDescription(movie).value_or(MovieCodecDescription{}).frameSize, QSize(160, 120));
    EXPECT_EQ(QuickTimeExporter::settingsPathFor(movie), out.filePath(QStringLiteral("ExportedMovie.qtSet")));
    EXPECT_EQ(conversionsettings::readFile(out.filePath(QStringLiteral("ExportedMovie.qtSet"))), chosen);

    // The next export to that name proposes the kept settings.
    std::optional<ConversionSettings> proposed;
    // Keeps the proposal and then cancels, so no second export starts. The variable begins empty,
    // so the comparison also fails if the chooser is never asked.
    exporter->setSettingsChooser([&](const ConversionSettings& proposal) {
        proposed = proposal;
        return std::optional<ConversionSettings>();
    });
    EXPECT_FALSE(exporter->doStartUserExportMovieTask(fixtures.path("clip.mov")));
    EXPECT_EQ(proposed, chosen);
}

TEST(QuickTimeExporter, CancelledOrFailedExportStopsOnceAndLeavesNoTarget)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    const QString slowFfmpeg = writeToolScript(
        out.filePath(QStringLiteral("slow-ffmpeg")),
        "eval last=\\${$#}; printf partial > \"${last#file:}\"\n"
        "while :; do echo out_time_us=500000; sleep 0.05; done\n");
    mediatool::setPrograms(slowFfmpeg, QString());
    ExportHandlerLog handler;
    std::unique_ptr<QuickTimeExporter> exporter(QuickTimeExporter::allocQuickTimeExporter(&handler));
    const QString target = out.filePath(QStringLiteral("cancelled.mov"));
    ASSERT_TRUE(exporter->doStartExportMovieTask(fixtures.path("clip.mov"), target, exportTestSettings()));
    // The first export never ends by itself, so this one is still waiting when the cancel comes.
    ASSERT_TRUE(exporter->doStartExportMovieTask(fixtures.path("clip.mov"), out.filePath(QStringLiteral("queued.mov")),
                                                 exportTestSettings()));
    // The outcome is kept and not asserted yet: a failed assertion would leave the test with the
    // endless script still set as converter.
    const bool progressed = QTest::qWaitFor([&] { return !handler.percents.isEmpty(); }, testing_support::kHangGuardMs);
    exporter->cancelExport();
    const bool ended = exporter->waitForExports(testing_support::kHangGuardMs);
    mediatool::setPrograms(QString(), QString());
    ASSERT_TRUE(progressed && ended);
    QTest::qWait(50);
    // One failed stop for each accepted export, the running one and the waiting one.
    EXPECT_EQ(handler.calls.filter(QStringLiteral("stop failed")).size(), 2) << handler.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(handler.calls.filter(QStringLiteral("stop ok")).size(), 0);
    // The trailing wildcard and the hidden filter also catch a partial file under a longer or
    // dotted name. The script itself does not match.
    EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*.mov*")}, QDir::Files | QDir::Hidden).isEmpty());

    ExportHandlerLog failing;
    std::unique_ptr<QuickTimeExporter> second(QuickTimeExporter::allocQuickTimeExporter(&failing));
    // An unreadable movie is accepted at the start and fails through the handler, without any
    // progress.
    ASSERT_TRUE(second->doStartExportMovieTask(fixtures.path("broken.mov"), target, exportTestSettings()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.stopped(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(failing.calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop failed")}));
    EXPECT_FALSE(QFileInfo::exists(target));
    // A target in a folder that does not exist is refused at once by the return value.
    EXPECT_FALSE(second->doStartExportMovieTask(fixtures.path("clip.mov"), out.filePath(QStringLiteral("no/x.mov")),
                                                exportTestSettings()));
}

TEST(QuickTimeExporter, CodecDescriptionsComeFromTheMovie)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    const auto video = movieVideoCodecDescription(fixtures.path("clip.mov"));
    const auto audio = movieAudioCodecDescription(fixtures.path("clip.mov"));
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codecName, QStringLiteral("mpeg4"));
    EXPECT_EQ(video->frameSize, QSize(160, 120));
    EXPECT_EQ(audio->codecName, QStringLiteral("aac"));
    EXPECT_EQ(audio->sampleRate, 44100);
    // An ordinary MPEG-4 track is not reported as DV; the DV look-up answers only for the DV movie
    // below.
    EXPECT_FALSE(movieDVCodecDescription(fixtures.path("clip.mov")));

    const auto dv = movieDVCodecDescription(fixtures.path("dv.mov"));
    ASSERT_TRUE(dv);
    EXPECT_EQ(dv->codecName, QStringLiteral("dvvideo"));
    EXPECT_EQ(dv->frameSize, QSize(720, 576));
    EXPECT_FALSE(movieAudioCodecDescription(fixtures.path("dv.mov")));

    // A file without the asked kind of track gives an empty optional, just as an unreadable one
    // does.
    EXPECT_FALSE(movieVideoCodecDescription(fixtures.path("tone.m4a")));
    EXPECT_EQ(movieAudioCodecDescription(fixtures.path("tone.m4a")).value_or(MovieCodecDescription{}).codecName,
              QStringLiteral("aac"));
    EXPECT_FALSE(movieVideoCodecDescription(fixtures.path("broken.mov")));
    EXPECT_FALSE(movieAudioCodecDescription(fixtures.path("none.mov")));
}

// On a real window system (QT_QPA_PLATFORM=xcb under Xvfb) the whole screen
// is also taken with xwd and turned into a PNG beside the grab.
void exportDialogScreenshot(QWidget* window, const QString& name)
{
    platform::gui::saveGrab(window, name);
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty())
        return;
    // This second grab serves only to learn the folder from the returned path, and is deleted
    // again.
    const QString grabbed = platform::gui::saveGrab(window, name + QStringLiteral("-probe"));
    const QString folder = QFileInfo(grabbed).absolutePath();
    QFile::remove(grabbed);
    const QString xwdPath = QDir(folder).filePath(name + QStringLiteral("-screen.xwd"));
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"), xwdPath});
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(xwd.waitForFinished(testing_support::kHangGuardMs));
    QProcess convert;
    // An image from an earlier run is overwritten without a question, and the converter does not
    // read the test's own input.
    convert.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                              QStringLiteral("-y"), QStringLiteral("-i"), xwdPath,
                                              QDir(folder).filePath(name + QStringLiteral("-screen.png"))});
    ASSERT_TRUE(convert.waitForFinished(testing_support::kHangGuardMs));
    QFile::remove(xwdPath);
}

// Brings the window to the front, since a shot of the whole screen shows whatever lies on top. A
// real window system gets more time after the exposure to finish drawing.
void exportDialogShow(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(QGuiApplication::platformName() == QLatin1String("xcb") ? 600 : 20);
}

TEST(ExportSettingsDialog, ShowsAndReturnsTheSettingsItOffers)
{
    ConversionSettings proposal = ExportSettingsDialog::defaultSettings();
    proposal.container = QStringLiteral("3gp");
    proposal.videoCodec = QStringLiteral("h263");
    proposal.frameSize = QSize(176, 144);
    proposal.audioChannels = 2;
    ExportSettingsDialog dialog(proposal);
    // Nothing was touched yet, so equality shows that the controls take in and give back the whole
    // proposal.
    EXPECT_EQ(dialog.settings(), proposal);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Movie Export Settings"));
    exportDialogShow(&dialog);
    exportDialogScreenshot(&dialog, QStringLiteral("ExportSettingsDialog"));

    // Without video, no frame size to choose.
    auto* video = dialog.findChild<QComboBox*>(QStringLiteral("ExportVideoCodec"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->accessibleName(), QStringLiteral("Compression:"));
    // The entry carrying an empty codec name is the choice without video.
    video->setCurrentIndex(video->findData(QString()));
    const ConversionSettings soundOnly = dialog.settings();
    EXPECT_TRUE(soundOnly.videoCodec.isEmpty());
    EXPECT_FALSE(dialog.findChild<QComboBox*>(QStringLiteral("ExportFrameSize"))->isEnabled());
    // Settings without video must still survive being stored as a map and read back.
    EXPECT_TRUE(ConversionSettings::fromMap(soundOnly.toMap()));
    EXPECT_FALSE(soundOnly.outputArguments().contains(QStringLiteral("-c:v")));
    dialog.close();
}

TEST(ExportSettingsDialog, SaveDialogProposesExportedMovieAsMov)
{
    QTemporaryDir out;
    // The caller owns the dialog that makeSaveDialog returns.
    std::unique_ptr<QFileDialog> dialog(QuickTimeExporter::makeSaveDialog());
    dialog->setDirectory(out.path());
    dialog->selectFile(QStringLiteral("ExportedMovie.mov"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("mov"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Movie"));
    exportDialogShow(dialog.get());
    // The name field is found by its text among the dialog's line edits, so the check does not
    // depend on an inner widget name.
    const auto edits = dialog->findChildren<QLineEdit*>();
    const bool named = std::any_of(edits.begin(), edits.end(), [](QLineEdit* edit) {
        return edit->text() == QStringLiteral("ExportedMovie.mov");
    });
    EXPECT_TRUE(named);
    exportDialogScreenshot(dialog.get(), QStringLiteral("ExportMovieSaveDialog"));
    dialog->reject();
}

} // namespace
