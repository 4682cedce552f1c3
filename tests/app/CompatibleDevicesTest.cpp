/*
 * Tests the list of supported phone models with its HTML export and debugging dump, and the
 * inspector that shows the details of one phone. The fixture builds a small device database with
 * known rows and makes it the default, so the list's expected names, marks and file counts can be
 * worked out from those rows. Debugging is forced off for each fixture test, and a test that needs
 * it switches it on before it creates its window. The inspector gets its values as maps from the
 * test instead, and the string helpers are tested without the fixture.
 */
#include "AppTestSupport.h"

#include "app/CompatibleDevices.h"
#include "app/DeviceInspector.h"
#include "app/QuorDZDevicesExtensions.h"

#include "device/SyncDescriptionServer.h"
#include "device/qvDeviceDB.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/gui/Interface.h"
#include "platform/gui/TestArtifacts.h"

#include "DeviceDBTestSupport.h"
#include "GuiGapProbe.h"
#include "TestEnvironment.h"
#include "VirtualTime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the opens of one file from its construction on (inotify), by this
// process or any other.
class FileOpenCounter {
public:
    // The descriptor is non-blocking so that opens() can read until the queue is empty without
    // waiting. If either inotify call fails, watching() stays false and opens() returns 0, so a
    // test has to check watching() before a zero means anything.
    explicit FileOpenCounter(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            watching_ = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~FileOpenCounter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileOpenCounter(const FileOpenCounter&) = delete;
    FileOpenCounter& operator=(const FileOpenCounter&) = delete;

    bool watching() const { return watching_; }
    // Empties the event queue and adds to a running total: the result counts from construction,
    // not from the previous call.
    int opens()
    {
        // The bytes are read through an inotify_event pointer below, so the buffer needs that
        // type's alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue ends the loop here with -1, and so does a descriptor that was never
            // opened.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel can also queue events nobody asked for, such as the end of a watch,
                // so the mask is tested before counting.
                if (event->mask & IN_OPEN)
                    ++opens_;
                // Records vary in size: a header, then len bytes of name. For a file watched
                // directly there is no name, so the step is just the header.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int fd_ = -1;
    bool watching_ = false;
    int opens_ = 0;
};

// Models of the test database: name, USB, sendSMS, sync protocol, expected
// export marks. "P-SMSDB" has an SMS database, "P-SYNCSMS" syncs SMS,
// "P-NONE" neither.
const char* const kCompatibleRows =
    "INSERT INTO SyncML (SyncMLProtocol, SMSDatabase, syncSMS, syncNotes, syncBookmarks) VALUES "
    "('P-SMSDB', 'SMS', NULL, '1', '0'), ('P-SYNCSMS', NULL, '1', NULL, NULL), ('P-NONE', NULL, '0', NULL, NULL);"
    "INSERT INTO Dorvanti (DEVICE_ID, Identification, Manufacturer, Model, OfficiallyReleased, supportsTarnexLG, "
    "USB_Vendor, DT_USB_Model, sendSMS, SyncMLProtocol, Approved, WebNotes) VALUES "
    "('15001', 'LG+NOSMS', 'LG', 'Read & <Only>', '1', '1', '4100', '24576', 'NoSMS', 'P-SMSDB', '1', 'a&b'),"
    "('15002', 'lg+full', 'lg', 'alpha', '1', '1', '4100', '', 'AT', 'P-SMSDB', NULL, NULL),"
    "('15003', 'LG+SEND', 'LG', 'Sender', '1', '1', NULL, NULL, 'AT', NULL, NULL, NULL),"
    "('15004', 'LG+NONE', 'LG', 'Plain', '1', '1', NULL, NULL, '', 'P-NONE', NULL, NULL),"
    "('15005', 'LG+../x\"y', 'LG', 'Syncer', '1', '1', NULL, NULL, NULL, 'P-SYNCSMS', NULL, NULL),"
    "('15006', 'LG+HIDDEN', 'LG', 'Hidden', NULL, '1', NULL, NULL, NULL, NULL, NULL, NULL);";

class CompatibleDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = buildTestDeviceDB(QStringLiteral("compatible-devices"), QLatin1String(kCompatibleRows));
        ASSERT_FALSE(path.isEmpty());
        // The path is set before the shared database is released, so that the next request for the
        // shared one opens the test file. TearDown keeps the same order on the way back.
        qvDeviceDB::setDefaultDatabasePath(path);
        qvDeviceDB::releaseSharedDeviceDB();
        SyncDescriptionServer::sharedSyncDescriptionServer().reset();
        // 0 forces debugging off and 1 forces it on; TearDown's -1 ends the override, so the
        // setting does not reach later tests.
        quordz::setDebuggingOverride(0);
    }
    void TearDown() override
    {
        quordz::setDebuggingOverride(-1);
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
        SyncDescriptionServer::sharedSyncDescriptionServer().reset();
    }
    static QString exportFolder(const QString& name)
    {
        const QString folder = testing_support::testHome() + QLatin1Char('/') + name;
        // Tests count the files in this folder, so leftovers of an earlier run must go first.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }
};

TEST_F(CompatibleDevicesTest, ListsTheEditionsModelsByNameWithTheirMarks)
{
    CompatibleDevices window;
    CompatibleDevicesModel* model = window.model();
    // Six rows are inserted; 15006 has NULL for OfficiallyReleased and drops out, which leaves
    // five.
    ASSERT_EQ(model->rowCount(), 5) << "the model not officially released is left out";
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << quordz::devName(model->rowAt(row));
    // The order ignores case: by character code "lgalpha" would come last, since capitals sort
    // before small letters. Maker and model are joined without a space.
    EXPECT_EQ(names, (QStringList{QStringLiteral("lgalpha"), QStringLiteral("LGPlain"), QStringLiteral("LGRead & <Only>"),
                                  QStringLiteral("LGSender"), QStringLiteral("LGSyncer")}));
    struct Marks {
        const char* model;
        const char* usb;
        const char* sms;
        const char* exported;
    };
    // The marks follow from the inserted rows. "Read & <Only>" has both USB numbers, reads through
    // P-SMSDB and has NoSMS for sending, hence USB, Read and R. "alpha" has an empty USB model, so
    // no USB mark, but its AT adds Send and gives R/W. "Sender" has AT without a sync protocol,
    // "Syncer" reads through syncSMS alone, and "Plain" has neither.
    for (const Marks& expected : {Marks{"alpha", "", "Read Send", "R/W"}, Marks{"Plain", "", "", ""},
                                  Marks{"Read & <Only>", "USB", "Read", "R"}, Marks{"Sender", "", "Send", "W"},
                                  Marks{"Syncer", "", "Read", "R"}}) {
        int row = 0;
        while (row < model->rowCount() && model->objectValue(QStringLiteral("model"), row) != QLatin1String(expected.model))
            ++row;
        // A model that is not listed leaves row at rowCount(); stopping here keeps the checks
        // below from asking for a row past the end.
        ASSERT_LT(row, model->rowCount()) << expected.model;
        EXPECT_EQ(model->objectValue(QStringLiteral("USB"), row), QLatin1String(expected.usb)) << expected.model;
        EXPECT_EQ(model->objectValue(QStringLiteral("fullSMS"), row), QLatin1String(expected.sms)) << expected.model;
        EXPECT_EQ(quordz::smsExportMark(model->rowAt(row)), QLatin1String(expected.exported)) << expected.model;
    }
    EXPECT_EQ(window.headline()->text(), QStringLiteral("5 supported phone models"));
    EXPECT_TRUE(window.footer()->text().startsWith(QStringLiteral("Marvesto LG version ")));
    EXPECT_TRUE(CompatibleDevices::validateMenuItem(QStringLiteral("saveDocumentAs:")));
    EXPECT_FALSE(CompatibleDevices::validateMenuItem(QStringLiteral("copy:")));
    EXPECT_FALSE(QFileInfo::exists(CompatibleDevices::dumpPath())) << "debugging off: no dump";
}

TEST_F(CompatibleDevicesTest, SortsByColumnFindsRowsByTypingAndScalesPicturesWhenShown)
{
    // The device database is open by the time a window lists it (its key
    // derivation is a one-time cost of the program); the probe watches the
    // window: its rows, their pictures and drawing them.
    ASSERT_NE(qvDeviceDB::sharedDeviceDB(), nullptr);
    // So are the form loader's plug-ins and the string table, loaded with the
    // program's first window.
    delete platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle),
                                        QLatin1String(CompatibleDevices::kWindowNibName), nullptr);
    platform::localizedString(QStringLiteral("ManualTitle"));
    // The window lists the program's open database: opening the file anew
    // (its key derivation) would stall the GUI thread.
    FileOpenCounter databaseOpens(qvDeviceDB::defaultDatabasePath());
    ASSERT_TRUE(databaseOpens.watching());
    testing_support::GuiGapProbe probe;
    CompatibleDevices window;
    EXPECT_GE(window.width(), 600) << "every column shows without resizing the window";
    EXPECT_EQ(window.model()->picturesMade(), 0) << "nothing is scaled before it shows";
    window.show();
    // Showing alone need not paint anything yet; handling the pending events lets the list draw
    // its rows and ask for their pictures.
    QApplication::processEvents();
    QTableView* list = window.list();
    EXPECT_GT(window.model()->picturesMade(), 0);
    // Asked from the window's own model, not from the sorted one the list shows, so row 0 does not
    // depend on the sorting.
    const QImage picture = window.model()->data(window.model()->index(0, 0), Qt::DecorationRole).value<QImage>();
    EXPECT_LE(picture.width(), 48);
    EXPECT_LE(picture.height(), 48);

    // Sorting ignores case here too: by character code the small "alpha" would come first in
    // descending order and last in ascending order.
    list->sortByColumn(CompatibleDevicesModel::Model, Qt::DescendingOrder);
    EXPECT_EQ(list->model()->index(0, CompatibleDevicesModel::Model).data().toString(), QStringLiteral("Syncer"));
    list->sortByColumn(CompatibleDevicesModel::Model, Qt::AscendingOrder);
    EXPECT_EQ(list->model()->index(0, CompatibleDevicesModel::Model).data().toString(), QStringLiteral("alpha"));

    list->setFocus();
    // Qt's keyboard search looks in the column of the current cell, so a Model cell is made
    // current first. From "alpha", typing "se" leads to "Sender"; "Syncer" shares just the first
    // letter.
    list->setCurrentIndex(list->model()->index(0, CompatibleDevicesModel::Model));
    QTest::keyClicks(list, QStringLiteral("se"));
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("Sender"));
    QApplication::processEvents();
    probe.stop();
    // The gap is printed and not checked, so a slow machine cannot fail the test; the count of
    // database opens below is the firm condition.
    std::printf("largest GUI-thread gap while the list showed: %lld ms\n", static_cast<long long>(probe.longest()));
    EXPECT_EQ(databaseOpens.opens(), 0) << "the device database was opened again";
    // The screenshot is the test's own work, outside the watched span.
    platform::gui::saveGrab(&window, QStringLiteral("compatible-devices"));
}

