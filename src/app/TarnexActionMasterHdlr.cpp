#include "app/TarnexActionMasterHdlr.h"

#include "app/AppLog.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"

#include "devicewindow/queue/ActionMasterTable.h"
#include "jobs/JobNames.h"
#include "jobs/QVFeedBack.h"
#include "platform/RunLoop.h"

#include <QLayout>
#include <QVBoxLayout>

namespace {

// The handler the form being loaded made (set by its awakeFromNib).
TarnexActionMasterHdlr* g_recorded = nullptr;

} // namespace

TarnexActionMasterHdlr::TarnexActionMasterHdlr(QWidget* parent) : ActionMasterHdlr(parent)
{
    setObjectName(QStringLiteral("TarnexActionMasterHdlr"));
    // The main window's status area has room for one job row and no more:
    // the "Jobs" header would push the row, and its stop button, under the
    // area's edge.
    if (auto* header = findChild<QWidget*>(QStringLiteral("actionMasterHeader")))
        header->hide();
    // Nor room for a second row cut in half, its stop button with it.
    if (table())
        table()->setShowsWholeRowsOnly(true);
}

void TarnexActionMasterHdlr::awakeFromNib()
{
    g_recorded = this;
}

TarnexActionMasterHdlr* TarnexActionMasterHdlr::loadTarnexActionMasterHdlr(QWidget* host, MFDevice* device,
                                                                           TarnexController* mainController)
{
    if (!host)
        return nullptr;
    g_recorded = nullptr;
    QWidget* form = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle),
                                                 QLatin1String(tarnexkeys::kActionMasterNib), host);
    TarnexActionMasterHdlr* made = g_recorded;
    g_recorded = nullptr;
    if (!made || !form || (made != form && !form->isAncestorOf(made))) {
        qCWarning(lcApp) << "the job list's form" << tarnexkeys::kActionMasterNib << "made no job list";
        delete form;
        return nullptr;
    }
    if (mainController)
        mainController->setActionMasterPlaceHidden(true);
    // The list goes into the host; the form's shell is not kept.
    made->setParent(host);
    if (made != form)
        delete form;
    if (!host->layout()) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    host->layout()->addWidget(made);
    made->setTarnexController(mainController);
    made->show();
    made->isWindowVisible_ = true;
    made->setActionDevice(device);
    return made;
}

int TarnexActionMasterHdlr::itemsToDisplay() const
{
    return table() ? int(table()->feedBackList().size()) : 0;
}

int TarnexActionMasterHdlr::entriesStaying() const
{
    if (!table())
        return 0;
    int staying = 0;
    for (const auto& entry : table()->feedBackList())
        if (!table()->isRemoving(entry.get()))
            ++staying;
    return staying;
}

bool TarnexActionMasterHdlr::addActionToMaster(const std::shared_ptr<QVFeedBack>& entry)
{
    if (tarnex_)
        tarnex_->setActionMasterPlaceHidden(false);
    if (!ActionMasterHdlr::addActionToMaster(entry)) {
        // Nothing new to show: an empty list does not keep the spot.
        if (entriesStaying() == 0)
            hidePlace();
        return false;
    }
    platform::runloop::runFor(kAddWait);
    return true;
}

void TarnexActionMasterHdlr::feedBackNotify(const platform::Notification& notification)
{
    ActionMasterHdlr::feedBackNotify(notification);
    if (!notification.userInfo.contains(jobnames::kFeedEndActionKey))
        return;
    const int code = notification.userInfo.value(jobnames::kFeedEndActionKey).toInt();
    const std::shared_ptr<QVFeedBack> entry = QVFeedBack::entryOf(notification);
    if (isActionError(code) && entry && entry->feedBackErrorHandling() == kKeepErrorRow)
        return;
    // Rows already leaving do not keep the list: two jobs ending close
    // together hide it as one job does.
    if (entriesStaying() > 0)
        return;
    hidePlace();
}

void TarnexActionMasterHdlr::hidePlace()
{
    if (tarnex_)
        tarnex_->setActionMasterPlaceHidden(true);
}
