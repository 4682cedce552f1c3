// Phone documents and the document controller: names, the close question,
// the backup wait and the quit over several documents.
#include "AppTestSupport.h"
#include "PhoneDocumentTestSupport.h"
#include "TarnexTestSupport.h"

#include "app/AppController.h"
#include "app/DZDocumentController.h"
#include "app/DocumentServices.h"
#include "app/MobileDeviceDocument.h"
#include "app/PreferenceHandler.h"

#include "VirtualTime.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/ToolView.h"
#include "jobs/QVAction.h"
#include "phone/MFDevice.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace app_tests {
namespace {

using testing_support::runFor;

TEST(PhoneDocument, WithoutAPhoneItIsDorvantiClosesAtOnceAndIsNeverSaved)
{
    MobileDeviceDocument document;
    EXPECT_EQ(document.getDeviceName(), QStringLiteral("Dorvanti"));
    EXPECT_EQ(document.displayName(), QStringLiteral("No phone"));
    EXPECT_FALSE(document.hasDevice());
    EXPECT_FALSE(document.isDocumentEdited());
    std::optional<bool> answered;
    document.canCloseDocument([&](bool close) { answered = close; });
    EXPECT_EQ(answered, true);
    EXPECT_TRUE(document.dataRepresentationOfType(QStringLiteral("any")).isEmpty());
    for (const char* off : {"saveDocumentAs", "printDocument", "runPageLayout"})
        EXPECT_FALSE(document.validateMenuItem(QLatin1String(off))) << off;
    EXPECT_TRUE(document.validateMenuItem(QStringLiteral("performClose")));
    EXPECT_FALSE(document.getMirrorPath(QStringLiteral("/a")).has_value()) << "no mirror: nothing";
}

TEST(PhoneDocument, ARunningBackupHoldsTheCloseOnlyWhenWarnOnQuitIsOn)
{
    for (bool warn : {false, true}) {
        DocQuitFixture f;
        DocProbe* document = f.add(QStringLiteral("B1"));
        document->backup = true;
        document->warn = warn;
        EXPECT_TRUE(document->isDocumentEdited()) << "an unfinished backup counts";
        std::optional<bool> answered;
        document->canCloseDocument([&](bool close) { answered = close; });
        EXPECT_EQ(answered, !warn) << warn;
        EXPECT_EQ(document->closeWasRequested(), warn);
        document->cancelClose();
        EXPECT_FALSE(document->closeWasRequested());
        runFor(0.05);
    }
}

TEST(PhoneDocument, QuitWaitsStartsOnlyAfterBothDirtyDocumentsAreSettled)
{
    DocQuitFixture f;
    DocProbe* first = f.add(QStringLiteral("Q1"));
    DocProbe* second = f.add(QStringLiteral("Q2"));
    for (const auto& archive : f.archives)
        archive->dirty = true;
    f.archives.back()->canDiscard = false;
    std::optional<bool> done;
    f.documents.closeAllDocuments([&](bool closed) { done = closed; });
    EXPECT_EQ(f.documents.dirtyCount(), 2);
    ASSERT_NE(first->closeQuestion(), nullptr);
    EXPECT_TRUE(first->closeQuestion()->text().contains(QStringLiteral("Phone Q1")));
    EXPECT_EQ(first->closeQuestion()->defaultButton()->objectName(), QStringLiteral("sendChanges"));
    EXPECT_EQ(first->closeQuestion()->escapeButton()->objectName(), QStringLiteral("cancelClose"));
    EXPECT_EQ(second->closeQuestion(), nullptr) << "one question at a time";

    DocQuitFixture::answer(first, "sendChanges");
    EXPECT_EQ(f.sent, (QList<int>{0}));
    EXPECT_EQ(f.waits, 0) << "the second is not settled yet";
    ASSERT_NE(second->closeQuestion(), nullptr);
    EXPECT_TRUE(second->closeQuestion()
                    ->findChild<QPushButton*>(QStringLiteral("discardOrLater"))
                    ->text()
                    .contains(QStringLiteral("Later")))
        << "changes that cannot be discarded wait for later";
    DocQuitFixture::answer(second, "discardOrLater");
    EXPECT_EQ(f.waits, 1);
    EXPECT_FALSE(done.has_value()) << "the wait goes on from here";
    EXPECT_TRUE(f.documents.quitWasRequested());
}

// The quit asks about unsent changes over the window the user quit from: the
// main window when that is the active one, else the phone's own window; a
// plain close of a phone's window asks over that window.
TEST(PhoneDocument, TheQuitsQuestionOpensOverTheWindowTheUserQuitFrom)
{
    TarnexFixture main(onePhone());
    main.start();
    QWidget* mainWindow = main.window.get();
    ASSERT_EQ(TarnexController::sTarnexController(), main.tarnex.get());
    const struct {
        const char* name;
        bool quit;
        bool fromMain;
        bool overMain;
        bool fromSheet = false;
    } cases[] = {
        {"quit from the main window", true, true, true},
        {"quit from the phone's window", true, false, false},
        {"close of the phone's window", false, true, false},
        {"quit from a sheet over the main window", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocQuitFixture f;
        DocProbe* document = f.add(QStringLiteral("S1"));
        f.archives.back()->dirty = true;
        QWidget* phoneWindow = document->getDeviceWindowController()->window();
        mainWindow->show();
        phoneWindow->show();
        QWidget* active = c.fromMain ? mainWindow : phoneWindow;
        active->activateWindow();
        runFor(0.05);
        ASSERT_EQ(QApplication::activeWindow(), active);
        QMessageBox* sheet = nullptr;
        if (c.fromSheet) {
            sheet = new QMessageBox(QMessageBox::Information, QString(), QStringLiteral("Capacity problem"),
                                    QMessageBox::Ok, active);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
            runFor(0.05);
            ASSERT_EQ(QApplication::activeWindow(), sheet);
        }
        if (c.quit)
            f.documents.closeAllDocuments([](bool) { });
        else
            document->canCloseDocument([](bool) { });
        ASSERT_NE(document->closeQuestion(), nullptr);
        EXPECT_TRUE(document->closeQuestion()->isVisible());
        EXPECT_EQ(document->closeQuestion()->parentWidget(), c.overMain ? mainWindow : phoneWindow);
        DocQuitFixture::answer(document, "cancelClose");
        delete sheet;
    }
}

// A phone that is gone cannot take unsent changes: neither the quit nor a
// plain close asks to send them, nothing is sent, and they stay for the next
// sync (the quit goes on to its wait at once).
// Nobody can answer the question for a phone that is gone, or for a
// document without a window to ask in: the changes stay for the next sync.
TEST(PhoneDocument, ChangesOfAPhoneThatIsGoneAreKeptForLaterWithoutAQuestion)
{
    for (const bool quit : {true, false})
        for (const bool withWindow : {true, false}) {
            SCOPED_TRACE(std::string(quit ? "quit" : "close") + (withWindow ? ", phone gone" : ", no window"));
            DocQuitFixture f;
            DocProbe* document = f.add(QStringLiteral("L1"), withWindow);
            f.archives.back()->dirty = true;
            if (withWindow)
                document->mfDevice()->markPhoneLost();
            std::optional<bool> done;
            if (quit)
                f.documents.closeAllDocuments([&](bool closed) { done = closed; });
            else
                document->canCloseDocument([&](bool close) { done = close; });
            runFor(0.05);
            EXPECT_EQ(document->closeQuestion(), nullptr);
            EXPECT_TRUE(f.sent.isEmpty());
            if (quit) {
                EXPECT_EQ(f.waits, 1) << "the quit goes on";
            } else {
                EXPECT_EQ(done, std::optional<bool>(true)) << "the window closes";
            }
        }
}

// Ctrl+W in a phone's window asks about unsent changes as the quit does:
// Cancel keeps the window, Send Changes sends them before the window goes,
// and a window without unsent changes closes at once.
TEST(PhoneDocument, CtrlWAsksAboutUnsentChangesAsTheQuitDoes)
{
    struct Case {
        const char* what;
        bool dirty;
        const char* button; // null: no question
        bool closed;
        QList<int> sent;
    };
    const Case cases[] = {
        {"cancelled", true, "cancelClose", false, {}},
        {"sent", true, "sendChanges", false, {0}},
        {"left for later", true, "discardOrLater", true, {}},
        {"nothing unsent", false, nullptr, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocQuitFixture f;
        QPointer<DocProbe> document = f.add(QStringLiteral("W1"));
        f.archives.back()->dirty = c.dirty;
        QWidget* window = document->getDeviceWindowController()->window();
        ASSERT_NE(window, nullptr);
        window->setWindowOpacity(1.0); // faded in, as on the screen
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::sendEvent(window, &press);
        runFor(0.05);
        if (c.button) {
            ASSERT_TRUE(document && document->closeQuestion()) << "Ctrl+W closed without asking";
            EXPECT_FALSE(document->getDeviceWindowController()->isClosing());
            DocQuitFixture::answer(document, c.button);
        } else {
            EXPECT_TRUE(!document || !document->closeQuestion());
        }
        runFor(2.0);
        EXPECT_EQ(f.documents.documents().empty(), c.closed);
        EXPECT_EQ(f.sent, c.sent);
    }
}

TEST(PhoneDocument, CancelInEitherQuestionKeepsTheProgramRunning)
{
    for (int cancelled : {0, 1}) {
        DocQuitFixture f;
        DocProbe* docs[] = {f.add(QStringLiteral("C1")), f.add(QStringLiteral("C2"))};
        for (const auto& archive : f.archives)
            archive->dirty = true;
        std::optional<bool> done;
        f.documents.closeAllDocuments([&](bool closed) { done = closed; });
        if (cancelled == 1)
            DocQuitFixture::answer(docs[0], "discardOrLater");
        DocQuitFixture::answer(docs[cancelled], "cancelClose");
        EXPECT_EQ(done, false) << cancelled;
        EXPECT_EQ(f.waits, 0) << cancelled;
        EXPECT_FALSE(f.documents.quitWasRequested());
        for (DocProbe* doc : docs)
            EXPECT_FALSE(doc->mfDevice()->holdsNewSyncs()) << "a cancelled quit lets the syncs run again";
        runFor(0.05);
        EXPECT_EQ(f.documents.documents().size(), 2u) << "nothing closed";
    }
}

TEST(PhoneDocument, AWindowThatCannotLetGoRefusesTheCloseAndTheQuitStopsVisibly)
{
    DocQuitFixture f;
    DocProbe* document = f.add(QStringLiteral("D1"));
    document->canDeactivate = false;
    std::optional<bool> answered;
    document->canCloseDocument([&](bool close) { answered = close; });
    EXPECT_EQ(answered, false) << "the close is answered, not left hanging";

    QString reason;
    QObject::connect(&f.documents, &DZDocumentController::quitCancelled, [&](const QString& why) { reason = why; });
    std::optional<bool> done;
    f.documents.closeAllDocuments([&](bool closed) { done = closed; });
    EXPECT_EQ(done, false);
    EXPECT_TRUE(reason.contains(QStringLiteral("Phone D1")));
    EXPECT_FALSE(f.documents.quitWasRequested());
}

// The phone's session dies while the quit waits for its window's question:
// the window closes unanswered, and the quit goes on (a later one too).
TEST(PhoneDocument, AWindowThatClosesBeforeItsQuestionIsAnsweredLetsTheQuitEnd)
{
    DocQuitFixture f;
    DocProbe* document = f.add(QStringLiteral("Q1"));
    DocProbe* other = f.add(QStringLiteral("Q2"));
    const void* phone = document->mfDevice().get();
    document->canDeactivate = false;
    document->onDeactivateAsked = [document, phone] {
        if (!document->canDeactivate)
            platform::NotificationCenter::defaultCenter().post(
                QLatin1String(ToolView::kLeaveQuestionNotification), phone,
                {{QLatin1String(ToolView::kLeaveQuestionAskedKey), true}});
    };
    std::optional<bool> done;
    f.documents.closeAllDocuments([&](bool closed) { done = closed; });
    EXPECT_EQ(done, std::nullopt) << "the quit waits for the answer";
    document->close();
    EXPECT_EQ(done, std::optional<bool>(true));
    EXPECT_TRUE(other->isClosed()) << "the quit went on to the next phone";
    runFor(0.05);
    EXPECT_TRUE(f.documents.documents().empty());

    // A late answer of the window that went changes nothing.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(ToolView::kLeaveQuestionNotification), phone,
                                                       {{QLatin1String(ToolView::kLeaveQuestionSettledKey), false}});
    EXPECT_EQ(done, std::optional<bool>(true));
}

TEST(PhoneDocument, AWindowThatAsksFirstLetsTheQuitGoOnOnlyWhenItsAnswerSettlesIt)
{
    auto post = [](const void* phone, const char* key, bool value) {
        platform::NotificationCenter::defaultCenter().post(QLatin1String(ToolView::kLeaveQuestionNotification), phone,
                                                           {{QLatin1String(key), value}});
    };
    struct Case {
        const char* name;
        bool settles;
        bool answeredAtOnce;
    };
    for (const Case& c : {Case{"switched off later", true, false}, Case{"switched off at once", true, true},
                          Case{"stays", false, false}}) {
        DocQuitFixture f;
        DocProbe* document = f.add(QStringLiteral("Q1"));
        const void* phone = document->mfDevice().get();
        document->canDeactivate = false;
        document->onDeactivateAsked = [&, document, phone] {
            if (document->canDeactivate)
                return;
            post(phone, ToolView::kLeaveQuestionAskedKey, true);
            if (c.answeredAtOnce) {
                document->canDeactivate = true;
                post(phone, ToolView::kLeaveQuestionSettledKey, true);
            }
        };
        QString reason;
        QObject::connect(&f.documents, &DZDocumentController::quitCancelled, [&](const QString& why) { reason = why; });
        std::optional<bool> done;
        f.documents.closeAllDocuments([&](bool closed) { done = closed; });
        if (!c.answeredAtOnce) {
            EXPECT_EQ(done, std::nullopt) << c.name << ": the quit waits for the answer";
            // Another phone's answer is not this one's.
            post(&f, ToolView::kLeaveQuestionSettledKey, true);
            EXPECT_EQ(done, std::nullopt) << c.name;
            document->canDeactivate = c.settles;
            post(phone, ToolView::kLeaveQuestionSettledKey, c.settles);
        }
        EXPECT_EQ(done, c.settles) << c.name;
        EXPECT_EQ(reason.isEmpty(), c.settles) << c.name << ": " << reason.toStdString();
        runFor(0.05);
        EXPECT_EQ(f.documents.documents().empty(), c.settles) << c.name;
        // A late answer changes nothing.
        post(phone, ToolView::kLeaveQuestionSettledKey, true);
        EXPECT_EQ(done, c.settles) << c.name;
    }
}

TEST(PhoneDocument, CleanDocumentsCloseAtTheQuitAndARefusingMakerRefusesThePhone)
{
    DocQuitFixture f;
    f.add(QStringLiteral("E1"));
    f.add(QStringLiteral("E2"));
    std::optional<bool> done;
    f.documents.closeAllDocuments([&](bool closed) { done = closed; });
    EXPECT_EQ(done, true);
    runFor(0.05);
    EXPECT_TRUE(f.documents.documents().empty());
    EXPECT_GE(f.archives.front()->checked, 1) << "pending changes stored before the archive went";
    EXPECT_TRUE(f.archives.front()->gone);

    MobileDeviceDocument::setMakers(
        {[](MFDevice&, DeviceWindowController*) { return std::unique_ptr<DocumentMirror>(); }, {}, {}});
    MobileDeviceDocument refusing;
    EXPECT_FALSE(refusing.setMFDevice(docMakeDevice(QStringLiteral("E3")), nullptr));
    EXPECT_FALSE(refusing.hasDevice());
}

// Ctrl+Q and the main window's close both end in the controller's quit: each
// closed phone document is ended before the program exits, so its archive
// stores its data and sync state (a removal left queued would never run).
// While the main window fades out the documents wait, their teardown held
// back (a phone's last saves would hold the fading window); they end once
// every window is hidden.
TEST(PhoneDocument, TheQuitEndsEveryPhoneDocumentAndItsArchiveBeforeTheExit)
{
    for (bool mainWindowShown : {false, true}) {
        SCOPED_TRACE(mainWindowShown ? "the main window fades out" : "no main window");
        DocQuitFixture f;
        f.add(QStringLiteral("X1"));
        f.add(QStringLiteral("X2"));
        AppController controller;
        controller.setServices(std::make_unique<DocumentServices>(f.documents));
        QWidget mainWindow;
        QWidget otherWindow;
        if (mainWindowShown) {
            controller.setMainWindow(&mainWindow);
            mainWindow.show();
            otherWindow.show();
        }
        std::vector<std::pair<int, bool>> atExit;
        size_t documentsAtExit = 99;
        bool windowShownAtExit = true;
        controller.setExitHandler([&](int) {
            for (const auto& archive : f.archives)
                atExit.emplace_back(archive->checked, archive->gone);
            documentsAtExit = f.documents.documents().size();
            windowShownAtExit = mainWindow.isVisible() || otherWindow.isVisible();
        });
        controller.requestQuit();
        if (mainWindowShown) {
            EXPECT_TRUE(atExit.empty()) << "the window fades out first";
            runFor(AppController::kFadeInterval * 2);
            ASSERT_TRUE(atExit.empty());
            for (const auto& archive : f.archives) {
                EXPECT_EQ(archive->checked, 0) << "no teardown step while the window fades";
                EXPECT_FALSE(archive->gone);
            }
            runFor(1.0);
        }
        ASSERT_EQ(atExit.size(), 2u) << "the program exits";
        EXPECT_EQ(atExit, (std::vector<std::pair<int, bool>>{{1, true}, {1, true}}));
        EXPECT_EQ(documentsAtExit, 0u);
        EXPECT_FALSE(windowShownAtExit);
        runFor(0.05);
        EXPECT_TRUE(f.documents.documents().empty());
    }
}

// A closed window's document leaves the list at once; its teardown follows on
// a turn of the event loop of its own. A window of the same phone opened
// again in between ends the old document first (its link let go, its archive
// stored), and the pending removal then touches neither it nor the new one.
TEST(PhoneDocument, AWindowClosedAndOpenedAgainAtOnceEndsTheOldDocumentFirstAndOnce)
{
    for (bool mainWindowTold : {true, false}) {
        SCOPED_TRACE(mainWindowTold ? "reopened after the close's queued pass" : "reopened inside the close's pass");
        DocQuitFixture f;
        int removed = 0;
        QObject::connect(&f.documents, &DZDocumentController::documentRemoved, [&] { ++removed; });
        QPointer<DocProbe> first = f.add(QStringLiteral("R1"));
        const std::shared_ptr<DocArchiveState> firstArchive = f.archives.back();
        first->close();
        EXPECT_TRUE(f.documents.documents().empty()) << "a closed document is no longer listed";
        if (mainWindowTold) {
            // The close's queued pass only; due timers wait.
            QCoreApplication::sendPostedEvents();
            EXPECT_TRUE(first) << "the teardown waits for a turn of its own";
            EXPECT_FALSE(firstArchive->gone);
        }

        MobileDeviceDocument* again = f.documents.newDocument();
        EXPECT_EQ(firstArchive->gone, mainWindowTold) << "the old phone's teardown comes before the new open";
        ASSERT_TRUE(again->setMFDevice(docMakeDevice(QStringLiteral("R1")), again->getDeviceWindowController()));
        const std::shared_ptr<DocArchiveState> againArchive = f.archives.back();
        runFor(0.5);
        EXPECT_FALSE(first);
        EXPECT_TRUE(firstArchive->gone);
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(f.documents.documents(), std::vector<MobileDeviceDocument*>{again});
        EXPECT_FALSE(againArchive->gone);

        again->close();
        again->close();
        runFor(0.5);
        EXPECT_TRUE(f.documents.documents().empty());
        EXPECT_TRUE(againArchive->gone);
        EXPECT_EQ(removed, 2) << "a second close removes nothing more";
    }
}

// A closed document's teardown takes a turn per step: the phone's goodbye,
// then its archive stored ahead, then the document itself (whose archive
// finds what was stored already).
TEST(PhoneDocument, AClosedDocumentIsTornDownInStepsOnTurnsOfTheirOwn)
{
    DocQuitFixture f;
    QPointer<DocProbe> closed = f.add(QStringLiteral("S1"));
    const std::shared_ptr<DocArchiveState> archive = f.archives.back();
    const std::shared_ptr<MFDevice> phone = closed->mfDevice();
    closed->close();
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(phone->isAboutToQuit());

    platform::Clock::instance().fireDueTimers();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(phone->isAboutToQuit()) << "the phone's goodbye first";
    EXPECT_EQ(archive->checked, 0);

    platform::Clock::instance().fireDueTimers();
    ASSERT_TRUE(closed);
    EXPECT_EQ(archive->checked, 1) << "the archive stored on a turn of its own";
    EXPECT_FALSE(archive->gone);

    platform::Clock::instance().fireDueTimers();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(archive->gone);
    EXPECT_TRUE(f.documents.documents().empty());
}

// A removal asked for while a step runs (the goodbye turns the event loop:
// a new window or the quit may come then) does not end the document under
// its own step; the document ends once, when the step returns.
TEST(PhoneDocument, ARemovalAskedForDuringATeardownStepEndsTheDocumentOnceAfterIt)
{
    class Pane : public ToolView {
    public:
        Pane(QWidget* parent, std::function<void()> meanwhile) : ToolView(parent), meanwhile_(std::move(meanwhile)) { }
        void finishPendingWork() override
        {
            if (meanwhile_)
                std::exchange(meanwhile_, nullptr)();
        }

    private:
        std::function<void()> meanwhile_;
    };
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "the quit meanwhile" : "a new window meanwhile");
        DocQuitFixture f;
        int removed = 0;
        QObject::connect(&f.documents, &DZDocumentController::documentRemoved, [&] { ++removed; });
        QPointer<DocProbe> closed = f.add(QStringLiteral("N1"));
        const std::shared_ptr<DocArchiveState> archive = f.archives.back();
        bool ran = false;
        bool stillThere = false;
        new Pane(closed->getDeviceWindowController()->centers()->mobileFinderView(), [&] {
            ran = true;
            if (quit)
                f.documents.removeAllDocuments();
            else
                f.documents.removeDueDocuments();
            stillThere = closed;
        });
        closed->close();
        QCoreApplication::sendPostedEvents();
        ASSERT_FALSE(ran);
        platform::Clock::instance().fireDueTimers();
        ASSERT_TRUE(ran) << "asked for during the goodbye's step";
        EXPECT_TRUE(stillThere) << "not ended under its own step";
        EXPECT_FALSE(closed) << "ended when the step returned";
        EXPECT_TRUE(archive->gone);
        EXPECT_EQ(removed, 1);
        runFor(0.5);
        EXPECT_EQ(removed, 1);
        EXPECT_TRUE(f.documents.documents().empty());
    }
}

