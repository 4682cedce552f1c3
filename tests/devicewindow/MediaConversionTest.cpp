/*
 * Drives movie and picture conversions through FileConverter, with the real ffmpeg on small
 * generated fixtures or with shell scripts in its place, and checks the files, outcomes and
 * progress that come back. convertMovie answers at once whether a job was accepted; its end
 * arrives later through the completion, so a test hands over a slot from ConversionOutcomes and
 * runs the event loop until the slots are filled. Picture conversions answer directly with their
 * result. Programs and stall time-out are set through free functions and outlast a converter, so
 * tests that change them hold a ConversionToolScope.
 */
#include "MediaConversionSupport.h"

#include "devicewindow/media/ConversionSettings.h"
#include "devicewindow/media/FileConverter.h"
#include "devicewindow/media/MediaTool.h"
#include "devicewindow/media/QuickTimeExporter.h"
#include "HangGuard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

using namespace mediaconversion_tests;

// Records the percentages a conversion reports, and on which thread.
struct ConversionProgressLog : TransferProgress {
    void conversionProgress(double percent) override
    {
        percents << percent;
        // Sticky: a single report from another thread leaves the flag set, however many later ones
        // come from the GUI thread.
        offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
    }
    QList<double> percents;
    bool offGuiThread = false;
};

// Outcomes of queued conversions, by order of request.
struct ConversionOutcomes {
    // Reserves the slot when the job is requested, so a result lands at its request's position
    // whatever the order of ending: the second call gets index 1. The completion keeps this
    // object's address, so the object must stay in place until the job has ended. The slot of a
    // refused job would stay empty and allDone() would not turn true, which is why callers assert
    // that convertMovie accepted.
    FileConverter::Completion add()
    {
        const int index = int(results.size());
        results << std::nullopt;
        // Goes by index and not by a reference to the element, since a later add() may move the
        // list's storage.
        return [this, index](bool ok) { results[index] = ok; };
    }
    // A failed conversion counts as done too, as only the presence of a value matters. An empty
    // list is done at once, so jobs must be added before waiting.
    bool allDone() const
    {
        return std::all_of(results.begin(), results.end(), [](const auto& result) { return result.has_value(); });
    }
    QList<std::optional<bool>> results;
};

// Waits until every conversion has ended while they move on: fails only when
// none reported progress or ended for stillSeconds, far longer than the
// tools' own stall time-out, which ends a conversion that hangs. A busy
// machine makes the real conversions slow, not stuck.
bool allEndWhileMoving(const ConversionOutcomes& outcomes, const ConversionProgressLog& progress,
                       int stillSeconds = 120)
{
    const auto ended = [&] {
        return std::count_if(outcomes.results.begin(), outcomes.results.end(),
                             [](const auto& result) { return result.has_value(); });
    };
    while (!outcomes.allDone()) {
        // Takes both counts afresh in each round, so any report or ending opens a new window of
        // stillSeconds. Twelve jobs of 100 s pass with the default of 120 s, although together
        // they take 1200 s; a fixed limit for the whole batch would fail them.
        const qsizetype reports = progress.percents.size();
        const auto endedBefore = ended();
        if (!QTest::qWaitFor(
                [&] { return outcomes.allDone() || progress.percents.size() != reports || ended() != endedBefore; },
                stillSeconds * 1000))
            return false;
    }
    return true;
}

// Puts the real tools back and the default time-out after a test.
struct ConversionToolScope {
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so a script
    // from a deleted temporary folder does not stay set as the tool for the next test.
    ~ConversionToolScope()
    {
        mediatool::setPrograms(QString(), QString());
        mediatool::setStallTimeout(30);
    }
};

// Falls back to a default description, so an unreadable file shows up as a failed comparison of
// size or codec instead of a read from an empty optional.
MovieCodecDescription conversionVideoOf(const QString& path)
{
    return movieVideoCodecDescription(path).value_or(MovieCodecDescription{});
}

