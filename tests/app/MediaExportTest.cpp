// The exports to the desktop's music and photo programs: commands made from
// the text templates, run without a shell by a small program that records
// the arguments it gets.
#include "BuildPaths.h"
#include "app/DesktopMimeApplications.h"
#include "app/IPhoneIAppExport.h"
#include "app/IPhoneIMusicExport.h"
#include "app/IPhoneIPictureExport.h"
#include "platform/Paths.h"

#include "TestFiles.h"
#include "VirtualTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testing_support::writeFile;

const QString kRecorder = marvesto_paths::argvRecorder();

struct Sender : IPhoneIAppExportSender {
    struct Error {
        QString file;
        int error;
        QString message;
    };
    void exportDidStart(IPhoneIAppExport&) override { ++starts; }
    void exportError(IPhoneIAppExport&, const QString& file, int error, const QString& message) override
    {
        errors.append({file, error, message});
    }
    int starts = 0;
    QList<Error> errors;
};

class MediaExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        record = dir.path() + QStringLiteral("/argv.record");
        qputenv("MV_ARGV_RECORD", QFile::encodeName(record));
        qunsetenv("MV_ARGV_EXIT");
        templates = dir.path() + QStringLiteral("/templates");
        QDir().mkpath(templates);
    }
    void TearDown() override
    {
        IPhoneIAppExport::setTemplateFolder(QString());
        qunsetenv("MV_ARGV_RECORD");
        qunsetenv("MV_ARGV_EXIT");
    }
    void writeTemplate(const char* name, const QString& text)
    {
        writeFile(templates + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".txt"), text.toUtf8());
        IPhoneIAppExport::setTemplateFolder(templates);
    }
    // Every run of the recorder so far, its arguments each.
    QList<QStringList> runs() const
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        QList<QStringList> found;
        qsizetype at = 0;
        while (at < bytes.size()) {
            const qsizetype line = bytes.indexOf('\n', at);
            if (line < 0)
                break;
            const int count = bytes.mid(at, line - at).toInt();
            at = line + 1;
            QStringList arguments;
            for (int n = 0; n < count; ++n) {
                const qsizetype end = bytes.indexOf('\0', at);
                arguments.append(QString::fromUtf8(bytes.mid(at, end - at)));
                at = end + 1;
            }
            found.append(arguments);
        }
        return found;
    }
    static bool waitUntilDone(IPhoneIAppExport& exporter)
    {
        const testing_support::OutsideInputScope outside(0.01);
        return testing_support::runUntil([&] { return !exporter.isRunning(); }, 30, 0.05);
    }

    QTemporaryDir dir;
    QString record;
    QString templates;
};

// Names a shell would split or run stay one argument each, one run per file,
// none before the timer.
TEST_F(MediaExportTest, EachFileReachesTheProgramAsExactlyOneArgument)
{
    writeTemplate("TunesMusic",
                  QStringLiteral("# the recorder in place of a music program\n%1\n--enqueue\n%file\n").arg(kRecorder));
    const QStringList files{dir.path() + QStringLiteral("/plain.mp3"),
                            dir.path() + QStringLiteral("/with blanks in it.mp3"),
                            dir.path() + QStringLiteral("/it's \"quoted\".mp3"),
                            dir.path() + QStringLiteral("/$(touch pwned); rm -rf x`id`.mp3")};
    IPhoneIMusicExport exporter;
    Sender sender;
    ASSERT_TRUE(exporter.exportFiles(files, &sender));
    EXPECT_EQ(sender.starts, 1);
    EXPECT_TRUE(runs().isEmpty()) << "commands run from the timer";
    ASSERT_TRUE(waitUntilDone(exporter));
    EXPECT_TRUE(sender.errors.isEmpty()) << sender.errors.value(0).message.toStdString();
    const QList<QStringList> seen = runs();
    ASSERT_EQ(seen.size(), files.size());
    for (int n = 0; n < files.size(); ++n)
        EXPECT_EQ(seen.at(n), (QStringList{QStringLiteral("--enqueue"), files.at(n)}));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

TEST_F(MediaExportTest, AFailingProgramReportsAnErrorPerFile)
{
    writeTemplate("PicturePhoto", QStringLiteral("%1\n%file\n").arg(kRecorder));
    qputenv("MV_ARGV_EXIT", "3");
    IPhoneIPictureExport exporter;
    Sender sender;
    const QStringList files{QStringLiteral("/p/one.jpg"), QStringLiteral("/p/two.jpg")};
    ASSERT_TRUE(exporter.exportFiles(files, &sender));
    ASSERT_TRUE(waitUntilDone(exporter));
    EXPECT_EQ(sender.starts, 1);
    ASSERT_EQ(sender.errors.size(), 2);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(sender.errors.at(n).file, files.at(n));
        EXPECT_EQ(sender.errors.at(n).error, IPhoneIAppExport::kCommandFailed);
        EXPECT_TRUE(sender.errors.at(n).message.contains(QStringLiteral("asked to fail")))
            << sender.errors.at(n).message.toStdString();
    }
    EXPECT_EQ(runs().size(), 2);
}

