// The copier into the user's folders against a phone plugged in as USB
// storage: a temporary folder behind the simulated USB registry, its serial
// marker in the volume's root, copies through the USB copy handler.
#include "app/CopyFileToIAppFolder.h"

#include "GuiGapProbe.h"
#include "SimulatedStoragePhone.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "usbdevice/DZUSBStorageDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::readFile;
using testing_support::writeFile;
using Folder = userfolders::Folder;

// Keeps every other open of a file waiting: a write lease on it, which an
// open for reading breaks, and the opener waits until the lease is given up
// (or the kernel's lease-break time has passed). The signal that tells the
// holder of a waiting opener is ignored while the hold lasts.
class OpenHold {
public:
    // The kernel grants a write lease only while nobody else has the file open, so the hold must
    // be taken after the file is written and closed and before the copy starts. held() tells
    // whether that worked.
    explicit OpenHold(const QString& path)
    {
        // SIGIO's default action ends the process, so it is ignored before a lease exists that
        // could raise it.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &previous_);
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0)
            held_ = true;
        else
            error_ = std::strerror(errno);
    }
    // The lease goes first, then the descriptor, and the old SIGIO action comes back last, when no
    // lease is left to raise the signal.
    ~OpenHold()
    {
        release();
        if (fd_ >= 0)
            ::close(fd_);
        ::sigaction(SIGIO, &previous_, nullptr);
    }
    OpenHold(const OpenHold&) = delete;
    OpenHold& operator=(const OpenHold&) = delete;

    bool held() const { return held_; }
    const char* error() const { return error_; }
    // Someone opened the file and waits.
    bool openerWaiting() const { return held_ && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }
    // May be called more than once, as the large-copy test's callback and then the destructor do;
    // after the first call held_ is false and the lease is not touched again.
    void release()
    {
        if (held_)
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        held_ = false;
    }

private:
    struct sigaction previous_ = {};
    int fd_ = -1;
    bool held_ = false;
    // Points to strerror's text, which a later strerror call may overwrite, so it is read right
    // after construction.
    const char* error_ = "";
};

struct Ended {
    QString source;
    QString destination;
    // Not 0, so that a default Ended, such as QMap::value returns for a source that has no
    // notification, does not pass for a success.
    int status = 1;
};