TEST(FileConverterPreview, ExtensionsAnswerInAnyCase)
{
    struct Case {
        const char* path;
        bool picture;
        bool movie;
    };
    // No path is both picture and movie. The odd entries fix how the extension is found: "png" has
    // no dot and so no extension, "dir.png/file" has its dot in a folder name, and in "r.tar.PNG"
    // the last part counts. "f.jpeg" and "q.mp4" are expected to be refused, although they are
    // common names for such files.
    const Case cases[] = {
        {"a.jpg", true, false},   {"b.TIF", true, false},       {"/x/c.Gif", true, false},
        {"d.png", true, false},   {"e.BMP", true, false},       {"f.jpeg", false, false},
        {"g.mov", false, true},   {"h.MP3", false, true},       {"i.aif", false, true},
        {"j.mpeg", false, true},  {"k.M4V", false, true},       {"l.m4a", false, true},
        {"m.m4r", false, true},   {"n.3GP", false, true},       {"o.mid", false, true},
        {"p.amr", false, true},   {"q.mp4", false, false},      {"png", false, false},
        {"", false, false},       {"dir.png/file", false, false}, {"r.tar.PNG", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileConverter::canPreview(QLatin1String(c.path)), c.picture) << c.path;
        EXPECT_EQ(FileConverter::canMoviePreview(QLatin1String(c.path)), c.movie) << c.path;
    }
}

TEST(FileConverterSettings, PickedByPictureSizeAndMusicFlag)
{
    FileConverter converter;
    for (const char* codec : {"3GP", "MP4"}) {
        for (const QSize size : {QSize(128, 96), QSize(176, 144), QSize(320, 240)}) {
            const auto speech = converter.getConversionSettings(QLatin1String(codec), false, size);
            const auto music = converter.getConversionSettings(QLatin1String(codec), true, size);
            // Must stop the test here, because the lines below dereference both optionals.
            ASSERT_TRUE(speech && music) << codec << " " << size.width();
            EXPECT_EQ(speech->frameSize, size);
            EXPECT_EQ(music->frameSize, size);
            EXPECT_NE(*speech, *music) << "M and S are files of their own";
            EXPECT_GT(music->audioBitRate, speech->audioBitRate);
        }
    }
    // The name is made of codec, size and a closing letter that is M for music, and it tells the
    // stored settings apart.
    EXPECT_EQ(FileConverter::conversionSettingsName(QStringLiteral("3GP"), true, QSize(176, 144)),
              QStringLiteral("QT-Setting-3GP-176x144-M"));
    EXPECT_EQ(converter.getConversionSettings(QStringLiteral("3GP"), false, QSize(128, 96))->container,
              QStringLiteral("3gp"));
    // The lookup takes exact matches only: 176x220 does not fall back to 176x144, and an unlisted
    // codec gets no default. A codec with a path in it finds nothing either, which matters because
    // the codec becomes part of the setting's name.
    EXPECT_FALSE(converter.getConversionSettings(QStringLiteral("WMV"), false, QSize(176, 144)));
    EXPECT_FALSE(converter.getConversionSettings(QStringLiteral("3GP"), false, QSize(176, 220)));
    EXPECT_FALSE(converter.getConversionSettings(QStringLiteral("../3GP"), false, QSize(176, 144)));
    EXPECT_FALSE(converter.getConversionSettings(QString(), false, QSize(176, 144)));
}