TEST_F(CompatibleDevicesTest, ExportEscapesValuesSanitisesPictureNamesAndWritesEveryPicture)
{
    CompatibleDevices window;
    const QString folder = exportFolder(QStringLiteral("export"));
    const QString page = folder + QStringLiteral("/List & Co.html");
    QString error;
    ASSERT_TRUE(window.exportHTML(page, &error)) << error.toStdString();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // A remaining "(ARG" would mean that a place in the template got no value.
    EXPECT_FALSE(html.contains(QStringLiteral("(ARG")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>Read &amp; &lt;Only&gt;</td>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<Only>")));
    // The USB cell followed by the SMS cell of "Read & <Only>"; the R/W below belongs to "alpha".
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"mark\">X</td><td class=\"mark\">R</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"mark\">R/W</td>")));

    const QDir pictures(folder + QStringLiteral("/List & Co-Files"));
    ASSERT_TRUE(pictures.exists());
    // Hidden files are listed as well, as otherwise the check for names with a leading dot could
    // never find one.
    const QStringList files = pictures.entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(files.contains(QStringLiteral("DevAppIcon.jpg")));
    // Made from the identification LG+../x"y: the slash and the quote each become an underscore,
    // while dots that do not lead the name stay.
    EXPECT_TRUE(files.contains(QStringLiteral("LG+.._x_y.jpg"))) << files.join(QLatin1Char(' ')).toStdString();
    // One picture for each of the five listed models, and DevAppIcon.jpg.
    EXPECT_EQ(files.size(), 6);
    for (const QString& name : files) {
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        // Decodes the whole picture, so an empty or cut-off file with the right name does not
        // pass.
        EXPECT_FALSE(QImageReader(pictures.filePath(name)).read().isNull()) << name.toStdString();
    }
    // In the address the folder name is percent-encoded, a space as %20 and the ampersand as %26,
    // while the folder on disk keeps its plain name.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"List%20%26%20Co-Files/DevAppIcon.jpg\"")));

    // A second export over the first replaces it whole.
    ASSERT_TRUE(window.exportHTML(page));
    // The pictures' folder is not a file and does not count, so the page alone remains.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << "no temporary file left beside";
}