class CopyFileToIAppFolderTest : public ::testing::Test {
protected:
    // Builds the volume and its serial marker before the registry is told of them, then the phone
    // on top. The folder variables are redirected into the temporary folder and the observer is
    // added last, before a test can start a copy.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        volume = dir.path() + QStringLiteral("/PHONE");
        QDir().mkpath(volume + QStringLiteral("/DCIM"));
        // The phone's serial marker, as a storage phone carries it.
        ASSERT_TRUE(platform::plist::writeFile(
            volume + QLatin1Char('/') + QLatin1String(DZUSBStorageDevice::kRealSerialFile),
            QVariantMap{{QLatin1String(DZUSBStorageDevice::kSerialNumberKey), QStringLiteral("quorSN-12345678")}}));
        registry = testing_support::plugInStoragePhone(volume);
        const QVariantMap row{
            {"Dorvanti.Model", "KU990"}, {"Dorvanti.Manufacturer", "LG"}, {"Dorvanti.TopLevelVolumes", "1"}};
        phone = std::make_unique<MFDevice>(QStringLiteral("USB-MassStorage"), testing_support::storagePhoneDict(), row,
                                           nullptr, testing_support::storagePhoneMakers());
        for (const char* variable : kVariables) {
            // qgetenv gives a null array for an unset variable and an empty one for a variable set
            // to nothing; TearDown uses the difference to unset or restore it.
            saved.append(qgetenv(variable));
            const QString folder = dir.path() + QStringLiteral("/user/") + QLatin1String(variable);
            qputenv(variable, folder.toUtf8());
        }
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(CopyFileToIAppFolder::kDidCopyNotification), nullptr,
            [this](const platform::Notification& n) {
                ended.append({n.userInfo.value(QLatin1String(CopyFileToIAppFolder::kSourceKey)).toString(),
                              n.userInfo.value(QLatin1String(CopyFileToIAppFolder::kDestinationKey)).toString(),
                              n.userInfo.value(QLatin1String(CopyFileToIAppFolder::kStatusKey)).toInt()});
                // Read inside the handler, so it is the count at the moment of the notification
                // and not after it.
                runningAtEnd.append(copier().runningCopies());
            });
    }
    // The observer goes first so that an end posted by stopAll does not reach this fixture. Copies
    // are stopped before the copy handler, the phone and the registry they work with are taken
    // away.
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        copier().stopAll();
        {
            const testing_support::OutsideInputScope outside;
            DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
        }
        phone.reset();
        platform::UsbRegistry::setShared(nullptr);
        for (int n = 0; n < int(std::size(kVariables)); ++n) {
            if (saved.at(n).isNull())
                qunsetenv(kVariables[n]);
            else
                qputenv(kVariables[n], saved.at(n));
        }
    }
    // One copier serves the whole process, so a copy left running would count in the next test.
    static CopyFileToIAppFolder& copier() { return CopyFileToIAppFolder::sharedCopyFileToIAppFolder(); }
    // Waits until count copies have ended.
    bool waitForEnds(int count, double seconds = 30)
    {
        const testing_support::OutsideInputScope outside;
        return testing_support::runUntil([&] { return ended.size() >= count; }, seconds, 0.02);
    }
    // Writes the file into the volume and returns its path as the phone names it, which begins
    // with the volume's name: a.jpg lands in PHONE/DCIM below the temporary folder and is returned
    // as /PHONE/DCIM/a.jpg. A file of that name is overwritten.
    QString photo(const QString& name, const QByteArray& bytes = "jpeg bytes")
    {
        writeFile(volume + QStringLiteral("/DCIM/") + name, bytes);
        return QStringLiteral("/PHONE/DCIM/") + name;
    }

    static constexpr const char* kVariables[] = {"XDG_VIDEOS_DIR", "XDG_PICTURES_DIR", "XDG_MUSIC_DIR",
                                                 "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"};
    QTemporaryDir dir;
    QString volume;
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    std::unique_ptr<MFDevice> phone;
    QList<QByteArray> saved;
    platform::NotificationCenter::Token observer = 0;
    QList<Ended> ended;
    QList<int> runningAtEnd;
};

TEST_F(CopyFileToIAppFolderTest, APhotoLandsInPicturesAndASecondOfTheSameNameGetsAFreeName)
{
    const QString pictures = dir.path() + QStringLiteral("/user/XDG_PICTURES_DIR");
    // The 0 returned here means that the copy was accepted; how it went comes later, as the status
    // in the notification.
    ASSERT_EQ(copier().copyFile(*phone, photo(QStringLiteral("Photo.jpg"), "first"), Folder::Pictures), 0);
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(ended.at(0).status, 0);
    EXPECT_EQ(ended.at(0).source, QStringLiteral("/PHONE/DCIM/Photo.jpg"));
    EXPECT_EQ(ended.at(0).destination, pictures + QStringLiteral("/Photo.jpg"));
    EXPECT_EQ(readFile(pictures + QStringLiteral("/Photo.jpg")), QByteArray("first"));

    // The phone has a new photo of the same name: the first copy stays.
    photo(QStringLiteral("Photo.jpg"), "second");
    ASSERT_EQ(copier().copyFile(*phone, QStringLiteral("/PHONE/DCIM/Photo.jpg"), Folder::Pictures), 0);
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_EQ(ended.at(1).status, 0);
    EXPECT_EQ(ended.at(1).destination, pictures + QStringLiteral("/Photo (1).jpg"));
    EXPECT_EQ(readFile(pictures + QStringLiteral("/Photo.jpg")), QByteArray("first"));
    EXPECT_EQ(readFile(pictures + QStringLiteral("/Photo (1).jpg")), QByteArray("second"));
    EXPECT_EQ(copier().runningCopies(), 0);
}