TEST(FileConverterSettings, StoredFormRefusesWhatCouldReachFfmpegAsAnOption)
{
    // A map known to be accepted is the base for the cases below. They change one key each, so a
    // refusal can be put down to that key.
    const QVariantMap good = ConversionSettings{QStringLiteral("mp4"), QStringLiteral("mpeg4"), QStringLiteral("aac"),
                                                QSize(176, 144), 15, 128000, 32000, 22050, 1}
                                 .toMap();
    ASSERT_TRUE(ConversionSettings::fromMap(good));
    // The way through fromMap and back must lose or alter nothing, or settings would drift each
    // time they are stored.
    EXPECT_EQ(ConversionSettings::fromMap(good)->toMap(), good);

    struct Case {
        const char* key;
        QVariant value;
    };
    // Covers form, range and type: "AAC" is refused while the base has "aac", a height of 100000
    // is out of range, and the text "2" does not pass for a number. The empty QVariant of
    // FrameRate marks a key that is to be missing.
    const Case bad[] = {
        {"Container", QStringLiteral("-y")},
        {"Container", QStringLiteral("mp4 -i /etc/passwd")},
        {"Container", QString()},
        {"VideoCodec", QStringLiteral("-f")},
        {"AudioCodec", QStringLiteral("AAC")},
        {"Width", qlonglong(0)},
        {"Height", qlonglong(100000)},
        {"VideoBitRate", qlonglong(-1)},
        {"AudioChannels", QStringLiteral("2")},
        {"FrameRate", QVariant()},
    };
    for (const Case& c : bad) {
        QVariantMap map = good;
        // An invalid variant means removal of the key, so that an absent entry is tested and not
        // an entry without a value.
        if (c.value.isValid())
            map[QLatin1String(c.key)] = c.value;
        else
            map.remove(QLatin1String(c.key));
        EXPECT_FALSE(ConversionSettings::fromMap(map)) << c.key << " " << c.value.toString().toStdString();
    }
    // Changes two keys at once, unlike the table, because it is the pair that is refused: with
    // both codec names empty nothing would be left to encode.
    QVariantMap silent = good;
    silent[QStringLiteral("VideoCodec")] = QString();
    silent[QStringLiteral("AudioCodec")] = QString();
    EXPECT_FALSE(ConversionSettings::fromMap(silent)) << "neither picture nor sound";
}

// Queues 2 codecs x 3 sizes x 2 music flags = 12 jobs on one converter before the event loop runs,
// then compares each result file with the setting it was made from.
TEST(FileConverterMovie, EachStoredSettingGivesItsFrameSizeAndCodecs)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    FileConverter converter;
    // Without a chooser a missing setting makes convertMovie fail instead of opening a dialog that
    // nobody would answer in a test run.
    converter.setSettingsChooser(nullptr);
    ConversionOutcomes outcomes;
    ConversionProgressLog progress;
    struct Job {
        QString target;
        ConversionSettings settings;
    };
    QList<Job> jobs;
    for (const char* codec : {"3GP", "MP4"}) {
        for (const QSize size : {QSize(128, 96), QSize(176, 144), QSize(320, 240)}) {
            for (const bool music : {false, true}) {
                const QString name = FileConverter::conversionSettingsName(QLatin1String(codec), music, size);
                // Setting name plus codec in lower case gives each job a target of its own, for
                // example QT-Setting-3GP-176x144-M.3gp.
                const QString target = out.filePath(name + QLatin1Char('.') + QString::fromLatin1(codec).toLower());
                // jobs and outcomes grow by one entry in the same pass, so index i means the same
                // conversion in both when they are compared below.
                jobs << Job{target, *converter.getConversionSettings(QLatin1String(codec), music, size)};
                ASSERT_TRUE(converter.convertMovie(fixtures.path("second.mov"), target, &progress,
                                                   QLatin1String(codec), music, size, outcomes.add()));
            }
        }
    }
    ASSERT_TRUE(allEndWhileMoving(outcomes, progress));
    for (int i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].target.toStdString());
        EXPECT_EQ(outcomes.results[i], true);
        const MovieCodecDescription video = conversionVideoOf(jobs[i].target);
        EXPECT_EQ(video.frameSize, jobs[i].settings.frameSize);
        EXPECT_EQ(video.codecName, jobs[i].settings.videoCodec);
        const auto audio = movieAudioCodecDescription(jobs[i].target).value_or(MovieCodecDescription{});
        EXPECT_EQ(audio.codecName, jobs[i].settings.audioCodec);
        EXPECT_EQ(audio.channels, jobs[i].settings.audioChannels);
    }
    EXPECT_TRUE(leftoverParts(out.path()).isEmpty());
    ASSERT_FALSE(progress.percents.isEmpty());
    EXPECT_EQ(progress.percents.last(), 100.0);
    // At least 12 and not exactly 12, since a conversion may report 100 more than once.
    EXPECT_GE(progress.percents.count(100.0), jobs.size()) << "each conversion ends at 100";
    EXPECT_FALSE(progress.offGuiThread);
    // The converter is idle again: no current file, and the progress callback answers -1, both as
    // a member and as the free function that is given the converter.
    EXPECT_TRUE(converter.curFile().isEmpty());
    EXPECT_EQ(converter.movieExportProgressProc(kMovieProgressUpdatePercent, 0.5), -1);
    EXPECT_EQ(movieExportProgressProc(&converter, kMovieProgressOpen, 0), -1);
}