// A template that is missing, names no program or one not installed is told
// to the sender and nothing runs.
TEST_F(MediaExportTest, ABadTemplateRunsNothing)
{
    const struct {
        const char* text; // null: no template file
        int error;
    } cases[] = {
        {nullptr, IPhoneIAppExport::kTemplateMissing},
        {"# only a comment\n\n", IPhoneIAppExport::kNoProgram},
        {"%file\n", IPhoneIAppExport::kNoProgram},
        {"/no/such/program\n%file\n", IPhoneIAppExport::kNoProgram},
        {"no-such-program-anywhere\n%file\n", IPhoneIAppExport::kNoProgram},
    };
    for (const auto& c : cases) {
        QFile::remove(templates + QStringLiteral("/TunesMusic.txt"));
        IPhoneIAppExport::setTemplateFolder(templates);
        if (c.text)
            writeTemplate("TunesMusic", QString::fromUtf8(c.text));
        IPhoneIMusicExport exporter;
        Sender sender;
        EXPECT_FALSE(exporter.exportFiles({QStringLiteral("/m/a.mp3")}, &sender)) << (c.text ? c.text : "none");
        EXPECT_FALSE(exporter.isRunning());
        EXPECT_EQ(sender.starts, 0);
        ASSERT_EQ(sender.errors.size(), 1);
        EXPECT_EQ(sender.errors.at(0).error, c.error) << (c.text ? c.text : "none");
        EXPECT_TRUE(sender.errors.at(0).file.isEmpty());
    }
    {
        const testing_support::OutsideInputScope outside(0.01);
        testing_support::runFor(0.5);
    }
    EXPECT_TRUE(runs().isEmpty());
}

