// The window's side of the hooks through which the lower layers reach it: the
// link's traffic lamps and waits, the command set's error box and the maximum
// current shown, and the texts of the hidden text panel.
#pragma once

// Installs all of them; start-up does it before the first panel is loaded.
void Window_InstallHooks(void);
