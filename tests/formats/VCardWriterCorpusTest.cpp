// The writer's corpus: each contact written as 2.1 and 3.0 with the shipped
// export descriptions must match the fixture files, which an independent
// reader (tests/formats/vobject_check.py) reads back and compares with the
// summary written beside them. MARVESTO_UPDATE_FIXTURES=1 rewrites the files.
#include "BuildPaths.h"
#include "ContactForms.h"
#include "CorpusSummary.h"
#include "TestFiles.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/VCardReader.h"
#include "formats/VCardRelations.h"
#include "HangGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace contactforms;
using namespace contactkey;

namespace {

// Two tests drive createVCardForVXDict with export descriptions loaded from the default device
// database. The first walks contactCorpus and either compares the output byte for byte with files
// in kFolder or, in update mode, writes those files. The second builds its own contacts, reads
// each card back with elemsForVCard, then hands all the cards in one file to a Python script and
// compares the JSON it prints. Both reset the shared device database before they open their own
// copy and again once the cards are made.
const QString kFolder = marvesto_paths::testData() + QStringLiteral("/vcard-writer");

bool updating()
{
    // An unset or non-numeric variable reads as 0, so only the value 1 turns on writing.
    return qEnvironmentVariableIntValue("MARVESTO_UPDATE_FIXTURES") == 1;
}

// A file that can't be opened gives an empty array: corpusPhoto takes that as "not made yet", and
// the corpus test sees a mismatch with the generated bytes.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must return void, because ASSERT_TRUE leaves the function with a plain return. A failure here is
// recorded but does not stop the caller's loop.
void writeCorpusFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// A fixture photo, made once: a JPEG within the export limit goes unchanged.
QByteArray corpusPhoto()
{
    const QString path = kFolder + QStringLiteral("/photo.jpg");
    QByteArray jpeg = readFile(path);
    // An existing photo is kept even in update mode, since a different JPEG encoder could give
    // other bytes for the same pixels. To get a new one, delete photo.jpg before an update run.
    if (jpeg.isEmpty() && updating()) {
        QImage image(40, 30, QImage::Format_RGB32);
        // The factors keep each channel within 0 to 255: at the far corner x = 39 and y = 29 give
        // 234, 232 and 1131 % 256 = 107.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
        image.save(path, "JPEG", 90);
        // Read back from disk so that this run uses the same bytes as later ones.
        jpeg = readFile(path);
    }
    return jpeg;
}

TEST(VCardWriterCorpus, MatchesTheFixtures)
{
    // Has to come before corpusPhoto, as neither QImage::save nor QFile creates missing folders.
    QDir().mkpath(kFolder);
    const QByteArray photo = corpusPhoto();
    ASSERT_FALSE(photo.isEmpty()) << "run with MARVESTO_UPDATE_FIXTURES=1 to make " << qPrintable(kFolder);

    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    auto shipped = std::make_shared<qvDeviceDB>();
    ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));
    // The elements are bound by non-const reference because the writer is given a pointer to vx.
    for (auto& [name, vx] : contactCorpus(photo)) {
        SCOPED_TRACE(name.toStdString());
        // Taken once, before the writer gets the contact, so one summary stands for both versions.
        const QByteArray summary = QJsonDocument(summaryOf(vx)).toJson();
        // Each contact ends up with three files: for a contact named "x" they are x.json, x-21.vcf
        // and x-30.vcf.
        std::vector<std::pair<QString, QByteArray>> files{{name + QStringLiteral(".json"), summary}};
        for (const auto& [protocol, suffix] :
             {std::pair{"Export-2.1", "-21.vcf"}, std::pair{"Export-3.0", "-30.vcf"}}) {
            QVSyncDeviceDescription description(shipped);
            ASSERT_EQ(description.setupFromProtocol(QString::fromLatin1(protocol)), 0);
            files.emplace_back(name + QLatin1String(suffix),
                               createVCardForVXDict(&vx, description, true, false, QString()).toUtf8());
        }
        // A mismatch is an EXPECT, so one run reports each file that differs instead of stopping
        // at the first.
        for (const auto& [file, bytes] : files) {
            const QString path = kFolder + u'/' + file;
            if (updating())
                writeCorpusFile(path, bytes);
            else
                EXPECT_EQ(readFile(path), bytes) << qPrintable(path);
        }
    }
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
}