// Uses a single job, because the order would not hold over several: the percentages of a second
// conversion start low again after the first has reached 100. Equal neighbours are allowed, as
// is_sorted refuses only a fall.
TEST(FileConverterMovie, ProgressRisesWithinOneConversion)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    FileConverter converter;
    ConversionOutcomes outcomes;
    ConversionProgressLog progress;
    ASSERT_TRUE(converter.convertMovie(fixtures.path("clip.mov"), out.filePath(QStringLiteral("clip.mp4")),
                                       &progress, QStringLiteral("MP4"), false, QSize(320, 240), outcomes.add()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.allDone(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(outcomes.results[0], true);
    ASSERT_FALSE(progress.percents.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    EXPECT_EQ(progress.percents.last(), 100.0);
}

// Runs five ways to fail against the same target name. In each case the request is accepted, the
// completion brings false, and neither the target nor a .part file is left. The scripts find their
// output file with eval: with five arguments the line becomes last=${5}, and ${last#file:} then
// strips the prefix that ffmpeg needs but the shell must not see.
TEST(FileConverterMovie, FailuresLeaveNoTarget)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    ConversionToolScope tools;
    QTemporaryDir out;
    // Both leave a helper behind that writes a file later unless it is stopped too.
    const QString slowFfmpeg = writeToolScript(
        out.filePath(QStringLiteral("slow-ffmpeg")),
        "eval last=\\${$#}; printf partial > \"${last#file:}\"\n"
        "(sleep 1.5; printf late > \"${last#file:}.late\") &\n"
        "while :; do echo out_time_us=100000; echo progress=continue; sleep 0.05; done\n");
    // Prints nothing, so only the stall time-out can end it. exec puts sleep in the shell's place,
    // while the helper in the background stays a process of its own.
    const QString silentFfmpeg = writeToolScript(out.filePath(QStringLiteral("silent-ffmpeg")),
                                                 "eval last=\\${$#}; printf partial > \"${last#file:}\"\n"
                                                 "(sleep 1.5; printf late > \"${last#file:}.late\") &\n"
                                                 "exec sleep 600\n");
    // Writes part of the output before it fails, so the converter has something to clear away.
    const QString failingFfmpeg = writeToolScript(out.filePath(QStringLiteral("failing-ffmpeg")),
                                                  "eval last=\\${$#}; printf partial > \"${last#file:}\"\n"
                                                  "echo 'Conversion failed!' >&2; exit 1\n");
    struct Case {
        const char* what;
        const char* source;
        QString ffmpeg;
        bool cancel;
    };
    const Case cases[] = {
        {"unreadable source", "broken.mov", QString(), false},
        {"missing source", "none.mov", QString(), false},
        {"ffmpeg fails after writing", "clip.mov", failingFfmpeg, false},
        {"ffmpeg writes nothing for the stall time", "clip.mov", silentFfmpeg, false},
        {"cancelled while running", "clip.mov", slowFfmpeg, true},
    };
    // Short, so that the silent script is stopped soon. The slow script prints every 0.05 s, about
    // ten times within this span, and so does not stall: its case can end only through the cancel.
    mediatool::setStallTimeout(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mediatool::setPrograms(c.ffmpeg, QString());
        const QString target = out.filePath(QStringLiteral("target.mp4"));
        FileConverter converter;
        ConversionOutcomes outcomes;
        ConversionProgressLog progress;
        // Even a missing source is accepted here; the failure comes through the completion and not
        // through the return value.
        ASSERT_TRUE(converter.convertMovie(fixtures.path(c.source), target, &progress, QStringLiteral("MP4"), false,
                                           QSize(128, 96), outcomes.add()));
        if (c.cancel) {
            // Waits for the first report, so that the cancel meets a process that is really
            // running and has written its partial file, not a job still about to start.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.percents.isEmpty(); }, testing_support::kHangGuardMs));
            EXPECT_EQ(converter.curFile(), fixtures.path(c.source));
            converter.cancelConversions();
        }
        // The stand-ins run for ten minutes or forever: only a stop ends them in time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.allDone(); }, testing_support::kHangGuardMs))
            << "stopped long before the stand-in ends";
        EXPECT_EQ(outcomes.results[0], false);
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(leftoverParts(out.path()).isEmpty()) << leftoverParts(out.path()).join(QLatin1Char(' ')).toStdString();
    }
    // Longer than the 1.5 s after which the helpers write, so one that survived the last case
    // would have left its .late file by now. Checking without the wait would pass even if helpers
    // lived on.
    QTest::qWait(2000);
    EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("*.late")}, QDir::Files | QDir::Hidden).isEmpty())
        << "what a stopped run started is stopped with it";
}