TEST_F(CompatibleDevicesTest, AFolderThatCannotBeWrittenKeepsTheOldPageAndSaysSo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    CompatibleDevices window;
    const QString folder = exportFolder(QStringLiteral("readonly"));
    const QString page = folder + QStringLiteral("/DeviceListTarnexSync.html");
    QFile old(page);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old page");
    old.close();
    // Nothing new can be created in the folder now, yet the old page itself is still writable. Its
    // text therefore survives only if the export does not write straight into it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(window.exportHTML(page));
    // Given back before the checks, because a failed ASSERT leaves the test at once and a
    // read-only folder could not be cleared by the next run.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(window.failureMessage());
    EXPECT_EQ(window.failureMessage()->text(), QStringLiteral("The list could not be saved to %1.").arg(page));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old page"));
}

TEST_F(CompatibleDevicesTest, AnUnwritablePagePathKeepsTheOldPage)
{
    CompatibleDevices window;
    const QString folder = exportFolder(QStringLiteral("blocked"));
    // The pictures' folder name is taken by a file: nothing can be written.
    const QString page = folder + QStringLiteral("/Page.html");
    // Unlike a read-only folder, a file in the place of the folder also stops root, so this case
    // needs no skip.
    QFile blocker(folder + QStringLiteral("/Page-Files"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile old(page);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old page");
    old.close();
    EXPECT_FALSE(window.exportHTML(page));
    ASSERT_TRUE(window.failureMessage());
    EXPECT_TRUE(window.failureMessage()->text().contains(page));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old page"));
    // The two are the old page and the blocking file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "no half-written page beside";
}

TEST_F(CompatibleDevicesTest, DebuggingDumpsTheModelsWithTheirKeys)
{
    // A dump from an earlier run must not pass for the one this test expects.
    QFile::remove(CompatibleDevices::dumpPath());
    // Set before the window exists, because the dump is expected as soon as the window is built,
    // without showing it.
    quordz::setDebuggingOverride(1);
    CompatibleDevices window;
    const QVariantList dump = platform::plist::readFile(CompatibleDevices::dumpPath()).toList();
    ASSERT_EQ(dump.size(), 5);
    QStringList keys = dump.first().toMap().keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Approved"), QStringLiteral("Bookmarks"), QStringLiteral("Company"),
                                 QStringLiteral("Model"), QStringLiteral("Notes"), QStringLiteral("SMSRead"),
                                 QStringLiteral("SMSSend"), QStringLiteral("USB"), QStringLiteral("WebNotes")}));
    // Entries follow the list's name order: alpha, Plain, then "Read & <Only>" at index 2.
    const QVariantMap readOnly = dump.at(2).toMap();
    EXPECT_EQ(readOnly.value(QStringLiteral("Model")), QStringLiteral("Read & <Only>"));
    EXPECT_EQ(readOnly.value(QStringLiteral("WebNotes")), QStringLiteral("a&b"));
    EXPECT_EQ(readOnly.value(QStringLiteral("USB")), QVariant(true));
    EXPECT_EQ(readOnly.value(QStringLiteral("SMSSend")), QVariant(false));
    EXPECT_EQ(readOnly.value(QStringLiteral("SMSRead")), QVariant(true));
    // Taken from syncNotes of P-SMSDB and kept as the database's text, whereas the USB and SMS
    // marks are real booleans.
    EXPECT_EQ(readOnly.value(QStringLiteral("Notes")), QStringLiteral("1"));
    // A dump left here would fail the test that expects none while debugging is off.
    QFile::remove(CompatibleDevices::dumpPath());
}

