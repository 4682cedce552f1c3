// The export texts of contact items: each contact of the writer's corpus
// (photo, labels, three-line streets, non-ASCII names) exported as 2.1 and 3.0
// through the contact item must match the fixture files, which an independent
// reader (tests/formats/vobject_check.py) reads back and compares with the
// summary written beside them. MARVESTO_UPDATE_FIXTURES=1 rewrites the files.
#include "BuildPaths.h"
#include "ContactForms.h"
#include "CorpusSummary.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/QVVCardElem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString kFolder = marvesto_paths::testData() + QStringLiteral("/contact-export");
const QString kPhotoPath = marvesto_paths::sourceDir() + QStringLiteral("/tests/formats/data/vcard-writer/photo.jpg");

// Qt's qEnvironmentVariableIntValue gives 0 for a variable that is unset or not a number, so just
// the number 1 switches to rewriting; a value such as "yes" still compares.
bool updating()
{
    return qEnvironmentVariableIntValue("MARVESTO_UPDATE_FIXTURES") == 1;
}

// A missing or unreadable file gives the same empty array as an empty one. The callers rely on
// content being there: an empty photo stops the test, and a missing fixture can't equal an export
// already checked to be non-empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ContactExportCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        auto shipped = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));
        // The lambda holds its own reference to the database, which therefore stays open after
        // SetUp returns, until the resolver is replaced. A protocol that can't be set up yields
        // null.
        SyncDeviceLimits::setResolver([shipped](const QString& protocol) -> std::shared_ptr<SyncDeviceLimits> {
            auto description = std::make_shared<QVSyncDeviceDescription>(shipped);
            if (description->setupFromProtocol(protocol) != 0)
                return nullptr;
            return std::make_shared<DeviceDescriptionLimits>(description);
        });
    }
    void TearDown() override
    {
        SyncDeviceLimits::setResolver({});
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    }
};

} // namespace

TEST_F(ContactExportCorpus, MatchesTheFixtures)
{
    QDir().mkpath(kFolder);
    const QByteArray photo = readFile(kPhotoPath);
    ASSERT_FALSE(photo.isEmpty());
    for (auto& [name, vx] : contactforms::contactCorpus(photo)) {
        SCOPED_TRACE(name.toStdString());
        const auto elem = QVVCardElem::vCardWithDict(&vx, QStringLiteral("Tarnex:") + name, QString(), QString(),
                                                     QString(), QString());
        // The 2.1 export is text and is encoded as UTF-8 here, while the 3.0 export already comes
        // as bytes. A contact named "a" gives a.json, a-21.vcf and a-30.vcf.
        const std::pair<QString, QByteArray> files[] = {
            {name + QStringLiteral(".json"), QJsonDocument(contactforms::summaryOf(vx)).toJson()},
            {name + QStringLiteral("-21.vcf"), elem->foreignVCard21Representation(QSize(64, 64)).toUtf8()},
            {name + QStringLiteral("-30.vcf"), elem->foreignVCard30DataRepresentation(QSize(64, 64))},
        };
        for (const auto& [file, bytes] : files) {
            // Checked ahead of both branches, so an empty export can't be written out as a
            // fixture.
            ASSERT_FALSE(bytes.isEmpty()) << qPrintable(file);
            const QString path = kFolder + u'/' + file;
            if (updating()) {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(bytes);
            } else {
                // A mismatch doesn't end the test, so one run reports each file that differs.
                EXPECT_EQ(readFile(path), bytes) << qPrintable(path);
            }
        }
    }
}
