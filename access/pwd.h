// The password dialog in its two uses: the login at a level, and the change of
// a level's password.
#pragma once

// 1 when the current level already reaches level (no dialog); otherwise runs
// the login dialog and returns 0 whatever its outcome (callers read spwd).
int HandlePWD(int level);

// Runs the password change dialog, opened at the level logged in: the new
// password twice, then the change command. Never alters the access level.
// Returns the level whose password the device changed, 0 when none.
int ChangePWD(void);
