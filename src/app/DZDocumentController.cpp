#include "app/DZDocumentController.h"

#include "app/AppController.h"
#include "app/AppLog.h"
#include "app/MobileDeviceDocument.h"
#include "app/TarnexController.h"

#include "devicewindow/DeviceWindowController.h"
#include "jobs/QVActionMachine.h"
#include "phone/MFDevice.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace {

DZDocumentController* g_shared = nullptr;

// The pending removal of a closed document (its target is the document).
constexpr const char* kRemoveAction = "removeClosedDocument";

// The archive's device entry, or nothing (error set).
std::optional<QVariantMap> readHistoryEntry(const QString& folder, QString* error)
{
    const QString path = QDir(folder).filePath(QLatin1String(MobileDeviceDocument::kMirrorDeviceDict));
    QString problem;
    const QVariant dict = platform::plist::readFile(path, &problem);
    if (dict.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("%1 holds no readable %2%3")
                         .arg(folder, QLatin1String(MobileDeviceDocument::kMirrorDeviceDict),
                              problem.isEmpty() ? QString() : QStringLiteral(": ") + problem);
        return std::nullopt;
    }
    return dict.toMap();
}

} // namespace

DZDocumentController::DZDocumentController(DeviceWindowHost* host, QObject* parent)
    : QObject(parent)
    , host_(host)
{
    g_shared = this;
}

DZDocumentController::~DZDocumentController()
{
    platform::runloop::cancelPreviousPerformRequests(this);
    removeAllDocuments();
    if (g_shared == this)
        g_shared = nullptr;
}

DZDocumentController* DZDocumentController::sharedDocumentController()
{
    return g_shared;
}

std::vector<MobileDeviceDocument*> DZDocumentController::documents() const
{
    std::vector<MobileDeviceDocument*> open;
    for (const std::unique_ptr<MobileDeviceDocument>& document : documents_)
        if (!document->isClosed())
            open.push_back(document.get());
    return open;
}

MobileDeviceDocument* DZDocumentController::addDocument(std::unique_ptr<MobileDeviceDocument> document)
{
    if (!document)
        return nullptr;
    MobileDeviceDocument* added = document.get();
    connect(added, &MobileDeviceDocument::documentClosed, this, [this](MobileDeviceDocument* closed) {
        // Not inside the close's own call chain; the main window lets go of
        // the phone while its document still exists. The call is dropped
        // when the document was ended meanwhile (the quit).
        platform::runloop::performOnMainThread(
            [this, closed] {
                if (TarnexController* main = TarnexController::sTarnexController())
                    main->phoneDocumentClosed(closed);
                // The teardown of the document and its window (the phone's
                // goodbye, its archive's data and sync states, the window)
                // takes a turn of the event loop per step: queued calls
                // posted together run in one pass, a timer lets the loop turn
                // in between, so it does not add to what the close set off
                // meanwhile. A removal due sooner (a new window, the quit)
                // does what is left at once.
                removalsDue_.insert(closed);
                scheduleTearDownStep(closed);
            },
            closed);
    });
    documents_.push_back(std::move(document));
    return added;
}

void DZDocumentController::scheduleTearDownStep(MobileDeviceDocument* closed)
{
    if (holdingClosed_)
        return;
    platform::runloop::performAfterDelay(
        closed, QLatin1String(kRemoveAction), 0.0, [this, closed] { runTearDownStep(closed); }, closed);
}

void DZDocumentController::runTearDownStep(MobileDeviceDocument* closed)
{
    const auto found = std::find_if(documents_.begin(), documents_.end(),
                                    [closed](const auto& each) { return each.get() == closed; });
    if (found == documents_.end())
        return;
    // Held apart while its step runs: a step may turn the event loop (the
    // phone's goodbye waits), and a removal asked for meanwhile (a new
    // window, the quit) must not end the document under its own step; it
    // is carried out when the step returns.
    std::unique_ptr<MobileDeviceDocument> held = std::move(*found);
    documents_.erase(found);
    stepping_ = closed;
    removeAfterStep_ = false;
    const bool more = held->tearDownStep();
    stepping_ = nullptr;
    documents_.push_back(std::move(held));
    if (more && !removeAfterStep_)
        scheduleTearDownStep(closed);
    else
        remove(closed);
}

