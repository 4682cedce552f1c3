#pragma once

#include <QString>

// Names, keys and texts of the SMS mailbox, spelled as stored files, the
// user defaults and the string tables expect them.
namespace smsmailbox {

// The tree's roots and the images of its folders.
inline const QString kRootPhone = QStringLiteral("POSTFACH");
inline const QString kRootLocal = QStringLiteral("LOKAL");
inline const QString kImageInbox = QStringLiteral("SMS-Inbox");
inline const QString kImageOutbox = QStringLiteral("SMS-Outbox");
inline const QString kImageDraft = QStringLiteral("SMS-Draft");
inline const QString kImageTrash = QStringLiteral("Trash");
inline const QString kImageTrashFull = QStringLiteral("TrashFull");
inline const QString kImageFolder = QStringLiteral("PostFolder");
inline const QString kImageUnread = QStringLiteral("fileCanPrevied");
inline const QString kImageEmptyPicture = QStringLiteral("EmptyPict");

// The message list's columns.
inline const QString kColumnText = QStringLiteral("text");
inline const QString kColumnOnPhone = QStringLiteral("OnPhone");
inline const QString kColumnUnread = QStringLiteral("lokaleT");
inline const QString kColumnNumber = QStringLiteral("number");
inline const QString kColumnDate = QStringLiteral("date");

// Sort codes of the columns (four-character codes).
inline constexpr quint32 kSortText = 0x73747874;    // 'stxt'
inline constexpr quint32 kSortType = 0x74797065;    // 'type'
inline constexpr quint32 kSortNumber = 0x6E756D62;  // 'numb'
inline constexpr quint32 kSortDate = 0x64617465;    // 'date'
inline constexpr quint32 kSortOnPhone = 0x6F6E5068; // 'onPh'
inline constexpr quint32 kSortDefault = 0x64666C74; // 'dflt'

// User defaults.
inline const QString kPrefShowDeleteMsgWarn = QStringLiteral("PrefShowDeleteMsgWarn");
inline const QString kSplitAutosaveName = QStringLiteral("SMS_HorzSplitt_1.0");

// Tree state kept across a rebuild.
inline const QString kSelIsExpanded = QStringLiteral("SelIsExpanded");
inline const QString kSelIsSelected = QStringLiteral("SelIsSelected");

// Drag types and the jump dictionary.
inline const QString kBoxDragType = QStringLiteral("SMSBoxDragPasteBoardType");
inline const QString kMessageDragType = QStringLiteral("SMSMessageDragPasteBoardType");
inline const QString kOrganizerPboardType = QStringLiteral("DorvantiOrganizerPboardType");
inline const QString kOrganizerSMS = QStringLiteral("SMS");
inline const QString kMsgDragKey = QStringLiteral("SMSMsgDragKey");
// The desktop's trash folder, where promised files are not written.
inline const QString kDesktopTrashName = QStringLiteral(".Trash");

// Localization keys.
inline const QString kSMSOnPhoneMark = QStringLiteral("SMSOnPhoneMark");
// The mark in a column too narrow for the whole one.
inline const QString kSMSOnPhoneShortMark = QStringLiteral("SMSOnPhoneShortMark");
inline const QString kSMSInList = QStringLiteral("sms_in_list");
// Messages whose send jobs have not ended yet.
inline const QString kSMSOnTheirWay = QStringLiteral("sms_on_their_way");
inline const QString kWarnDeleteSMS = QStringLiteral("WarnDeleteSMS");
inline const QString kTrashEmptyTitle = QStringLiteral("TrashEmptyTitle");
inline const QString kTrashEmptyMsg = QStringLiteral("TrashEmptyMsg");
inline const QString kTrashDeleteMsg = QStringLiteral("TrashDeleteMsg");
inline const QString kTrashDeleteTitle = QStringLiteral("TrashDeleteTitle");
inline const QString kOK = QStringLiteral("OK");
inline const QString kCancel = QStringLiteral("Cancel");

// File names and texts of dragged messages.
inline const QString kFileSent = QStringLiteral("SMS [%@] sent to %@");
inline const QString kFileReceived = QStringLiteral("SMS [%@] received from %@");
inline const QString kFileDraft = QStringLiteral("Draft SMS #%03d");
inline const QString kTextSent = QStringLiteral("SMS sent to %@\nDate:%@\nMessage:\n%@\n");
inline const QString kTextReceived = QStringLiteral("SMS received from %@\nDate:%@\nMessage:\n%@\n");
inline const QString kTextDraft = QStringLiteral("Draft SMS\nMessage:\n%@\n");
inline const QString kUnknownNumber = QStringLiteral("XXX");

// Timing.
inline constexpr double kFirstCheckDelay = 0.45;
inline constexpr double kAskDeleteDelay = 0.12;

// Badge geometry and colour.
inline constexpr double kBadgeWidth = 28.0;
inline constexpr double kBadgeRadius = 9.0;

} // namespace smsmailbox