// The script takes a folder as its lock, since mkdir fails when the folder exists. A second run
// that starts during the 0.2 s sleep of the first adds a line to the overlaps file, so the absence
// of that file shows that the runs came one after the other.
TEST(FileConverterMovie, ASecondRequestWaitsAndACancelDropsTheQueue)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    ConversionToolScope tools;
    QTemporaryDir out;
    // Notes an overlap when a second run starts while the first still runs.
    const QByteArray script = "lock=" + QFile::encodeName(out.filePath(QStringLiteral("running"))) + "\n"
        "log=" + QFile::encodeName(out.filePath(QStringLiteral("overlaps"))) + "\n"
        "mkdir \"$lock\" 2>/dev/null || echo overlap >> \"$log\"\n"
        "echo out_time_us=0; sleep 0.2\n"
        "eval last=\\${$#}; printf movie > \"${last#file:}\"\n"
        "rmdir \"$lock\"; echo progress=end\n";
    mediatool::setPrograms(writeToolScript(out.filePath(QStringLiteral("counting-ffmpeg")), script), QString());
    FileConverter converter;
    ConversionOutcomes outcomes;
    // Both requests are made before the event loop turns, so the second arrives while the first is
    // still under way and has to wait.
    for (const char* name : {"one.3gp", "two.3gp"})
        ASSERT_TRUE(converter.convertMovie(fixtures.path("clip.mov"), out.filePath(QLatin1String(name)), nullptr,
                                           QStringLiteral("3GP"), false, QSize(176, 144), outcomes.add()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.allDone(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(outcomes.results, (QList<std::optional<bool>>{true, true}));
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("overlaps"))));

    // Goes on with the same converter, which must take new jobs after its queue has run empty.
    ConversionOutcomes dropped;
    for (const char* name : {"three.3gp", "four.3gp"})
        ASSERT_TRUE(converter.convertMovie(fixtures.path("clip.mov"), out.filePath(QLatin1String(name)), nullptr,
                                           QStringLiteral("3GP"), false, QSize(176, 144), dropped.add()));
    // Called before the event loop has run. The job still waiting must get its completion with
    // false as well; were it dropped in silence, the wait below would run into its time limit.
    converter.cancelConversions();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.allDone(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(dropped.results, (QList<std::optional<bool>>{false, false}));
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("four.3gp"))));
}

