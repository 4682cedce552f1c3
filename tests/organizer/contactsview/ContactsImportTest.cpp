// File ▸ Import of large files in the contacts pane (the import code every
// organizer pane shares): the reading off the window's thread, the entries
// going in over many passes of the event loop, the one undo step of an
// import also while it runs, and what the result message says was left out.
#include "ContactsViewTestSupport.h"
#include "HangGuard.h"

#include "formats/VCardFileImport.h"
#include "syncmodel/QVVCardElem.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

#include <unistd.h>

using namespace contactsviewtest;
using testing_support::runUntil;

namespace {

void writeImportFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// Cards enough that their file is read off the window's thread.
QByteArray manyCards(int* count)
{
    QByteArray cards;
    int n = 0;
    while (cards.size() <= OrganizerSyncTableView::kImportReadAtOnceBytes + 1024) {
        cards += personCard(QStringLiteral("Family%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("Given")).toUtf8();
        ++n;
    }
    *count = n;
    return cards;
}

// The contacts pane importing with a splitter the test watches.
class WatchedImportView : public RecordingContactsView {
public:
    using Split = std::function<std::optional<QStringList>(const QByteArray& bytes)>;
    void importWith(const QStringList& paths, Split split)
    {
        importEntryFiles(paths, {std::move(split),
                                 [](const QByteArray& bytes) { return int(bytes.toUpper().count("BEGIN:VCARD")); },
                                 QStringLiteral("undoImport"), QStringLiteral("The file holds no contacts."),
                                 QStringLiteral("items_added"), QStringLiteral("broken_entries_skipped"), true});
    }
};

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    // Not a picture's first bytes by chance.
    bytes[0] = 'x';
    return bytes;
}

QString photoCard(const QString& last, const QString& first, const QByteArray& photo, const char* type)
{
    return personCard(last, first,
                      QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=%1:%2\r\n\r\n")
                          .arg(QLatin1String(type), QString::fromLatin1(photo.toBase64())));
}

} // namespace

TEST_F(ContactsViewFixture, ABigImportIsReadOffTheWindowsThreadAndGoesInOverPassesOfTheEventLoop)
{
    delete pane;
    auto* watched = new WatchedImportView;
    pane = watched;
    pane->resize(900, 600);
    pane->awakeFromNib();
    pane->setup(nullptr, device.get(), &organizer);
    pane->activate();

    int count = 0;
    const QString path = dir.path() + QStringLiteral("/many.vcf");
    writeImportFile(path, manyCards(&count));
    QThread* const gui = QThread::currentThread();
    std::atomic<QThread*> splitOn{nullptr};
    // The splitter goes on once the window's thread has turned its event
    // loop: it holds no pass of it.
    std::promise<void> turned;
    std::shared_future<void> loopTurned = turned.get_future().share();
    QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
    watched->importWith({path}, [&, loopTurned](const QByteArray& bytes) {
        splitOn = QThread::currentThread();
        // A guard against a deadlock only: the window's thread answers at
        // its next pass.
        loopTurned.wait_for(std::chrono::milliseconds(testing_support::kHangGuardMs));
        return vCardTextsOfFileBytes(bytes);
    });
    EXPECT_TRUE(pane->isImporting());
    EXPECT_EQ(list()->count_cs(), 0) << "nothing read on the window's thread";
    // Removed on return: the import opened it.
    ASSERT_TRUE(QFile::remove(path));

    // What the list holds at each pass of the event loop.
    std::set<int> seen;
    bool loopTurnedSet = false;
    QTimer passes;
    passes.setInterval(0);
    QObject::connect(&passes, &QTimer::timeout, [&] {
        seen.insert(list()->count_cs());
        if (!loopTurnedSet) {
            loopTurnedSet = true;
            turned.set_value();
        }
    });
    passes.start();
    ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }, 60.0));
    passes.stop();
    EXPECT_NE(splitOn.load(), nullptr);
    EXPECT_NE(splitOn.load(), gui) << "the file was split on the window's thread";
    EXPECT_EQ(list()->count_cs(), count);
    // The loop turned before the first entry went in and between slices.
    EXPECT_TRUE(seen.count(0));
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [&](int n) { return n > 0 && n < count; }), 3);
    ASSERT_EQ(pane->alerts.size(), 1);
    EXPECT_TRUE(pane->alerts.first().contains(QStringLiteral("%1 entries were added.").arg(count)))
        << pane->alerts.first().toStdString();
}

