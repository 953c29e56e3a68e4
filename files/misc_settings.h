// Where the user settings live, and how files there are written: the settings
// file "ZK40 Service.ini" and the key file that seals the remembered password
// sit together in the folder "ZK40 Service" of the user's configuration folder.
#pragma once

#include <cstddef>

#define MISC_PATH_SIZE 260

// Path of the user settings file, composed anew into one static buffer of 260
// characters on every call (the folder is created when missing). A path that
// would not fit is not cut into another file's name: the buffer is then empty,
// and reading and writing simply fail.
char *GetINIFileName(void);

// Path of the key file beside the settings file, same rules, own static buffer.
char *Misc_KeyFileName(void);

// Path of the file of that name beside the settings file, composed into out
// (260 characters) as GetINIFileName composes the settings file's; returns out.
char *misc_settings_path(char *out, const char *file);

// ---- the folders the file dialogs start in (misc_folders.cpp) -----------------------------

enum { MISC_FOLDER_SETS, MISC_FOLDER_LOGS, MISC_FOLDER_RECORDINGS, MISC_FOLDER_CHARTS, MISC_FOLDER_KINDS };
// The file beside the settings file that remembers them.
char *Misc_FoldersFileName(void);
// The folder (UTF-8, as FileSelectPopup takes it) a file dialog for kind
// starts in: the one last used for that kind; the home folder when that no
// longer exists; the user's documents folder (else home) when none was used yet.
const char *Misc_StartFolder(int kind);
// Remembers the folder of path (as FileSelectPopup gives it) for kind.
void Misc_RememberFolder(int kind, const char *path);

// Replaces the file at path by size bytes of data, readable by its owner only:
// the data go to a temporary file in the same folder, which is renamed over the
// target only when completely written. Returns 1 on success, 0 otherwise (the
// old file, if any, is then untouched).
int Misc_WritePrivateFile(const char *path, const void *data, size_t size);
