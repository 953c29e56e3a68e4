// Export of the device's event log, the window's part: the save dialog, the
// busy cursor, the paused poll, the progress window and the failure message
// around the device half (misc_device.h).
#include <cstdio>

#include "base/text_numbers.h"
#include "base/texts.h"
#include "files/misc_files.h"
#include "files/misc_window_p.h"
#include "files/misc_settings.h"
#include "ui/ui_services.h"

int Misc_SaveLog(void)
{
    char proposal[MISC_FILE_PATH_SIZE];
    misc_propose(proposal, sizeof proposal, "log", 0);
    misc_outcome('E', MISC_NOTHING, "", 0);
    if (!misc_choose_save_file(MISC_FOLDER_LOGS, proposal, "*.log"))
        return 0;

    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int poll = misc_pause_poll();
    char title[TEXT_SLOT_SIZE];
    snprintf(title, sizeof title, "%s", Translate_Text(TEXT_SAVE_TITLE));
    int entries = 0;
    int result = Misc_SaveLogTo(savfile, misc_window_hooks(title, savfile), &entries);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    // An empty log writes no file, and that is no failure.
    if (result == MISC_DEVICE_FAILED || result == MISC_FILE_FAILED)
        misc_fail(TEXT_LOG_FAILED, TEXT_FAILED);
    misc_outcome('E', result, savfile, entries);
    misc_resume_poll(poll);
    return 1;
}