TEST_F(CopyFileToIAppFolderTest, EachDestinationAndARequestedSubFolder)
{
    const struct {
        Folder folder;
        const char* place;
        const char* subFolder;
    } cases[] = {
        {Folder::Movies, "user/XDG_VIDEOS_DIR", ""},   {Folder::Pictures, "user/XDG_PICTURES_DIR", "Holiday"},
        {Folder::Music, "user/XDG_MUSIC_DIR", ""},     {Folder::Documents, "user/XDG_DOCUMENTS_DIR", "From the phone"},
        {Folder::Desktop, "user/XDG_DESKTOP_DIR", ""}, {Folder::Home, nullptr, "Phone copies"},
    };
    const QString source = photo(QStringLiteral("clip.3gp"), "clip");
    for (const auto& c : cases) {
        // A null place stands for the home folder and an empty sub folder for none: Pictures with
        // Holiday gives user/XDG_PICTURES_DIR/Holiday/clip.3gp in the temporary folder.
        const QString base = c.place ? dir.path() + QLatin1Char('/') + QLatin1String(c.place) : QDir::homePath();
        const QString expected = base + (*c.subFolder ? QLatin1Char('/') + QLatin1String(c.subFolder) : QString())
            + QStringLiteral("/clip.3gp");
        // Without this the end of the case before would satisfy waitForEnds(1) and be read as this
        // one's.
        ended.clear();
        ASSERT_EQ(copier().copyFile(*phone, source, c.folder, QLatin1String(c.subFolder)), 0) << expected.toStdString();
        ASSERT_TRUE(waitForEnds(1)) << expected.toStdString();
        EXPECT_EQ(ended.at(0).status, 0) << expected.toStdString();
        EXPECT_EQ(ended.at(0).destination, expected);
        EXPECT_EQ(readFile(expected), QByteArray("clip")) << expected.toStdString();
    }
    // Home is not redirected by the fixture, so this copy lies outside the temporary folder; left
    // there, it would make the next run's copy "clip (1).3gp".
    QDir(QDir::homePath() + QStringLiteral("/Phone copies")).removeRecursively();
}

// Two copies run at once, each on its own thread; one notification each, and
// the count is already lowered when a copy's notification arrives.
TEST_F(CopyFileToIAppFolderTest, CountsRunningCopiesAndPostsOneNotificationPerCopy)
{
    ASSERT_EQ(copier().copyFile(*phone, photo(QStringLiteral("a.jpg"), QByteArray(2 << 20, 'a')), Folder::Pictures), 0);
    ASSERT_EQ(copier().copyFile(*phone, photo(QStringLiteral("b.jpg"), QByteArray(2 << 20, 'b')), Folder::Pictures), 0);
    EXPECT_EQ(copier().runningCopies(), 2);
    ASSERT_TRUE(waitForEnds(2));
    {
        // Both ends are in already; the extra half second gives a surplus notification the time to
        // arrive.
        const testing_support::OutsideInputScope outside;
        testing_support::runFor(0.5);
    }
    ASSERT_EQ(ended.size(), 2);
    EXPECT_EQ(ended.at(0).status, 0);
    EXPECT_EQ(ended.at(1).status, 0);
    // The first end sees one copy left and the second none. A count lowered after posting would
    // give 2 and 1.
    EXPECT_EQ(runningAtEnd, (QList<int>{1, 0}));
    EXPECT_EQ(copier().runningCopies(), 0);
}