MobileDeviceDocument* DZDocumentController::newDocument()
{
    removeDueDocuments();
    MobileDeviceDocument* document = addDocument(std::make_unique<MobileDeviceDocument>(host_, this));
    document->makeWindowControllers();
    return document;
}

void DZDocumentController::remove(MobileDeviceDocument* document)
{
    const auto found = std::find_if(documents_.begin(), documents_.end(),
                                    [document](const auto& each) { return each.get() == document; });
    if (found == documents_.end()) {
        if (document == stepping_)
            removeAfterStep_ = true;
        return;
    }
    platform::runloop::cancelPreviousPerformRequests(document, QLatin1String(kRemoveAction));
    removalsDue_.remove(document);
    std::unique_ptr<MobileDeviceDocument> gone = std::move(*found);
    documents_.erase(found);
    gone.reset();
    Q_EMIT documentRemoved();
}

void DZDocumentController::removeClosedDocuments()
{
    std::vector<MobileDeviceDocument*> closed;
    for (const std::unique_ptr<MobileDeviceDocument>& document : documents_)
        if (document->isClosed())
            closed.push_back(document.get());
    // The queued removals find them gone.
    for (MobileDeviceDocument* document : closed)
        remove(document);
}

void DZDocumentController::holdClosedDocuments()
{
    holdingClosed_ = true;
    for (const std::unique_ptr<MobileDeviceDocument>& document : documents_)
        if (document->isClosed())
            platform::runloop::cancelPreviousPerformRequests(document.get(), QLatin1String(kRemoveAction));
}

void DZDocumentController::removeDueDocuments()
{
    const QSet<MobileDeviceDocument*> due = removalsDue_;
    for (MobileDeviceDocument* document : due)
        remove(document);
}

void DZDocumentController::removeAllDocuments()
{
    if (stepping_)
        removeAfterStep_ = true;
    // The windows go before the documents' phones.
    while (!documents_.empty()) {
        std::unique_ptr<MobileDeviceDocument> last = std::move(documents_.back());
        documents_.pop_back();
        platform::runloop::cancelPreviousPerformRequests(last.get(), QLatin1String(kRemoveAction));
        removalsDue_.remove(last.get());
        last.reset();
    }
}

MobileDeviceDocument* DZDocumentController::openDocument(const QString& folder, QString* error)
{
    // A closed window of the same archive has stored its data and sync
    // state before the folder is read again.
    removeDueDocuments();
    auto document = std::make_unique<MobileDeviceDocument>(host_, this);
    if (!document->readFromURL(folder, error))
        return nullptr;
    if (!readHistoryEntry(document->documentPath(), error))
        return nullptr;
    MobileDeviceDocument* opened = addDocument(std::move(document));
    opened->makeWindowControllers();
    if (!opened->hasDevice()) {
        if (error)
            *error = QStringLiteral("the archive %1 could not be opened").arg(folder);
        opened->close();
        return nullptr;
    }
    return opened;
}

void DZDocumentController::openHistoryFolder(MobileDeviceDocument* /*document*/, DeviceWindowController* window,
                                             const QString& folder)
{
    const std::optional<QVariantMap> entry = readHistoryEntry(folder, nullptr);
    if (!entry || !historyOpener_)
        return;
    historyOpener_(*entry, window, QLatin1String(MobileDeviceDocument::kHistoryState), folder);
}

void DZDocumentController::setQuitWasRequested(bool on)
{
    quitWasRequested_ = on;
    for (MobileDeviceDocument* document : documents())
        if (const std::shared_ptr<MFDevice>& device = document->mfDevice())
            device->setHoldNewSyncs(on);
}