// An import is one undo step: undone after its last slice it goes whole; an
// undo while its slices go in stops it and takes out what it brought, no
// slice follows, nothing is there to redo, and an import queued after it
// runs.
TEST_F(ContactsViewFixture, OneUndoTakesOutAWholeImportAlsoWhileItRuns)
{
    int count = 0;
    const QString many = dir.path() + QStringLiteral("/many.vcf");
    writeImportFile(many, manyCards(&count));
    const QString one = dir.path() + QStringLiteral("/one.vcf");
    writeImportFile(one, personCard(QStringLiteral("Zed"), QStringLiteral("Last")).toUtf8());
    QUndoStack* undo = pane->itemsView()->undoManager();

    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "undo while it runs" : "undo after it");
        openPhone(QString::fromLatin1(MFDevice::kUSBSerial));
        undo = pane->itemsView()->undoManager();
        QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
        pane->importFiles({many});
        if (whileRunning) {
            pane->importFiles({one});
            ASSERT_TRUE(runUntil([&] { return list()->count_cs() >= 2 * OrganizerSyncTableView::kImportSliceEntries; }, 60.0));
            ASSERT_TRUE(pane->isImporting());
            ASSERT_LT(list()->count_cs(), count);
            undo->undo();
            EXPECT_EQ(list()->count_cs(), 0);
            EXPECT_EQ(finished.size(), 1);
            EXPECT_FALSE(undo->canRedo()) << "no redo of half an import";
            // The queued import runs; nothing more of the stopped one comes.
            ASSERT_TRUE(runUntil([&] { return finished.size() == 2; }, 60.0));
            EXPECT_FALSE(pane->isImporting());
            ASSERT_EQ(list()->count_cs(), 1);
            EXPECT_EQ(shownNames().filter(QStringLiteral("Zed")).size(), 1);
            EXPECT_TRUE(pane->alerts.filter(QStringLiteral("%1 entries").arg(count)).isEmpty());
            undo->undo();
            EXPECT_EQ(list()->count_cs(), 0);
        } else {
            ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }, 60.0));
            EXPECT_EQ(list()->count_cs(), count);
            undo->undo();
            EXPECT_EQ(list()->count_cs(), 0);
            ASSERT_TRUE(undo->canRedo());
            undo->redo();
            EXPECT_EQ(list()->count_cs(), count);
        }
    }
}

// The result message names what an import left out and why: a contact's
// photo that is no picture the phone can be sent (the contact comes in
// without it), read at once or on the worker, and a file past the import's
// limit. A photo the phone can take stays.
TEST_F(ContactsViewFixture, TheImportSaysWhichPhotosItLeftOutAndWhichFilesWereTooLarge)
{
    struct Case {
        const char* name;
        int photoBytes;
    };
    const Case cases[] = {{"read at once", 3000}, {"read on the worker", 300 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openPhone(QString::fromLatin1(MFDevice::kUSBSerial));
        const QString path = dir.path() + QStringLiteral("/photos.vcf");
        writeImportFile(path, (photoCard(QStringLiteral("Lee"), QStringLiteral("Ann"), randomBytes(c.photoBytes), "JPEG")
                               + photoCard(QStringLiteral("Moe"), QStringLiteral("Bo"),
                                           QByteArray::fromBase64(pngBase64(20).toLatin1()), "PNG"))
                                  .toUtf8());
        QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
        pane->importFiles({path});
        ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }, 60.0));
        ASSERT_EQ(list()->count_cs(), 2);
        ASSERT_EQ(pane->alerts.size(), 1);
        const QString alert = pane->alerts.first();
        EXPECT_TRUE(alert.contains(QStringLiteral("2 entries were added.")));
        EXPECT_TRUE(alert.contains(QStringLiteral("The photo of Ann Lee (%1 KB) was left out: it could not be read as "
                                                  "a picture the phone can show.")
                                       .arg(QString::number(c.photoBytes / 1024.0, 'f', 1))))
            << alert.toStdString();
        EXPECT_FALSE(alert.contains(QStringLiteral("Bo Moe"))) << alert.toStdString();
        for (const auto& elem : list()->allElems()) {
            auto* card = dynamic_cast<QVVCardElem*>(elem.get());
            ASSERT_TRUE(card);
            EXPECT_EQ(card->getImageData().isEmpty(), elem->description().contains(QStringLiteral("Ann")))
                << elem->description().toStdString();
        }
    }

    // Past the limit (a sparse file: no disk taken) beside a file that goes in.
    const QString big = dir.path() + QStringLiteral("/big.vcf");
    writeImportFile(big, personCard(QStringLiteral("Big"), QStringLiteral("Too")).toUtf8());
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), kMaxImportFileSize + 1), 0);
    const QString one = dir.path() + QStringLiteral("/one.vcf");
    writeImportFile(one, personCard(QStringLiteral("Zed"), QStringLiteral("Last")).toUtf8());
    for (const QStringList& files : {QStringList{big, one}, QStringList{big}}) {
        SCOPED_TRACE(files.size());
        openPhone(QString::fromLatin1(MFDevice::kUSBSerial));
        const int beepsBefore = beeps;
        QSignalSpy finished(pane, &OrganizerSyncTableView::importFinished);
        pane->importFiles(files);
        ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }, 60.0));
        EXPECT_EQ(list()->count_cs(), files.size() - 1);
        ASSERT_EQ(pane->alerts.size(), 1);
        EXPECT_TRUE(pane->alerts.first().contains(
            QStringLiteral("big.vcf was not imported: a file to import holds at most 256 MB.")))
            << pane->alerts.first().toStdString();
        EXPECT_FALSE(pane->alerts.first().contains(QStringLiteral("holds no contacts")));
        EXPECT_EQ(beeps - beepsBefore, files.size() == 1 ? 1 : 0);
    }
}