TEST(CompatibleTemplateTest, ArgumentsAreReplacedOnceEach)
{
    // Each occurrence of the given number is replaced, and other numbers stay for later calls.
    EXPECT_EQ(CompatibleDevices::argumentString(QStringLiteral("(ARG1)-(ARG1)-(ARG2)"), 1, QStringLiteral("x")),
              QStringLiteral("x-x-(ARG2)"));
    // The value for (ARG0) is itself the text "(ARG1)". It must come out unchanged while the
    // template's own (ARG1) becomes b, which filling the numbers one after another would get
    // wrong.
    EXPECT_EQ(CompatibleDevices::fillArguments(QStringLiteral("<(ARG0)|(ARG1)|(ARG9)>"),
                                               {QStringLiteral("(ARG1)"), QStringLiteral("b")}),
              QStringLiteral("<(ARG1)|b|(ARG9)>"))
        << "a value is never searched again; an argument without value stays";
    EXPECT_EQ(CompatibleDevices::htmlEscaped(QStringLiteral("a&<\"'>")), QStringLiteral("a&amp;&lt;&quot;&#39;&gt;"));
    struct Name {
        const char* in;
        const char* out;
    };
    // Unfit characters turn into one underscore each, so a space and a quote side by side give
    // two. A leading dot is replaced too, which makes "../../" into "_._.._", and an empty name
    // becomes "_". The last case is two bytes of UTF-8 but one character, hence a single
    // underscore.
    for (const Name& name : {Name{"LG Electronics+KE850", "LG_Electronics+KE850"}, Name{"../../etc/passwd", "_._.._etc_passwd"},
                             Name{".hidden", "_hidden"}, Name{"", "_"}, Name{"Motorola/V3 \"Razr\"", "Motorola_V3__Razr_"},
                             Name{"Sony\xc3\xa9", "Sony_"}})
        EXPECT_EQ(CompatibleDevices::sanitizedFileName(QString::fromUtf8(name.in)), QLatin1String(name.out)) << name.in;
}

