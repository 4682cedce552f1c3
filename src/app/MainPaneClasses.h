#pragma once

// Registers the classes the forms of the contacts pane, the sync settings
// and the job list promote (once).
void registerMainPaneClasses();
