#pragma once

// Pane keys, interface files, notifications, settings keys, pictures, string
// keys and log texts of the main window.
namespace tarnexkeys {

// Panes: localization keys and interface files, in the order of their indexes.
inline constexpr const char* kWelcomePane = "kWelcomePaneName";
inline constexpr const char* kSelectKnownDevice = "kSelectKnownDevice";
inline constexpr const char* kConnectingPane = "kConnectingFeedbackPaneName";
inline constexpr const char* kContacts = "kContacts";
inline constexpr const char* kSyncSettings = "kSyncSettings";
inline constexpr const char* kMediaFiles = "kMediaFiles";
inline constexpr const char* kWelcomeNib = "WelcomeView";
inline constexpr const char* kMatrixNib = "MatrixDeviceChooserView";
inline constexpr const char* kConnectingNib = "ConnectingFeedbackController";
inline constexpr const char* kContactsNib = "ContactsView";
inline constexpr const char* kSyncSettingsNib = "SyncSettingsView";
// The window's title while the contacts pane shows: the program's name
// alone (the platform adds the program's name to any other title).
inline constexpr const char* kContactsPaneName = "Contacts";
inline constexpr const char* kWindowTitle = "Marvesto LG";
inline constexpr const char* kContactsTitle = kWindowTitle;

// Notifications.
inline constexpr const char* kSyncSuccessful = "TarnexSyncSuccessful";
inline constexpr const char* kSyncFailed = "TarnexSyncFailed";
inline constexpr const char* kSyncTooManyItems = "DZ-SyncTooManyItems";
inline constexpr const char* kDeviceDisconnected = "kNotifyMobileDeviceDisconnected";
inline constexpr const char* kStopScanning = "DZNotificationStopScanning";
inline constexpr const char* kMissingItems = "missingItems";

// Device-list entry keys.
inline constexpr const char* kClipSizeWidth = "Common.ClipSizeWidth";

// Pictures.
inline constexpr const char* kBigPictureFormat = "%@_big";
inline constexpr const char* kDefaultHandyLogo = "DefaultHandyLogo";
inline constexpr const char* kProductLogo = "TarnexLogo";
inline constexpr const char* kSuccessTick = "SyncSuccess";
inline constexpr const char* kAddPhoneImage = "add_phone";
inline constexpr const char* kAddPhoneOverImage = "add_phone_over";
inline constexpr const char* kMissingPhoneImage = "missing_phone";
inline constexpr const char* kMissingPhoneOverImage = "missing_phone_over";
inline constexpr const char* kSyncSettingsImage = "sync_settings";
inline constexpr const char* kSyncSettingsOverImage = "sync_settings_over";
inline constexpr const char* kShowPhonesImage = "show_phones";
inline constexpr const char* kShowPhonesOverImage = "show_phones_over";
inline constexpr const char* kWizTranspButton = "WizTranspButton";
inline constexpr const char* kWizGreenButton = "WizGreenButton";
inline constexpr const char* kWizRedButton = "WizRedButton";

// String keys.
inline constexpr const char* kPrevious = "kPrevious";
inline constexpr const char* kNext = "kNext";
inline constexpr const char* kAddPhone = "kAddPhone";
inline constexpr const char* kMissingPhone = "kMissingPhone";
inline constexpr const char* kShowPhones = "kShowPhones";
inline constexpr const char* kYourPhone = "Your phone";
inline constexpr const char* kSyncFinished = "kSyncFinished";
inline constexpr const char* kSyncFinishedContacts = "kSyncFinishedContacts";
inline constexpr const char* kSyncFinishedCalendar = "kSyncFinishedCalendar";
inline constexpr const char* kSyncFinishedBoth = "kSyncFinishedBoth";
inline constexpr const char* kSyncOrSettings = "kSyncOrSettings";
inline constexpr const char* kSyncNotComplete = "kSyncNotComplete";
inline constexpr const char* kSyncNotCompleteUnknown = "kSyncNotCompleteUnknown";
// The reason of a sync whose new items did not all fit on the phone.
inline constexpr const char* kSyncItemsDidNotFit = "kSyncItemsDidNotFit";
// The reason of a sync that could not read entries on the phone (left as they
// are), with a few of their names; a name for an entry no item stands for.
inline constexpr const char* kSyncEntriesUnreadable = "kSyncEntriesUnreadable";
inline constexpr const char* kSyncEntryUnknown = "kSyncEntryUnknown";
// Said after "in sync" when the phone's versions of items lost to the computer's.
inline constexpr const char* kSyncPhoneVersionsReplaced = "kSyncPhoneVersionsReplaced";
// The same, decided by a job that no sync of the main window started.
inline constexpr const char* kPhoneVersionsReplacedOutsideSync = "kPhoneVersionsReplacedOutsideSync";
// A file of the desktop folder the sync leaves out, and why.
inline constexpr const char* kDesktopFileLeftOut = "kDesktopFileLeftOut";
// A sync of the desktop folder that failed, changing nothing: which folder, and why.
inline constexpr const char* kDesktopSyncFailed = "kDesktopSyncFailed";
// Said after "in sync": items deleted on this computer that the sync deleted on the phone.
inline constexpr const char* kSyncItemsDeletedOnPhone = "kSyncItemsDeletedOnPhone";
// The question when every file of desktop folders was deleted at once, its
// answers, and what was done then.
inline constexpr const char* kDesktopFoldersEmptiedTitle = "kDesktopFoldersEmptiedTitle";
inline constexpr const char* kDesktopFoldersEmptied = "kDesktopFoldersEmptied";
inline constexpr const char* kDesktopFoldersKeep = "kDesktopFoldersKeep";
inline constexpr const char* kDesktopFoldersDelete = "kDesktopFoldersDelete";
inline constexpr const char* kDesktopFoldersKept = "kDesktopFoldersKept";
inline constexpr const char* kDesktopFoldersDeleted = "kDesktopFoldersDeleted";
inline constexpr const char* kDesktopFoldersNearlyEmptied = "kDesktopFoldersNearlyEmptied";
// The question when the hub held back changes made in the desktop folder,
// its answers, what was done then, and the sync's end words while it waits.
inline constexpr const char* kDesktopHeldTitle = "kDesktopHeldTitle";
inline constexpr const char* kDesktopHeldDeletions = "kDesktopHeldDeletions";
inline constexpr const char* kDesktopHeldChanges = "kDesktopHeldChanges";
inline constexpr const char* kDesktopHeldApply = "kDesktopHeldApply";
inline constexpr const char* kDesktopHeldNotNow = "kDesktopHeldNotNow";
inline constexpr const char* kDesktopHeldWaiting = "kDesktopHeldWaiting";
inline constexpr const char* kDesktopHeldKept = "kDesktopHeldKept";
inline constexpr const char* kDesktopHeldKeptChanges = "kDesktopHeldKeptChanges";
inline constexpr const char* kDesktopHeldApplied = "kDesktopHeldApplied";
// A sync's end while files of the desktop folder are left out of every sync:
// "in sync." becomes "in sync, but N files ... are left out: ...", and a
// sync's end without those words gets the sentence of its own.
inline constexpr const char* kInSyncEnd = "kInSyncEnd";
inline constexpr const char* kInSyncButLeftOut = "kInSyncButLeftOut";
inline constexpr const char* kFilesLeftOut = "kFilesLeftOut";
inline constexpr const char* kFilesLeftOutMore = "kFilesLeftOutMore";
inline constexpr const char* kHeldBackKept = "kHeldBackKept";
inline constexpr const char* kHeldBackApplied = "kHeldBackApplied";
inline constexpr const char* kHeldBackChangesApplied = "kHeldBackChangesApplied";
// Changes made on this computer have not reached the phone yet.
inline constexpr const char* kChangesWaitToBeSent = "kChangesWaitToBeSent";
inline constexpr const char* kSyncFailedTitle = "kSyncFailedTitle";
// A sync that failed because the phone went.
inline constexpr const char* kSyncPhoneLost = "kSyncPhoneLost";
inline constexpr const char* kLongSyncPhoneLostText = "kLongSyncPhoneLostText";
inline constexpr const char* kLongSyncFailedTextUSB = "kLongSyncFailedTextUSB";
inline constexpr const char* kLongSyncFailedText = "kLongSyncFailedText";
// A sync that failed because another program held the phone's port.
inline constexpr const char* kLongSyncPortInUseText = "kLongSyncPortInUseText";
inline constexpr const char* kOK = "OK";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kRescan = "Rescan";
inline constexpr const char* kAddBluetoothPhone = "kAddBluetoothPhone";
inline constexpr const char* kNoDevices = "No_devices";
inline constexpr const char* kNoDevicesExplain = "No_devices_Explain";
inline constexpr const char* kStoragePhoneFoundTitle = "kStoragePhoneFoundTitle";
inline constexpr const char* kStoragePhoneFoundMsg = "kStoragePhoneFoundMsg";
inline constexpr const char* kAddPhoneInChoice = "kAddPhoneInChoice";
inline constexpr const char* kOkay = "Okay";
inline constexpr const char* kUnfinishedSync = "Unfinished_Synchonisation";
inline constexpr const char* kMissingItemsFormat = "Missing_Items";
inline constexpr const char* kNoNewPhonesTitle = "kNoNewPhonesTitle";
inline constexpr const char* kNoNewPhonesSheetMsg = "kNoNewPhonesSheetMsg";
inline constexpr const char* kCriticalError = "kCriticalErrorInCommunicationWithMobile";
inline constexpr const char* kRestartExplanation = "kRestartMirrovanceExplanation";
inline constexpr const char* kQuit = "kQuit";
inline constexpr const char* kSendDebuggingInfoTitle = "kSendDebuggingInfoTitle";
inline constexpr const char* kSendDebuggingInfoMsg = "kSendDebuggingInfoMsg";
inline constexpr const char* kSendWithMail = "kSendWithMail";
inline constexpr const char* kShowReportFolder = "kShowReportFolder";

// The contacts and sync-settings panes and the job list.
inline constexpr const char* kContactsTableNib = "TarnexMainView";
inline constexpr const char* kSyncViewNib = "TarnexSyncView";
inline constexpr const char* kActionMasterNib = "TarnexActionMasterHdlr";
inline constexpr const char* kSyncSwitchedOnOffDone = "DZSyncSwitchedOnOffDoneNotification";
inline constexpr const char* kSyncEngineEnabledKey = "SyncEngineEnabled";
inline constexpr const char* kSyncModeKey = "SyncMode";
inline constexpr const char* kFirstSyncNewPhone = "kFirstSyncNewPhone";
inline constexpr const char* kFirstSettingsFinished = "kFirstSettingsFinished";
inline constexpr const char* kFirstSyncRead = "kFirstSyncRead";
inline constexpr const char* kYourPhoneInText = "your phone";
inline constexpr const char* kSyncAllTooltip = "kSyncAllTooltip";
inline constexpr const char* kSyncContactsTooltip = "kSyncContactsTooltip";
inline constexpr const char* kSyncCalendarTooltip = "kSyncCalendarTooltip";
inline constexpr const char* kSyncAll = "kSyncAll";
inline constexpr const char* kSyncContacts = "kSyncContacts";
inline constexpr const char* kSyncCalendar = "kSyncCalendar";
inline constexpr const char* kSyncSettingsNotLoaded = "kSyncSettingsNotLoaded";
inline constexpr const char* kDone = "kDone";
inline constexpr int kJobNotMadeError = 60;

// Log texts ("XT").
inline constexpr const char* kLogEnablingSync = "sync environment not enabled, enabling!";
inline constexpr const char* kLogSyncEnabled = "sync already enabled, good.";
inline constexpr const char* kLogFirstSyncAgain = "first sync not finished, reading the phone again";
inline constexpr const char* kLogMainEnvClose = "-----------\nMainSyncEnv closeSettings:%1\n---------";
inline constexpr const char* kLogWorkEnvClose = "-----------\nWorkSyncEnv closeSettings:%1\n---------";
inline constexpr const char* kLogWrongType = "the sync environment's \"%1\" is not a %2: read as %3";
// Log texts ("SE").
inline constexpr const char* kLogMainEnvIs =
    "[ContactsController isSyncEnabledForProperty] mainSyncEnvironment is:\n%1";
inline constexpr const char* kLogMainSyncOff =
    "[ContactsController isSyncEnabledForProperty]: [self mainSyncIsSwitchedOn] == NO";
inline constexpr const char* kLogMainSyncOn =
    "[ContactsController isSyncEnabledForProperty]: [self mainSyncIsSwitchedOn] == YES";
inline constexpr const char* kLogAwake = "[TarnexController awakeFromNib] _mainWindow = 0x%08lx";
inline constexpr const char* kLogSwitching = "Switching from %@ to %@";
inline constexpr const char* kLogNoController = "No controller at index: %d";
inline constexpr const char* kLogSyncsInProgress = "syncs in progress: %d";
inline constexpr const char* kLogNoConnectionType = "Phone doesn't have a valid connection type set";
inline constexpr const char* kLogWhyThisOne = "Why this one???";

} // namespace tarnexkeys