// ---- the inspector ----

QVariantMap inspectorEntry()
{
    return {{QStringLiteral("Common.DeviceName"), QStringLiteral("My KU990")},
            {QStringLiteral("BT.BT_Address"), QStringLiteral("00-1e-75-00-00-01")},
            {QStringLiteral("Common.SerialNo"), QStringLiteral("35-000001")},
            {QStringLiteral("BT.ServiceName"), QStringLiteral("Serial Port")}};
}

QVariantMap inspectorRow()
{
    // The USB numbers are decimal text, as in the database: 4100 is 0x1004 and 24576 is 0x6000,
    // the form the inspector shows.
    return {{QStringLiteral("Dorvanti.Manufacturer"), QStringLiteral("LG")},
            {QStringLiteral("Dorvanti.Model"), QStringLiteral("KU990")},
            {QStringLiteral("Dorvanti.USB_Vendor"), QStringLiteral("4100")},
            {QStringLiteral("Dorvanti.DT_USB_Model"), QStringLiteral("24576")},
            {QStringLiteral("Dorvanti.Identification"), QStringLiteral("QUALCOMM INCORPORATED+KU990")}};
}

TEST_F(CompatibleDevicesTest, InspectorShowsThePhoneAndItsDebuggingBlocksOnlyWithDebugging)
{
    {
        // A phone that never told its language: the computer's.
        const QLocale before;
        // The fallback text depends on the computer's language, so the default locale is fixed for
        // this check and put back below.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        DeviceInspector inspector;
        inspector.setDeviceDict(inspectorEntry(), inspectorRow(), std::nullopt);
        inspector.windowDidLoad();
        EXPECT_EQ(inspector.language()->text(), QStringLiteral("English (the computer's language)"));
        // The C locale names no language, so there is nothing left to fall back on.
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(DeviceInspector::languageText(QString()), QStringLiteral("Unknown"));
        QLocale::setDefault(before);
        EXPECT_EQ(inspector.company()->text(), QStringLiteral("LG"));
    }
    {
        DeviceInspector inspector;
        // The stored entry has no language here, so "de" from the third argument decides and shows
        // as German.
        inspector.setDeviceDict(inspectorEntry(), inspectorRow(), QVariantMap{{QStringLiteral("Language"), QStringLiteral("de")}});
        inspector.windowDidLoad();
        EXPECT_EQ(inspector.windowTitle(), QStringLiteral("My KU990 Inspector"));
        EXPECT_EQ(inspector.deviceName()->text(), QStringLiteral("My KU990"));
        EXPECT_EQ(inspector.deviceBTAddress()->text(), QStringLiteral("00-1e-75-00-00-01"));
        EXPECT_EQ(inspector.deviceModelVendor()->text(), QStringLiteral("0x1004/0x6000"));
        EXPECT_EQ(inspector.serialNumber()->text(), QStringLiteral("35-000001"));
        EXPECT_EQ(inspector.protocol()->text(), QStringLiteral("Serial Port"));
        EXPECT_EQ(inspector.language()->text(), QStringLiteral("German"));
        EXPECT_EQ(inspector.company()->text(), QStringLiteral("LG"));
        EXPECT_EQ(inspector.model()->text(), QStringLiteral("KU990"));
        EXPECT_TRUE(inspector.deviceDescription()->toPlainText().isEmpty());
        EXPECT_FALSE(inspector.deviceIcon()->pixmap().isNull()) << "the fallback picture";
    }
    quordz::setDebuggingOverride(1);
    DeviceInspector inspector;
    QVariantMap row = inspectorRow();
    // Names a protocol of the test database, so that the description has SyncML settings to show.
    row.insert(QStringLiteral("Dorvanti.SyncMLProtocol"), QStringLiteral("P-SMSDB"));
    QVariantMap entry = inspectorEntry();
    // Now both sources give a language, and the stored "en" wins over "de".
    entry.insert(QStringLiteral("Lang.NativeLanguage"), QStringLiteral("en"));
    inspector.setDeviceDict(entry, row, QVariantMap{{QStringLiteral("Language"), QStringLiteral("de")}});
    inspector.windowDidLoad();
    EXPECT_EQ(inspector.language()->text(), QStringLiteral("English"));
    // A language code by its name; any other text as the phone gave it.
    const std::pair<const char*, const char*> languages[] = {
        {"fr", "French"}, {"pt_BR", "Portuguese"}, {"Deutsch", "Deutsch"}, {"x1", "x1"}};
    for (const auto& [given, shown] : languages)
        EXPECT_EQ(DeviceInspector::languageText(QLatin1String(given)), QLatin1String(shown)) << given;
    EXPECT_EQ(inspector.company()->text(), QStringLiteral("LG"));
    EXPECT_EQ(inspector.model()->text(), QStringLiteral("KU990"));
    const QString description = inspector.deviceDescription()->toPlainText();
    // The line breaks and the underlines are part of the searched text, so a change in the layout
    // of the blocks shows up here as well.
    for (const char* heading : {"User settings:\n--------------\n", "\n\nDevice database:\n----------------\n",
                                "\n\nSyncML settings:\n----------------\n",
                                "General device capabilities:\n----------------------------\n"})
        EXPECT_TRUE(description.contains(QLatin1String(heading))) << heading;
    EXPECT_TRUE(description.contains(QStringLiteral("P-SMSDB")));
    inspector.resize(520, 560);
    inspector.show();
    platform::gui::saveGrab(&inspector, QStringLiteral("device-inspector-debugging"));
}