void DZDocumentController::closeAllDocuments(std::function<void(bool closed)> done)
{
    setQuitWasRequested(true);
    const std::vector<MobileDeviceDocument*> open = documents();
    dirtyCount_ = int(std::count_if(open.begin(), open.end(),
                                    [](MobileDeviceDocument* document) { return document->isDocumentEdited(); }));
    askNext(std::make_shared<std::vector<MobileDeviceDocument*>>(open.rbegin(), open.rend()), std::move(done), false);
}

void DZDocumentController::askNext(std::shared_ptr<std::vector<MobileDeviceDocument*>> left,
                                   std::function<void(bool)> done, bool pending)
{
    // Documents may go while an earlier one's sheet is open.
    while (!left->empty()) {
        const std::vector<MobileDeviceDocument*> open = documents();
        if (std::find(open.begin(), open.end(), left->back()) != open.end())
            break;
        left->pop_back();
    }
    if (left->empty()) {
        if (!pending)
            done(true);
        return;
    }
    MobileDeviceDocument* document = left->back();
    left->pop_back();
    QPointer<MobileDeviceDocument> asked = document;
    document->canCloseDocument([this, asked, left, done, pending](bool close) {
        if (close) {
            if (asked)
                asked->close();
            askNext(left, done, pending);
            return;
        }
        // A document that waits for its changes or backup settles through
        // quitRequestedCheck; any other refusal cancels the quit.
        if (asked && (asked->closeWasRequested() || asked->forcedQuit())) {
            askNext(left, done, true);
            return;
        }
        setQuitWasRequested(false);
        dirtyCount_ = 0;
        const QString reason = asked ? QStringLiteral("%1 stays open").arg(asked->displayName()) : QString();
        qCInfo(lcApp).noquote() << "quit cancelled:" << reason;
        if (asked)
            asked->showWindow(true);
        Q_EMIT quitCancelled(reason);
        done(false);
    });
}

void DZDocumentController::quitRequestedCheck()
{
    if (!quitWasRequested_)
        return;
    --dirtyCount_;
    if (dirtyCount_ > 0)
        return;
    platform::runloop::performOnMainThread([this] {
        if (askToWait_)
            askToWait_();
        else if (AppController* app = AppController::sharedAppController())
            app->askToWait();
    }, this);
}

bool DZDocumentController::anyBackupPending() const
{
    return pendingPhoneWork() != AppControllerServices::PhoneWork::None;
}

AppControllerServices::PhoneWork DZDocumentController::pendingPhoneWork() const
{
    // The enumeration's order is that of urgency.
    AppControllerServices::PhoneWork most = AppControllerServices::PhoneWork::None;
    for (MobileDeviceDocument* document : documents())
        most = std::max(most, document->pendingWork());
    return most;
}

bool DZDocumentController::anyBlockedDeactivates() const
{
    for (MobileDeviceDocument* document : documents())
        if (DeviceWindowController* window = document->getDeviceWindowController(); window && !window->canDeactivate())
            return true;
    return false;
}

void DZDocumentController::doCancelDocuments()
{
    for (MobileDeviceDocument* document : documents())
        if (document->mfDevice() && document->mfDevice()->actionMachine())
            document->mfDevice()->actionMachine()->cancelAllActionsForClose();
}

bool DZDocumentController::closeSafeFirstDoc()
{
    // The documents' jobs were cancelled for the close; a document whose
    // jobs have not ended yet closes without questions. Its window's own
    // safe close is not waited for: it runs the loop for up to ten seconds
    // while the document may go, and the quit ends the windows anyway.
    for (MobileDeviceDocument* document : documents()) {
        const std::shared_ptr<MFDevice>& device = document->mfDevice();
        if (!device || !device->actionMachine() || device->actionMachine()->actionCount() == 0)
            continue;
        document->setForceQuitAndIgnore();
        return true;
    }
    return false;
}