// The shipped templates run the desktop's program for the type, found in the
// MIME-applications list; it is started first, then given each file.
TEST_F(MediaExportTest, TheShippedTemplateRunsTheDesktopsProgramForTheType)
{
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray configDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path() + QStringLiteral("/system")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.path() + QStringLiteral("/system-config")));
    // A copy of the recorder under a name of this test's own: the launch
    // looks for a running program by its name, and tests running beside
    // this one run the recorder too.
    const QString photos = dir.path() + QStringLiteral("/photos-%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QFile::copy(kRecorder, photos));
    ASSERT_TRUE(QFile::setPermissions(photos, QFile::permissions(kRecorder)));
    const QString applications = platform::paths::dataHome() + QStringLiteral("/applications");
    writeFile(applications + QStringLiteral("/photos.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Photos\nExec=\"%1\" %U\n").arg(photos).toUtf8());
    writeFile(applications + QStringLiteral("/missing.desktop"),
              QByteArray("[Desktop Entry]\nType=Application\nExec=/no/such/viewer %f\n"));
    writeFile(platform::paths::configHome() + QStringLiteral("/mimeapps.list"),
              QByteArray("[Added Associations]\nimage/jpeg=other.desktop;\n"
                         "[Default Applications]\nimage/jpeg=missing.desktop;photos.desktop;\n"));
    EXPECT_EQ(desktopmime::applicationForMimeType(QStringLiteral("image/jpeg")), photos);
    EXPECT_TRUE(desktopmime::applicationForMimeType(QStringLiteral("audio/mpeg")).isEmpty());
    // A FIFO in a desktop entry's place is passed over without waiting on it.
    const QString fifo = applications + QStringLiteral("/fifo.desktop");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(desktopmime::executableOfDesktopEntry(fifo).isEmpty());

    IPhoneIPictureExport pictures;
    Sender sender;
    const QString file = dir.path() + QStringLiteral("/Holiday 1.jpg");
    ASSERT_TRUE(pictures.exportFiles({file}, &sender));
    ASSERT_TRUE(waitUntilDone(pictures));
    // The started program writes in its own time.
    const testing_support::OutsideInputScope outside(0.05);
    testing_support::runUntil([&] { return runs().size() >= 2; }, 30, 0.05);
    EXPECT_EQ(sender.starts, 1);
    EXPECT_TRUE(sender.errors.isEmpty()) << sender.errors.value(0).message.toStdString();
    // The start (no arguments) and the file, in whichever order the started
    // program came to write.
    QList<QStringList> seen = runs();
    std::sort(seen.begin(), seen.end(), [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
    EXPECT_EQ(seen, (QList<QStringList>{QStringList{}, QStringList{file}}));

    // No program for music: the sender hears it, nothing starts.
    IPhoneIMusicExport music;
    Sender told;
    EXPECT_FALSE(music.exportFiles({QStringLiteral("/m/a.mp3")}, &told));
    ASSERT_EQ(told.errors.size(), 1);
    EXPECT_EQ(told.errors.at(0).error, IPhoneIAppExport::kNoProgram);

    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_CONFIG_DIRS", configDirs);
}

TEST_F(MediaExportTest, SendAppleScriptAnswersTheError)
{
    QString message;
    EXPECT_EQ(sendAppleScriptWithErrResult({kRecorder, QStringLiteral("a b"), QStringLiteral("'c'")}, &message), 0);
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(runs(), (QList<QStringList>{{QStringLiteral("a b"), QStringLiteral("'c'")}}));
    EXPECT_TRUE(sendAppleScript({kRecorder}));

    EXPECT_EQ(sendAppleScriptWithErrResult({}, &message), IPhoneIAppExport::kNoProgram);
    EXPECT_EQ(sendAppleScriptWithErrResult({QStringLiteral("/no/such/program")}, &message),
              IPhoneIAppExport::kNoProgram);
    qputenv("MV_ARGV_EXIT", "2");
    EXPECT_EQ(sendAppleScriptWithErrResult({kRecorder}, &message), IPhoneIAppExport::kCommandFailed);
    EXPECT_TRUE(message.contains(QStringLiteral("ended with 2"))) << message.toStdString();
    EXPECT_FALSE(sendAppleScript({kRecorder}));
}

// The words of a template: the file and the program put in, the file one
// argument even when its name holds a placeholder.
TEST(MediaExportCommand, CommandForFile)
{
    const QStringList words{QStringLiteral("%application"), QStringLiteral("--add=%file"), QStringLiteral("%file")};
    EXPECT_EQ(IPhoneIAppExport::commandForFile(words, QStringLiteral("/usr/bin/player"),
                                               QStringLiteral("/m/%application %file.mp3")),
              (QStringList{QStringLiteral("/usr/bin/player"), QStringLiteral("--add=/m/%application %file.mp3"),
                           QStringLiteral("/m/%application %file.mp3")}));
}

} // namespace