TEST(FileConverterMovie, PathsBeginningWithADashAreFilesNotOptions)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    ASSERT_TRUE(QFile::copy(fixtures.path("clip.mov"), out.filePath(QStringLiteral("-i.mov"))));
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process. Until it is put back below, results are
    // kept in variables and not asserted, as an early return would leave later tests in a folder
    // that is deleted with this one.
    ASSERT_TRUE(QDir::setCurrent(out.path()));
    FileConverter converter;
    ConversionOutcomes outcomes;
    const bool started = converter.convertMovie(QStringLiteral("-i.mov"), QStringLiteral("-y.3gp"), nullptr,
                                                QStringLiteral("3GP"), false, QSize(128, 96), outcomes.add());
    const bool done = started && QTest::qWaitFor([&] { return outcomes.allDone(); }, testing_support::kHangGuardMs);
    QDir::setCurrent(previous);
    ASSERT_TRUE(done);
    EXPECT_EQ(outcomes.results[0], true);
    // Uses the full path, since the current folder is no longer the one the target was named in.
    EXPECT_EQ(conversionVideoOf(out.filePath(QStringLiteral("-y.3gp"))).frameSize, QSize(128, 96));
    // A full path only gets the prefix. A relative one is made absolute first: in /home, "-x"
    // would become file:/home/-x, so the dash no longer stands at the front.
    EXPECT_EQ(mediatool::fileArgument(QStringLiteral("/tmp/-x")), QStringLiteral("file:/tmp/-x"));
    EXPECT_TRUE(mediatool::fileArgument(QStringLiteral("-x")).startsWith(QStringLiteral("file:/")));
}

TEST(FileConverterMovie, UnwritableTargetFolderFailsBeforeAnythingRuns)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    // A plain file in the place of a folder, like a missing folder, stops writing even for root,
    // whom permission bits would not hold back.
    QFile plain(out.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    FileConverter converter;
    for (const QString& target : {out.filePath(QStringLiteral("missing/x.3gp")), out.filePath(QStringLiteral("plain/x.3gp"))}) {
        bool called = false;
        EXPECT_FALSE(converter.convertMovie(fixtures.path("clip.mov"), target, nullptr, QStringLiteral("3GP"), false,
                                            QSize(128, 96), [&](bool) { called = true; }))
            << target.toStdString();
        // Gives a completion that was queued instead of called directly the chance to run. The
        // rule is that a request refused with false does not call back.
        QCoreApplication::processEvents();
        EXPECT_FALSE(called);
    }
}