// A name from the phone is one word inside the chosen folder: separators and
// control characters replaced, leading dots dropped.
TEST_F(CopyFileToIAppFolderTest, NamesFromThePhoneStayInsideTheChosenFolder)
{
    const QString pictures = dir.path() + QStringLiteral("/user/XDG_PICTURES_DIR");
    // ".." loses its dots and, being empty then, becomes "_"; "../x" loses its dots too and has
    // its slash turned into an underscore, which leaves "_x". The fourth name holds a tab
    // character before "here".
    const struct {
        const char* fileOnPhone;
        const char* subFolder;
        const char* expected; // below the pictures folder
    } cases[] = {
        {"x", "..", "_/x"},
        {"x", "../x", "_x/x"},
        {"x", "a/b", "a_b/x"},
        {"tab\there.jpg", "", "tab_here.jpg"},
        {"..hidden.jpg", "", "hidden.jpg"},
    };
    for (const auto& c : cases) {
        ended.clear();
        const QString source = photo(QString::fromUtf8(c.fileOnPhone), "data");
        ASSERT_EQ(copier().copyFile(*phone, source, Folder::Pictures, QString::fromUtf8(c.subFolder)), 0) << c.expected;
        ASSERT_TRUE(waitForEnds(1)) << c.expected;
        const QString destination = ended.at(0).destination;
        EXPECT_TRUE(destination.startsWith(pictures + QLatin1Char('/'))) << destination.toStdString();
        // The prefix alone would accept a path that climbs out again through ".."; a path equal to
        // its cleaned form has no such part.
        EXPECT_EQ(QDir::cleanPath(destination), destination) << destination.toStdString();
        EXPECT_EQ(destination, pictures + QLatin1Char('/') + QString::fromUtf8(c.expected));
        EXPECT_EQ(readFile(destination), QByteArray("data")) << destination.toStdString();
    }
    // Where "x" would have landed had ".." been followed out of the pictures folder.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/user/x")));
}

// Every refused request is answered and posted at once; a vanished file
// leaves the other copies going.
TEST_F(CopyFileToIAppFolderTest, RefusedRequestsPostTheirErrorAndOthersGoOn)
{
    const QString gone = photo(QStringLiteral("gone.jpg"));
    QFile::remove(volume + QStringLiteral("/DCIM/gone.jpg"));
    const QString fifo = volume + QStringLiteral("/DCIM/pipe.jpg");
    // Opening a FIFO for reading blocks until a writer comes, so it must be refused by its kind
    // before such an open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // This file does exist beside the volume, so the path with ".." is refused for leaving the
    // volume and not for want of a file.
    writeFile(dir.path() + QStringLiteral("/outside.jpg"), "secret");
    MFDevice notStorage(QStringLiteral("USB-MassStorage"), testing_support::storagePhoneDict(), QVariantMap(), nullptr,
                        MFDevice::Makers());

    const struct {
        MFDevice* device;
        QString phonePath;
        int error;
    } cases[] = {
        {phone.get(), gone, CopyFileToIAppFolder::kMissingSource},
        {phone.get(), QStringLiteral("/PHONE/../outside.jpg"), CopyFileToIAppFolder::kMissingSource},
        {phone.get(), QStringLiteral("/OTHER/DCIM/x.jpg"), CopyFileToIAppFolder::kMissingSource},
        {phone.get(), QStringLiteral("/PHONE/DCIM/pipe.jpg"), CopyFileToIAppFolder::kNotAFile},
        {phone.get(), QStringLiteral("/PHONE/DCIM"), CopyFileToIAppFolder::kNotAFile},
        {&notStorage, QStringLiteral("/PHONE/DCIM/x.jpg"), CopyFileToIAppFolder::kNotAStoragePhone},
    };
    const QString good = photo(QStringLiteral("good.jpg"), QByteArray(1 << 20, 'g'));
    ASSERT_EQ(copier().copyFile(*phone, good, Folder::Pictures), 0);
    for (const auto& c : cases) {
        ended.clear();
        EXPECT_EQ(copier().copyFile(*c.device, c.phonePath, Folder::Pictures), c.error) << c.phonePath.toStdString();
        // No waiting in between: a refusal's notification is posted before copyFile returns.
        ASSERT_EQ(ended.size(), 1) << c.phonePath.toStdString();
        EXPECT_EQ(ended.at(0).status, c.error);
        EXPECT_EQ(ended.at(0).source, c.phonePath);
    }
    // The accepted copy still counts, and the six refusals have not changed the number.
    EXPECT_EQ(copier().runningCopies(), 1);
    ended.clear();
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(ended.at(0).status, 0);
    EXPECT_EQ(readFile(ended.at(0).destination), QByteArray(1 << 20, 'g'));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/user/XDG_PICTURES_DIR/outside.jpg")));
}