// 3.0 text values with commas, semicolons, backslashes and line breaks, plain
// and quoted-printable: a strict 3.0 reader (python3-vobject, skipped when it
// is missing) and the import reader both read each value whole.
TEST(VCardWriterCorpus, StrictReaderReadsEscaped30Texts)
{
#ifndef MARVESTO_SYSTEM_PYTHON
    GTEST_SKIP() << "no python3";
#else
    // QStringLiteral needs a string literal, so the build must define the macro with its quotes.
    const QString python = QStringLiteral(MARVESTO_SYSTEM_PYTHON);
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import vobject")});
    // A failed start, a timeout and a failed import (Python exits with 1) all lead to the skip.
    if (!probe.waitForFinished(testing_support::kHangGuardMs) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-vobject is not installed";

    // extended, box and street are the three lines of one street value, joined with line breaks
    // when the contact is built.
    struct Texts {
        QString last, first, company, department, jobTitle, notes, extended, box, street, city;
    };
    // The second set puts non-ASCII letters next to the separators. In the first, the notes hold a
    // single real backslash followed by d, then a real line break.
    const Texts written[] = {
        {QStringLiteral("Doe, Jr"), QStringLiteral("Ann; Marie"), QStringLiteral("A,B"), QStringLiteral("Sales, North"),
         QStringLiteral("Head, Sales"), QStringLiteral("a, b; c\\d\nline 2"), QStringLiteral("c/o Smith, Jones"),
         QStringLiteral("Flat 2, Block B"), QStringLiteral("1, Main St"), QStringLiteral("Town;East")},
        {QStringLiteral("Müller, Jr"), QStringLiteral("Jörg"), QStringLiteral("Ä,B"), QStringLiteral("Küche; Süd"),
         QStringLiteral("Geschäftsführer, Vertrieb"), QStringLiteral("é, è; x\ny"), QStringLiteral("c/o Ö, Ü"),
         QStringLiteral("Box 7"), QStringLiteral("Straße 1, Hof"), QStringLiteral("Köln, Süd")},
    };
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    auto shipped = std::make_shared<qvDeviceDB>();
    ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));
    QVSyncDeviceDescription description(shipped);
    ASSERT_EQ(description.setupFromProtocol(QStringLiteral("Export-3.0")), 0);
    QString text;
    for (const Texts& t : written) {
        ContactBuilder contact;
        contact.set(kLastName, t.last)
            .set(kFirstName, t.first)
            .set(kCompanyName, t.company)
            .set(kDepartment, t.department)
            .set(kJobTitle, t.jobTitle)
            .set(kNotes, t.notes)
            .with(kStreetAddresses,
                  address(t.extended + u'\n' + t.box + u'\n' + t.street, t.city, QString(), QString()));
        const QString card = createVCardForVXDict(&contact.vx, description, true, false, QString());
        // Cards are appended in the order of written, which the index lookup after the dump relies
        // on.
        text += card;
        // The import reader reads the card back whole.
        const auto cards = elemsForVCard(card);
        ASSERT_TRUE(cards);
        const QVariantMap read = cards->first().map();
        for (const auto& [key, value] :
             {std::pair{kLastName, t.last}, std::pair{kFirstName, t.first}, std::pair{kCompanyName, t.company},
              std::pair{kDepartment, t.department}, std::pair{kJobTitle, t.jobTitle}, std::pair{kNotes, t.notes}})
            EXPECT_EQ(read.value(QLatin1String(key)).toString(), value) << key;
        const QVariantMap adr = read.value(QLatin1String(kStreetAddresses)).toList().value(0).toMap();
        // The import reader joins street lines with \r although they went in with \n, so the first
        // set gives "c/o Smith, Jones\rFlat 2, Block B\r1, Main St". Notes are expected back with
        // their \n unchanged.
        EXPECT_EQ(adr.value(QLatin1String(kStreet)).toString(), t.extended + u'\r' + t.box + u'\r' + t.street);
        EXPECT_EQ(adr.value(QLatin1String(kCity)).toString(), t.city);
    }
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();

    // The folder is deleted when this object goes out of scope, so it must outlive the script's
    // run.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("escaped-30.vcf"));
    testing_support::writeFile(path, text.toUtf8());
    QProcess vobject;
    vobject.start(python, {marvesto_paths::vobjectCheck(), QStringLiteral("--dump"), path});
    ASSERT_TRUE(vobject.waitForFinished(testing_support::kHangGuardMs));
    ASSERT_EQ(vobject.exitCode(), 0) << vobject.readAllStandardError().toStdString();
    // Output that isn't a JSON array becomes an empty one, which the size check then rejects.
    const QJsonArray cards = QJsonDocument::fromJson(vobject.readAllStandardOutput()).array();
    // Must match the number of entries in written: it guards the indexing below and catches cards
    // that were merged or split.
    ASSERT_EQ(cards.size(), 2);
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const Texts& t = written[i];
        const QJsonObject card = cards.at(i).toObject();
        SCOPED_TRACE(t.last.toStdString());
        EXPECT_EQ(card.value(QStringLiteral("name")).toArray().at(0).toString(), t.last);
        EXPECT_EQ(card.value(QStringLiteral("name")).toArray().at(1).toString(), t.first);
        // Comparing the whole array also catches a value broken at a separator: an unescaped
        // semicolon in "Küche; Süd" would add a third element.
        EXPECT_EQ(card.value(QStringLiteral("org")).toArray(), (QJsonArray{t.company, t.department}));
        EXPECT_EQ(card.value(QStringLiteral("title")).toString(), t.jobTitle);
        EXPECT_EQ(card.value(QStringLiteral("note")).toString(), t.notes);
        const QJsonObject adr = card.value(QStringLiteral("adr")).toArray().at(0).toObject();
        // An export writes the street's lines whole, in their order, into the
        // street field.
        EXPECT_EQ(adr.value(QStringLiteral("extended")).toString(), QString());
        EXPECT_EQ(adr.value(QStringLiteral("box")).toString(), QString());
        // This reader gives the line breaks as \n, unlike the \r of the import reader above.
        EXPECT_EQ(adr.value(QStringLiteral("street")).toString(), t.extended + u'\n' + t.box + u'\n' + t.street);
        EXPECT_EQ(adr.value(QStringLiteral("city")).toString(), t.city);
    }
#endif
}

} // namespace
