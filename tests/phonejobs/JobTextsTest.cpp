// Every text a phone job shows in the job lists, its sheets and the dialling
// window has an English entry: a missing one would show the user its key.
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "phonejobs/FileJobNames.h"
#include "phonejobs/PhoneJobNames.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

TEST(JobTexts, EveryShownKeyHasAnEnglishText)
{
    const QString keys[] = {
        kitjobnames::kSyncAction,         kitjobnames::kSyncOpening,       kitjobnames::kSyncReading,
        kitjobnames::kSyncSending,        kitjobnames::kOverLayDeleteSMS,  kitjobnames::kOverLaySendSMS,
        kitjobnames::kSMSReadError,       kitjobnames::kSMSSendError,      kitjobnames::kDialError,
        phonejobnames::kPreparing,        phonejobnames::kDialing,         phonejobnames::kHangUp,
        phonejobnames::kConnect,          phonejobnames::kNoCarrier,       phonejobnames::kBackgroundMachineWait,
        filejobnames::kActionMakeFolder,  filejobnames::kActionDeleteFileFolder,
        filejobnames::kActionCopyFileFolder, filejobnames::kActionRemoveFileFolder,
        filejobnames::kGroupActionMakeFolders, filejobnames::kCopyErrorSourceFileNotFound,
        filejobnames::kCopyErrorUnsafeName,
        QStringLiteral("Sync_updating"),  QStringLiteral("Sync_error_title"), QStringLiteral("Processing_SyncEngine"),
    };
    for (const QString& key : keys) {
        const QString text = platform::localizedString(key);
        EXPECT_NE(text, key) << key.toStdString();
        EXPECT_FALSE(text.isEmpty()) << key.toStdString();
    }
    // The file jobs' texts take the name where "%@" stands.
    EXPECT_EQ(filejobnames::formatLocalized(filejobnames::kActionCopyFileFolder, QStringLiteral("a.jpg")),
              QStringLiteral("Copying a.jpg"));
    EXPECT_EQ(kitjobnames::syncActionLine(QStringLiteral("Contacts")).count(QStringLiteral("%@")), 0);
}
