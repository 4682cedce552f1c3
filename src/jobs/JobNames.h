/*
 * Keeps the job engine's fixed strings in one place, so that code which posts, logs or cancels by
 * text and code which matches that text use the same constant. Being inline, each constant is one
 * object for the whole program, however many sources include it. The numbered markers in the
 * format texts are part of the contract with the callers: QString::arg() fills the lowest number
 * first, so renumbering them moves values to other places.
 */
#pragma once

#include <QString>

// Names, keys and texts of the job engine, spelled as the rest of the program
// (and people reading its logs) expect them.
namespace jobnames {

// Notifications.
inline const QString kFeedBackActionNotify = QStringLiteral("QVFeedBackActionNotify");
inline const QString kPrivateActionPipeCheckFire = QStringLiteral("PrivateActionPipeCheckFire");
inline const QString kNotifySessionDiedError = QStringLiteral("NotifySessionDiedError");

// User-info keys of kFeedBackActionNotify.
inline const QString kFeedBackEntryKey = QStringLiteral("QVFeedBackEntryKey");
// The keys of one notification share its user info, so their texts must differ, or one entry would
// overwrite another.
inline const QString kFeedStartActionKey = QStringLiteral("QVFeedStartActionKey");
inline const QString kFeedPreprocessStartKey = QStringLiteral("QVFeedPreprocessStartKey");
inline const QString kFeedProcessActionKey = QStringLiteral("QVFeedProcessActionKey");
inline const QString kFeedEndActionKey = QStringLiteral("QVFeedEndActionKey");

// String table.
inline const QString kUnspecifiedErrKey = QStringLiteral("UnspecifiedErr");
// QVAction::generateErrorString() puts the localized text in %1 and the code as unsigned
// hexadecimal in %2, so -1 ends in "(0xffffffff)".
inline const QString kUnspecifiedErrFormat = QStringLiteral("%1 (0x%2)");
inline const QString kDefaultErrorString = QStringLiteral("Error");

// Exceptions (name, reason).
inline const QString kUnimplementedFunctionError = QStringLiteral("Unimplemented function error");
// Thrown by QVAction::startAction() when a job type does not supply its own. doStartAction()
// catches it, logs it and returns kStartException.
inline const QString kUnimplementedStartAction = QStringLiteral("### You must implement '-(IOReturn)startAction'");
// Thrown by QVAction::actionType(), which has no handler of its own, so it reaches whoever asks.
inline const QString kUnimplementedActionType = QStringLiteral("### You must implement '- (id) actionType'");
inline const QString kPipeActionTypeExistsError = QStringLiteral("Pipe ActionType already exist error");
inline const QString kPipeActionTypeExistsReason = QStringLiteral("### You must implement '-(IOReturn)addActionPipe'");

// Log texts.
inline const QString kInvalidatingTimer = QStringLiteral("Invalidating timer");
inline const QString kMachineAddActionMethod = QStringLiteral("-[QVActionMachine addAction:]");
inline const QString kNoPipeForActionFormat = QStringLiteral("%1 <Couldn't find Pipe for Acion: %2>");
inline const QString kGroupAddOnCancelled = QStringLiteral("addGroupAction on a canceld GroupAction!!");
inline const QString kGroupAddGroupActionMethod = QStringLiteral("-[QVActionGroup addGroupAction:]");
inline const QString kGroupCouldNotAcceptFormat = QStringLiteral("%1 <Couldn't accept Action: %2>");
inline const QString kEndActionMethod = QStringLiteral("-[QVAction endAction:]");
// %1 is kEndActionMethod, %2 the job's description and %3 the code of the ignored end in decimal,
// as the caller passed it.
inline const QString kSecondEndFormat = QStringLiteral("%1 <Action already ended, end ignored: %2 err: %3>");
inline const QString kPipeAddActionMethod = QStringLiteral("-[QVActionPipe addAction:]");
inline const QString kEndedActionPostedFormat = QStringLiteral("%1 <Action already ended, not posted: %2>");

// Descriptions.
inline const QString kQVActionDescription = QStringLiteral("QVAction");
inline const QString kQVActionContainerDescriptionFormat = QStringLiteral("QVActionContainer: %1");

// Delayed-perform names (cancellation keys).
inline const QString kPerformActionPipeIdle = QStringLiteral("actionPipeIdle");
// As cancellation keys these texts must stay distinct; two delayed calls with the same text could
// not be told apart by it.
inline const QString kPerformActionPipePoll = QStringLiteral("actionPipePoll");
inline const QString kPerformActionPipeWake = QStringLiteral("actionPipeWake");
inline const QString kPerformDoAddAction = QStringLiteral("doAddAction:");
inline const QString kPerformSessionPipeDied = QStringLiteral("sessionPipeDied");
inline const QString kPerformRestartActionPipeIdle = QStringLiteral("restartActionPipeIdle");

} // namespace jobnames