// A quit that comes while a closed window's removal still waits ends that
// document with the others before the exit, once; what was pending for it
// afterwards finds nothing to do.
TEST(PhoneDocument, AQuitWhileAClosedDocumentAwaitsItsRemovalEndsItOnceBeforeTheExit)
{
    for (bool mainWindowTold : {true, false}) {
        SCOPED_TRACE(mainWindowTold ? "removal timed" : "close still queued");
        DocQuitFixture f;
        QPointer<DocProbe> closed = f.add(QStringLiteral("Y1"));
        f.add(QStringLiteral("Y2"));
        closed->close();
        if (mainWindowTold)
            QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(closed);
        AppController controller;
        controller.setServices(std::make_unique<DocumentServices>(f.documents));
        std::vector<bool> goneAtExit;
        size_t documentsAtExit = 99;
        controller.setExitHandler([&](int) {
            for (const auto& archive : f.archives)
                goneAtExit.push_back(archive->gone);
            documentsAtExit = f.documents.documents().size();
        });
        controller.requestQuit();
        EXPECT_EQ(goneAtExit, (std::vector<bool>{true, true}));
        EXPECT_EQ(documentsAtExit, 0u);
        EXPECT_FALSE(closed);
        runFor(0.5);
        EXPECT_TRUE(f.documents.documents().empty());
    }
}

