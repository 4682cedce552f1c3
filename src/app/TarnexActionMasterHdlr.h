#pragma once

#include "devicewindow/queue/ActionMasterHdlr.h"
#include "platform/gui/Interface.h"

#include <QPointer>

class MFDevice;
#include "app/TarnexController.h"

// The main window's job list: the phone's jobs in the status area of the
// main window, which shows the list while a job runs and gives the spot back
// to the status line when the last one has ended (a job that ended in an
// error the user should read keeps it).
class TarnexActionMasterHdlr : public ActionMasterHdlr, public platform::gui::NibAwakening {
    Q_OBJECT

public:
    static constexpr double kAddWait = 0.2;

    explicit TarnexActionMasterHdlr(QWidget* parent = nullptr);

    // Made from its form into host (the main window's job list place) for
    // device; null when the form made none.
    static TarnexActionMasterHdlr* loadTarnexActionMasterHdlr(QWidget* host, MFDevice* device,
                                                              TarnexController* mainController);
    void setTarnexController(TarnexController* controller) { tarnex_ = controller; }
    TarnexController* tarnexController() const { return tarnex_; }

    void awakeFromNib() override;
    bool addActionToMaster(const std::shared_ptr<QVFeedBack>& entry) override;
    void feedBackNotify(const platform::Notification& notification) override;
    // The entries of the job table (rows leaving included).
    int itemsToDisplay() const;
    // The entries that stay on show: listed and not leaving.
    int entriesStaying() const;
    bool isWindowVisible() const { return isWindowVisible_; }

private:
    void hidePlace();

    bool isWindowVisible_ = false;
    QPointer<TarnexController> tarnex_;
};