// Opened as the phone menu opens it, without a size of its own: every value
// shows whole inside the window.
TEST_F(CompatibleDevicesTest, InspectorOpensWideEnoughForItsValues)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DeviceInspector inspector;
    inspector.setDeviceDict(inspectorEntry(), inspectorRow(), std::nullopt);
    inspector.windowDidLoad();
    // The language text was set by windowDidLoad, so the locale can go back before the window is
    // shown. The long fallback text makes a demanding case for the width.
    QLocale::setDefault(before);
    inspector.show();
    QApplication::processEvents();
    int values = 0;
    for (const QLineEdit* field : inspector.findChildren<QLineEdit*>()) {
        // Fields without a value have nothing that could be cut off, and they must not add to the
        // count checked at the end.
        if (field->text().isEmpty())
            continue;
        ++values;
        // The field may sit inside nested widgets, so its corner is converted to the inspector's
        // coordinates before the comparison.
        const QRect inWindow(field->mapTo(&inspector, QPoint(0, 0)), field->size());
        EXPECT_TRUE(inspector.rect().contains(inWindow)) << field->objectName().toStdString();
        // The text, the frame and the field's own margins on both sides.
        const int needed = field->fontMetrics().horizontalAdvance(field->text()) + 12;
        EXPECT_GE(field->width(), needed) << field->text().toStdString();
    }
    // Without a minimum the loop would pass even if the window had filled no field at all.
    EXPECT_GE(values, 6);
}