// A pane still taking in an import (a page inside a center) finishes it
// before the close question is asked, which then counts what it added, and,
// when the document ends (the quit's path), before its archive is saved and
// goes.
TEST(PhoneDocument, APanesPendingImportIsInBeforeTheCloseQuestionAndBeforeTheArchiveGoes)
{
    class ImportingPane : public ToolView {
    public:
        ImportingPane(QWidget* parent, std::shared_ptr<DocArchiveState> archive, QList<bool>* log)
            : ToolView(parent)
            , archive_(std::move(archive))
            , log_(log)
        {
        }
        void finishPendingWork() override
        {
            *log_ << !archive_->gone;
            archive_->dirty = true; // what the import added is not yet on the phone
        }

    private:
        std::shared_ptr<DocArchiveState> archive_;
        QList<bool>* log_;
    };
    QList<bool> finishedWithArchive;
    DocQuitFixture f;
    DocProbe* document = f.add(QStringLiteral("P1"));
    new ImportingPane(document->getDeviceWindowController()->centers()->mobileFinderView(), f.archives.back(),
                      &finishedWithArchive);
    document->canCloseDocument([](bool) {});
    EXPECT_NE(document->closeQuestion(), nullptr) << "the imported entries are unsaved data";
    EXPECT_EQ(finishedWithArchive, QList<bool>{true});
    DocQuitFixture::answer(document, "cancelClose");

    finishedWithArchive.clear();
    auto ending = std::make_unique<DocProbe>(nullptr, nullptr);
    ending->addWindowController(std::make_unique<DeviceWindowController>());
    ASSERT_TRUE(ending->setMFDevice(docMakeDevice(QStringLiteral("P2")), nullptr));
    new ImportingPane(ending->getDeviceWindowController()->centers()->mobileFinderView(), f.archives.back(),
                      &finishedWithArchive);
    ending.reset();
    EXPECT_TRUE(f.archives.back()->gone);
    EXPECT_EQ(finishedWithArchive, QList<bool>{true}) << "in before the archive was saved";
}

