// Screenshots for the documentation, taken by the program itself.
//
// When the environment variable MBTESTER_SCREENSHOT_DIR names a folder, the
// program runs one scan right after start-up, saves the main window as
// main-window.png and the settings dialog as settings-dialog.png in that
// folder, and quits. scripts/screenshots.sh uses this; nothing else does.
#pragma once

class Program;

// Schedules the screenshots when MBTESTER_SCREENSHOT_DIR is set. Returns
// whether it did.
bool ScheduleScreenshots(Program& program);
