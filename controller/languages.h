// The language list and the change of language. Language files "<name>.lwl"
// lie beside the resource file (found as ui/ui_services.h describes, never in the
// working directory); MAINPANEL_LANGUAGE holds one item per file that can be
// read (label = file name up to its first dot, value = index).
#pragma once

// Start-up: fills the list, selects item lang and localises the three
// permanent panels with its file.
void Lang_FillList(void);

// Commit on MAINPANEL_LANGUAGE: takes the chosen language and localises the
// three permanent panels anew; a file that cannot be read any more is reported.
void Lang_Change(void);

// Appends " 1.13" to the main panel's title.
void Lang_AppendVersion(void);

// Cuts the title before the blank in front of the first "1.13" and appends
// " 1.13" again, so the version stands there exactly once.
void Lang_RestoreVersion(void);