// A quit while a sync runs waits for the whole sync, also while none of its
// jobs is queued (the hub's part, the pause before the next job), and says
// that a sync runs; Quit Now still ends it at once.
TEST(PhoneDocument, AQuitDuringASyncWaitsForTheWholeSyncAndNamesIt)
{
    for (bool quitNow : {false, true}) {
        SCOPED_TRACE(quitNow ? "Quit Now" : "the sync ends");
        DocQuitFixture f;
        DocProbe* document = f.add(QStringLiteral("Y1"));
        document->syncing = true;
        DocQuitProgram program(f);
        program.controller.requestQuit();
        runFor(0.05);
        runFor(3.0);
        EXPECT_TRUE(program.exits.isEmpty()) << "the sync still runs";
        ASSERT_NE(program.controller.quitDialog(), nullptr);
        EXPECT_EQ(program.waitText(), AppController::quitWaitText(AppControllerServices::PhoneWork::Sync));
        EXPECT_FALSE(program.waitText().contains(QStringLiteral("backup")));
        EXPECT_TRUE(document->mfDevice()->holdsNewSyncs()) << "no new sync round starts while the quit waits";
        if (quitNow) {
            program.controller.quitDialog()->findChild<QPushButton*>(QStringLiteral("quitNow"))->click();
        } else {
            // A backup job follows in the same wait: the text follows it.
            document->syncing = false;
            document->backup = true;
            runFor(0.5);
            EXPECT_EQ(program.waitText(), AppController::quitWaitText(AppControllerServices::PhoneWork::Backup));
            EXPECT_TRUE(program.exits.isEmpty());
            document->backup = false;
        }
        runFor(1.0);
        EXPECT_EQ(program.exits, QList<int>{0});
    }
}

