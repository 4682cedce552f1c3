/*
 * Builds documents that run without a phone: the archive factory gives out fakes whose state
 * records the test keeps, and the probe answers questions about its window and phone from plain
 * fields. The fixture installs the factories while it lives, logs the property of each send and
 * hands out probes that its controller owns. The quit program goes on top of a fixture, takes over
 * its wait callback and collects exit statuses.
 */
#pragma once
// Phone documents with fake archives in a document controller, and the
// program's quit over them, for the document and quit tests.
#include "AppTestSupport.h"

#include "app/AppController.h"
#include "app/DZDocumentController.h"
#include "app/DocumentServices.h"
#include "app/MobileDeviceDocument.h"
#include "app/PreferenceHandler.h"

#include "VirtualTime.h"
#include "devicewindow/DeviceWindowController.h"
#include "jobs/QVAction.h"
#include "phone/MFDevice.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace app_tests {

// What the fake archives of the documents report.
struct DocArchiveState {
    bool dirty = false;
    bool canDiscard = true;
    QList<int> sent;
    int checked = 0;
    bool gone = false; // the real archive stores its sync state as it goes
};

// Reads its answers from a record shared with the test, so a test can change them at any time and
// still read gone after the archive is destroyed.
class DocFakeArchive : public DocumentArchive {
public:
    explicit DocFakeArchive(std::shared_ptr<DocArchiveState> state) : state_(std::move(state)) { }
    ~DocFakeArchive() override { state_->gone = true; }
    bool isSomethingDirty(bool* canDiscard) const override
    {
        *canDiscard = state_->canDiscard;
        return state_->dirty;
    }
    QString whatIsDirty() const override { return QStringLiteral("contacts"); }
    // Only property 0 follows the dirty flag: with dirty set, property 0 gives true and property 1
    // gives false.
    bool isStorageDirty(int property) const override { return state_->dirty && property == 0; }
    void checkForArchiveChanges() override { ++state_->checked; }
    QString pathNameForSyncAnchors() const override { return QString(); }

private:
    std::shared_ptr<DocArchiveState> state_;
};

// A document whose window's answers are set by the test.
class DocProbe : public MobileDeviceDocument {
public:
    using MobileDeviceDocument::MobileDeviceDocument;
    bool canDeactivate = true;
    // Answers for the window's unfinished backup and for the phone's running one, so the two
    // cannot differ.
    bool backup = false;
    bool warn = true;
    bool syncing = false;
    // Runs where the window is asked whether it lets go.
    std::function<void()> onDeactivateAsked;

protected:
    bool windowCanDeactivate() const override
    {
        // The hook runs before canDeactivate is read, so it can still change this very answer.
        // Calling an empty std::function would throw.
        if (onDeactivateAsked)
            onDeactivateAsked();
        return canDeactivate;
    }
    bool windowHasNotFinishedBackup() const override { return backup; }
    bool windowSessionDidDied() const override { return false; }
    bool doWarnOnQuit() const override { return warn; }
    bool phoneIsSyncing() const override { return syncing; }
    bool phoneIsBackingUp() const override { return backup; }
};

inline std::shared_ptr<MFDevice> docMakeDevice(const QString& serial)
{
    QVariantMap dict{{QStringLiteral("Common.SerialNo"), serial},
                     {QStringLiteral("Common.DeviceName"), QStringLiteral("Phone %1").arg(serial)},
                     {QStringLiteral("USB.PortName"), QStringLiteral("/dev/null-phone")}};
    const QVariantMap row{{QStringLiteral("Dorvanti.Model"), QStringLiteral("KU990")},
                          {QStringLiteral("Dorvanti.Manufacturer"), QStringLiteral("LG")},
                          {QStringLiteral("Dorvanti.DeviceProtocol"), QStringLiteral("lg")}};
    return std::make_shared<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), std::make_shared<QVariantMap>(dict),
                                      row, nullptr, MFDevice::Makers{});
}

// Documents with phones and fake archives in a document controller.
struct DocQuitFixture {
    DocQuitFixture()
    {
        MobileDeviceDocument::setMakers(
            {{},
             [this](MFDevice&) {
                 // The record is stored before its archive is made, so archives lists the records
                 // in order of creation.
                 archives.push_back(std::make_shared<DocArchiveState>());
                 return std::make_unique<DocFakeArchive>(archives.back());
             },
             [this](MFDevice&, DeviceWindowController*, int property) -> std::shared_ptr<QVAction> {
                 sent << property;
                 return sendJob;
             }});
        documents.setAskToWait([this] { ++waits; });
    }
    // The makers are static and capture this, so they must not outlast the fixture.
    ~DocQuitFixture() { MobileDeviceDocument::setMakers({}); }
    DocProbe* add(const QString& serial, bool withWindow = true)
    {
        auto document = std::make_unique<DocProbe>(nullptr, &documents);
        if (withWindow)
            document->addWindowController(std::make_unique<DeviceWindowController>());
        EXPECT_TRUE(document->setMFDevice(docMakeDevice(serial), nullptr));
        // Taken before the move, which leaves document null; the controller owns the probe from
        // then on.
        DocProbe* probe = document.get();
        documents.addDocument(std::move(document));
        return probe;
    }
    // Presses the button with this object name in the open question. A failed ASSERT leaves only
    // this function, so the calling test carries on.
    static void answer(MobileDeviceDocument* document, const char* button)
    {
        ASSERT_NE(document->closeQuestion(), nullptr);
        QPushButton* pressed = document->closeQuestion()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(pressed, nullptr) << button;
        pressed->click();
        testing_support::runFor(0.05);
    }

    // Declared first and so destroyed last, after the list of archives. Each fake archive holds
    // its own reference to its record, so it can still set gone then.
    DZDocumentController documents;
    std::vector<std::shared_ptr<DocArchiveState>> archives;
    QList<int> sent;
    // The job each send answers (none by default).
    std::shared_ptr<QVAction> sendJob;
    int waits = 0;
};

// The real quit over the documents: the program's exits are recorded.
struct DocQuitProgram {
    explicit DocQuitProgram(DocQuitFixture& f)
    {
        PreferenceHandler::sharedPreferenceHandler().setWarnOnQuit(true);
        controller.setServices(std::make_unique<DocumentServices>(f.documents));
        controller.setExitHandler([this](int status) { exits << status; });
        // Replaces the fixture's own callback, so waits no longer counts from here on. The
        // callback captures this program, so no wait may be asked for after it is destroyed.
        f.documents.setAskToWait([this] { controller.askToWait(); });
    }
    // Gives an empty string both when there is no quit dialog and when the dialog has no such
    // label.
    QString waitText() const
    {
        QLabel* label = controller.quitDialog()
            ? controller.quitDialog()->findChild<QLabel*>(QStringLiteral("quitWaitText"))
            : nullptr;
        return label ? label->text() : QString();
    }

    AppController controller;
    QList<int> exits;
};

} // namespace app_tests