// Uses WMV because it has no stored settings, then goes through the stages in order: no chooser, a
// cancelled one, one that chooses, and a later request that finds the kept choice.
TEST(FileConverterMovie, WithoutStoredSettingsTheDialogsChoiceIsKeptAndUsed)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    // The kept choice is a file that outlives the converter. One left by an earlier run would
    // answer in the chooser's place and spoil the counts below, which is also why it is removed at
    // the end.
    QFile::remove(FileConverter::manualSettingsPath());
    QTemporaryDir out;
    FileConverter converter;
    const QString target = out.filePath(QStringLiteral("manual.mov"));

    converter.setSettingsChooser(nullptr);
    EXPECT_FALSE(converter.convertMovie(fixtures.path("clip.mov"), target, nullptr, QStringLiteral("WMV"), false,
                                        QSize(176, 144)))
        << "no dialog may be shown: fails";

    int asked = 0;
    converter.setSettingsChooser([&](const ConversionSettings&) -> std::optional<ConversionSettings> {
        ++asked;
        return std::nullopt;
    });
    EXPECT_FALSE(converter.convertMovie(fixtures.path("clip.mov"), target, nullptr, QStringLiteral("WMV"), false,
                                        QSize(176, 144)))
        << "the dialog was cancelled";
    EXPECT_EQ(asked, 1);
    // A cancelled dialog must not store its proposal, or the next request would use it without
    // asking.
    EXPECT_FALSE(QFileInfo::exists(FileConverter::manualSettingsPath()));

    ConversionSettings proposed;
    converter.setSettingsChooser([&](const ConversionSettings& proposal) -> std::optional<ConversionSettings> {
        ++asked;
        proposed = proposal;
        ConversionSettings chosen = proposal;
        // Differs from the proposed 176x144, so the size of the finished movie tells whether the
        // choice or the proposal was used.
        chosen.frameSize = QSize(160, 128);
        return chosen;
    });
    ConversionOutcomes outcomes;
    ASSERT_TRUE(converter.convertMovie(fixtures.path("clip.mov"), target, nullptr, QStringLiteral("WMV"), false,
                                       QSize(176, 144), outcomes.add()));
    // Checked before the event loop runs: the chooser is called within convertMovie, and the
    // choice is already on disk when it returns.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(proposed.frameSize, QSize(176, 144)) << "the dialog proposes the picture size";
    ASSERT_TRUE(QFileInfo::exists(FileConverter::manualSettingsPath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.allDone(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(outcomes.results[0], true);
    EXPECT_EQ(conversionVideoOf(target).frameSize, QSize(160, 128));

    ConversionOutcomes again;
    ASSERT_TRUE(converter.convertMovie(fixtures.path("clip.mov"), out.filePath(QStringLiteral("again.mov")), nullptr,
                                       QStringLiteral("WMV"), false, QSize(176, 144), again.add()));
    EXPECT_EQ(asked, 2) << "the kept choice is used without asking";
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.allDone(); }, testing_support::kHangGuardMs));
    EXPECT_EQ(conversionVideoOf(out.filePath(QStringLiteral("again.mov"))).frameSize, QSize(160, 128));
    QFile::remove(FileConverter::manualSettingsPath());
}

// Where the red box of a converted fixture lies.
enum class ConversionCorner { TopLeft, TopRight };

// Leaves wide margins because JPEG does not keep colours exactly. Pure red (255, 0, 0) passes with
// 75 to spare in red and 90 in blue, while pure blue fails on both counts.
bool conversionIsRed(const QColor& color)
{
    return color.red() > 180 && color.blue() < 90;
}

// The turn is clockwise, which takes the box from top left to top right; the other way round it
// would end at the bottom left. landscape.png, 64x48, becomes 48x64 and is then scaled by 0.625 to
// 30x40, so width and height are those of the turned picture. The 120x90 case enlarges, by 1.875.
TEST(FileConverterPicture, ScaledToTheAskedSizeAndTurnedAQuarterFirst)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    FileConverter converter;
    struct Case {
        const char* source;
        int width;
        int height;
        bool rotate;
        ConversionCorner red;
    };
    const Case cases[] = {
        {"landscape.png", 40, 30, false, ConversionCorner::TopLeft},
        {"landscape.png", 30, 40, true, ConversionCorner::TopRight},
        {"portrait.jpg", 30, 40, false, ConversionCorner::TopLeft},
        {"portrait.jpg", 40, 30, true, ConversionCorner::TopRight},
        {"portrait.jpg", 120, 90, true, ConversionCorner::TopRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.rotate ? " rotated" : ""));
        // The same target serves all cases, so a conversion must replace an existing file.
        // Neighbouring cases differ in size or in the red corner, so a file left from the case
        // before would be noticed.
        const QString target = out.filePath(QStringLiteral("scaled.jpg"));
        ASSERT_TRUE(converter.convertToRes(fixtures.path(c.source), target, c.width, c.height, c.rotate));
        QImageReader reader(target);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        // Two pixels in from the edges lies well within the box, whose shorter side is still 7.5
        // pixels in the smallest results.
        const QPoint redAt = c.red == ConversionCorner::TopLeft ? QPoint(2, 2) : QPoint(c.width - 3, 2);
        const QPoint blueAt = c.red == ConversionCorner::TopLeft ? QPoint(c.width - 3, 2) : QPoint(2, 2);
        EXPECT_TRUE(conversionIsRed(image.pixelColor(redAt)));
        EXPECT_FALSE(conversionIsRed(image.pixelColor(blueAt)));
        EXPECT_FALSE(conversionIsRed(image.pixelColor(c.width / 2, c.height - 3)));
    }
}