// Changes not sent yet while a sync runs: the quit asks nothing about them
// (the sync is sending them) and waits for the sync, saying so.
TEST(PhoneDocument, AQuitDuringASyncWaitsForItWithoutAskingToSendWhatItSends)
{
    DocQuitFixture f;
    DocProbe* document = f.add(QStringLiteral("V1"));
    f.archives.front()->dirty = true;
    document->syncing = true;
    DocQuitProgram program(f);
    program.controller.requestQuit();
    runFor(0.05);
    EXPECT_EQ(document->closeQuestion(), nullptr) << "no question about what the sync sends";
    ASSERT_NE(program.controller.quitDialog(), nullptr);
    EXPECT_EQ(program.waitText(), AppController::quitWaitText(AppControllerServices::PhoneWork::Sync));
    EXPECT_TRUE(program.exits.isEmpty());
    EXPECT_TRUE(f.sent.isEmpty());
    f.archives.front()->dirty = false;
    document->syncing = false;
    runFor(1.0);
    EXPECT_EQ(program.exits, QList<int>{0});
}

// Cancel in the quit's wait lets the phone's sync rounds run again.
TEST(PhoneDocument, CancelInTheQuitWaitLetsNewSyncsRunAgain)
{
    DocQuitFixture f;
    DocProbe* document = f.add(QStringLiteral("W1"));
    document->syncing = true;
    DocQuitProgram program(f);
    program.controller.requestQuit();
    runFor(0.05);
    ASSERT_NE(program.controller.quitDialog(), nullptr);
    EXPECT_TRUE(document->mfDevice()->holdsNewSyncs());
    program.controller.quitDialog()->findChild<QPushButton*>(QStringLiteral("quitCancel"))->click();
    runFor(0.05);
    EXPECT_TRUE(program.exits.isEmpty());
    EXPECT_FALSE(document->mfDevice()->holdsNewSyncs());
}

// "Send changes" in the quit's question: the program stays until the jobs
// that send the changes have ended, its wait says so, then it quits.
TEST(PhoneDocument, SendChangesAtTheQuitStaysUntilTheSendingJobsHaveEnded)
{
    DocQuitFixture f;
    DocProbe* document = f.add(QStringLiteral("Z1"));
    f.archives.front()->dirty = true;
    f.sendJob = std::make_shared<QVAction>();
    DocQuitProgram program(f);
    program.controller.requestQuit();
    DocQuitFixture::answer(document, "sendChanges");
    EXPECT_EQ(f.sent, QList<int>{0});
    runFor(3.0);
    EXPECT_TRUE(program.exits.isEmpty()) << "the changes have not been sent yet";
    ASSERT_NE(program.controller.quitDialog(), nullptr);
    EXPECT_EQ(program.waitText(), AppController::quitWaitText(AppControllerServices::PhoneWork::SendingChanges));
    f.sendJob->endAction(0);
    runFor(1.0);
    EXPECT_EQ(program.exits, QList<int>{0});
}

} // namespace
} // namespace app_tests