TEST_F(CompatibleDevicesTest, InspectorKeepsItsTitleWithoutANameAndShowsWrongTypesEmpty)
{
    DeviceInspector inspector;
    // Taken before any data is set: with no Common.DeviceName in the entry, the title has to stay
    // as it was.
    const QString title = inspector.windowTitle();
    // A list, a map and a number stand where text belongs. The first two leave their fields empty,
    // and the number 7 counts as no language given, which leads to the same fallback as an empty
    // code.
    inspector.setDeviceDict(QVariantMap{{QStringLiteral("Common.SerialNo"), QVariantList{1, 2}},
                                        {QStringLiteral("BT.BT_Address"), QVariantMap{}},
                                        {QStringLiteral("Lang.NativeLanguage"), 7}},
                            QVariantMap{{QStringLiteral("Dorvanti.USB_Vendor"), QStringLiteral("4100")}}, std::nullopt);
    inspector.windowDidLoad();
    EXPECT_EQ(inspector.windowTitle(), title);
    EXPECT_TRUE(inspector.serialNumber()->text().isEmpty());
    EXPECT_TRUE(inspector.deviceBTAddress()->text().isEmpty());
    EXPECT_EQ(inspector.language()->text(), DeviceInspector::languageText(QString()));
    // The vendor number is there, but half a pair is not shown.
    EXPECT_TRUE(inspector.deviceModelVendor()->text().isEmpty()) << "no model id: no USB ids";
    EXPECT_EQ(DeviceInspector::usbIdentifiersText(0x1004, 0x6000), QStringLiteral("0x1004/0x6000"));

    DeviceInspector empty;
    empty.windowDidLoad(); // no entry given: nothing filled
    EXPECT_TRUE(empty.deviceName()->text().isEmpty());
}

} // namespace