TEST(FileConverterPicture, JpegOfAPngKeepsItsSize)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("picture.jpg"));
    ASSERT_TRUE(FileConverter::sharedFileConverter().convertToJPEG(fixtures.path("landscape.png"), target));
    QImageReader reader(target);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(64, 48));
    EXPECT_TRUE(conversionIsRed(reader.read().pixelColor(2, 2)));
}

TEST(FileConverterPicture, BrokenOrHugePicturesFailCleanly)
{
    MediaFixtures& fixtures = MediaFixtures::instance();
    ASSERT_TRUE(fixtures.ok());
    QTemporaryDir out;
    // A PNG whose header claims 60000 x 60000 pixels, with no pixel data.
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xffffffffu;
        for (const char byte : bytes) {
            // Computes the CRC-32 that PNG uses, bit by bit. The cast keeps a byte such as 0x89
            // from being sign-extended where char is signed. In the inner loop 0u - (crc & 1u) is
            // a mask of all ones when the lowest bit is set and zero otherwise, so the polynomial
            // is applied without a branch.
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG stores numbers with the highest byte first: 60000 is 0xEA60 and gives 00 00 EA 60.
    auto bigEndian = [](quint32 value) {
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
        return bytes;
    };
    // The explicit length of 5 is needed, as the bytes contain zeros and a plain C string would
    // end at the first of them.
    const QByteArray header = QByteArray("IHDR") + bigEndian(60000) + bigEndian(60000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray data = QByteArray("IDAT");
    const QByteArray end = QByteArray("IEND");
    // A chunk is length, type, data and checksum. The length counts the data alone, 4 + 4 + 5 = 13
    // for the header, while the checksum also covers the type, which is why header, data and end
    // begin with their type names.
    const QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + header + bigEndian(crc32(header))
        + bigEndian(0) + data + bigEndian(crc32(data)) + bigEndian(0) + end + bigEndian(crc32(end));
    const QString hugePath = out.filePath(QStringLiteral("huge.png"));
    QFile file(hugePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(huge);
    file.close();
    // Makes sure the hand-built file is recognised as a PNG, so that the failures below are not
    // due to a malformed header. Decoded at four bytes a pixel it would take 14.4 GB.
    ASSERT_EQ(QImageReader(hugePath).size(), QSize(60000, 60000)) << "the header is read";

    FileConverter converter;
    const QString target = out.filePath(QStringLiteral("out.jpg"));
    for (const QString& source : {fixtures.path("broken.png"), hugePath, out.filePath(QStringLiteral("none.png"))}) {
        SCOPED_TRACE(source.toStdString());
        EXPECT_FALSE(converter.convertToJPEG(source, target));
        EXPECT_FALSE(converter.convertToRes(source, target, 40, 30, true));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_FALSE(converter.convertToRes(fixtures.path("landscape.png"), target, 0, 30, false));
    EXPECT_FALSE(converter.convertToRes(fixtures.path("landscape.png"), target, 100000, 100000, false));
    EXPECT_FALSE(converter.convertToJPEG(fixtures.path("landscape.png"), out.filePath(QStringLiteral("no/out.jpg"))));
    // The filter finds names that contain "out" anywhere, so a temporary file named after the
    // target would show up too; huge.png does not match.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("out")).isEmpty());
}

} // namespace