// A phone file gone before its copy's thread reads it ends that copy with
// its error; the copy beside it goes on.
TEST_F(CopyFileToIAppFolderTest, AFileThatVanishesEndsItsCopyWithItsErrorAndTheOthersGoOn)
{
    ASSERT_EQ(copier().copyFile(*phone, photo(QStringLiteral("gone.jpg")), Folder::Pictures), 0);
    ASSERT_EQ(copier().copyFile(*phone, photo(QStringLiteral("kept.jpg"), "kept"), Folder::Pictures), 0);
    ASSERT_TRUE(QFile::remove(volume + QStringLiteral("/DCIM/gone.jpg")));
    ASSERT_TRUE(waitForEnds(2));
    // The two copies may end in either order, so they are looked up by source.
    QMap<QString, Ended> bySource;
    for (const Ended& end : ended)
        bySource.insert(end.source, end);
    EXPECT_EQ(bySource.value(QStringLiteral("/PHONE/DCIM/gone.jpg")).status, CopyFileToIAppFolder::kMissingSource);
    EXPECT_FALSE(QFileInfo::exists(bySource.value(QStringLiteral("/PHONE/DCIM/gone.jpg")).destination));
    EXPECT_EQ(bySource.value(QStringLiteral("/PHONE/DCIM/kept.jpg")).status, 0);
    EXPECT_EQ(readFile(bySource.value(QStringLiteral("/PHONE/DCIM/kept.jpg")).destination), QByteArray("kept"));
    EXPECT_EQ(copier().runningCopies(), 0);
}

// A 50 MB copy runs beside a turning event loop. The copy's open of the
// phone file waits until the GUI thread has ticked five times: a copy on the
// GUI thread would hold the thread in that open and end before any tick.
TEST_F(CopyFileToIAppFolderTest, ALargeCopyLeavesTheGuiThreadFree)
{
    // The copy's thread and the kernel's lease run on real time, which a virtual clock would not
    // wait for.
    platform::Clock::instance().setVirtual(false);
    QByteArray bytes(50 << 20, '\0');
    // Puts the low eight bits of the block number at the start of each 4096-byte block: block 1
    // gets 1, block 256 starts again at 0.
    for (int n = 0; n < bytes.size(); n += 4096)
        bytes[n] = char(n >> 12);
    const QString source = photo(QStringLiteral("movie.mp4"), bytes);
    OpenHold hold(volume + QStringLiteral("/DCIM/movie.mp4"));
    ASSERT_TRUE(hold.held()) << hold.error();
    int ticksWhileWaiting = 0;
    qsizetype endedAtRelease = -1;
    // During a pending lease break the kernel reports the type the lease must fall to, here not
    // F_WRLCK, which is how openerWaiting sees the copy's thread. Ticks count only from then on;
    // the fifth notes how many copies have ended and lets the opener through. Once endedAtRelease
    // is set, the first condition stops further counting.
    testing_support::GuiGapProbe probe([&] {
        if (endedAtRelease < 0 && hold.openerWaiting() && ++ticksWhileWaiting == 5) {
            endedAtRelease = ended.size();
            hold.release();
        }
    });
    ASSERT_EQ(copier().copyFile(*phone, source, Folder::Movies), 0);
    ASSERT_TRUE(waitForEnds(1, 120));
    probe.stop();
    // 0 means that the fifth tick came before the copy's end; -1 would mean that five ticks during
    // the wait were not reached.
    EXPECT_EQ(endedAtRelease, 0) << "the copy waited for the file while the GUI thread ticked";
    EXPECT_EQ(ended.at(0).status, 0);
    EXPECT_EQ(QFileInfo(ended.at(0).destination).size(), qint64(bytes.size()));
    RecordProperty("largest_gui_gap_ms", int(probe.longest()));
    std::printf("50 MB copy: largest GUI-thread gap %lld ms over %lld ms\n", static_cast<long long>(probe.longest()),
                static_cast<long long>(probe.elapsed()));
}

} // namespace
