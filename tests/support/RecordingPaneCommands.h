#pragma once

#include "devicewindow/PaneCommands.h"

#include <QList>

// A pane or center that serves the File and Edit commands it is told to and
// records what it ran.
template <class View>
class RecordingPaneCommands : public View {
public:
    bool validatePaneCommand(panecommands::Command command) const override { return served.contains(command); }
    void performPaneCommand(panecommands::Command command) override { ran << command; }
    QList<panecommands::Command> served;
    QList<panecommands::Command> ran;
};
