// User-interface services of the tool: panels by handle, controls by number,
// typed values, callbacks with an integer datum, timers, popups, file dialogs,
// strip charts, localisation. Implemented over Qt Widgets; the
// application modules see only this plain C++ interface.
#pragma once

#include <cstddef>

// ---- events --------------------------------------------------------------
enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_GOT_FOCUS = 3,
    EVENT_LOST_FOCUS = 4,
    EVENT_CLOSE = 5,
    EVENT_TIMER_TICK = 6,
    EVENT_LIST_OPENING = 7,   // a ring's list is about to open: its callback may fill it anew
    EVENT_VAL_REFUSED = 8,    // a numeric control gave back what it showed after an entry
                              // it does not take (eventData1: VAL_REFUSED_...); no commit
                              // follows, and the lost focus (if any) comes after this
    EVENT_STATUS_CLICK = 9,   // panel event: a click on a status-line field (eventData1)
};

// eventData1 of an EVENT_VAL_REFUSED: why the entry was not taken.
enum {
    VAL_REFUSED_OUTSIDE = 0,     // outside the range of a control that refuses such values
    VAL_REFUSED_NO_NUMBER = 1,   // the typed text is no number (an emptied field)
    VAL_REFUSED_DIGITS = 2,      // more decimals than the control shows (eventData2: how many it shows)
};

// eventData1 of an EVENT_COMMIT from a numeric control: the typed number lay
// outside the control's range and was limited to it.
enum { VAL_COMMIT_LIMITED = 1 };

// Control callback: panel, control, event, datum, two event data; returns 0.
typedef int (*CtrlCallbackPtr)(int panel, int control, int event, int callbackData,
                               int eventData1, int eventData2);
// Panel callback: panel, event, datum, two event data; returns 0.
typedef int (*PanelCallbackPtr)(int panel, int event, int callbackData, int eventData1,
                                int eventData2);

// ---- control kinds and value types (as the resource file names them) -----
enum {
    CTRL_NUMERIC = 1,      // "numeric"
    CTRL_STRING = 2,       // "string"
    CTRL_TEXT_MSG = 3,     // "textmsg"     static text
    CTRL_TEXT_BOX = 4,     // "textbox"     multi-line list of text lines
    CTRL_COMMAND_BUTTON = 5, // "command"
    CTRL_TOGGLE_BUTTON = 6,  // "toggle"
    CTRL_LED = 7,          // "led"
    CTRL_RING = 8,         // "ring"
    CTRL_STRIP_CHART = 9,  // "stripchart"
    CTRL_TIMER = 10,       // "timer"
    CTRL_DECORATION = 11,  // "decoration"  static frame or box
};

enum {
    VAL_NO_TYPE = 0,       // "none"
    VAL_INTEGER = 1,       // "int"     32-bit signed
    VAL_UNSIGNED_INTEGER = 2, // "uint" 32-bit unsigned
    VAL_DOUBLE = 3,        // "double"
    VAL_STRING = 4,        // "string"
};

// ---- attributes ------------------------------------------------------------
enum {
    // controls
    ATTR_DIMMED = 1,            // int 0/1
    ATTR_VISIBLE = 2,           // int 0/1 (also panels)
    ATTR_LEFT = 3,              // int pixels (also panels)
    ATTR_TOP = 4,               // int pixels (also panels)
    ATTR_WIDTH = 5,             // int pixels (also panels)
    ATTR_HEIGHT = 6,            // int pixels (also panels)
    ATTR_CTRL_MODE = 7,         // VAL_NORMAL, VAL_INDICATOR, VAL_HOT
    ATTR_LABEL_TEXT = 8,        // text
    ATTR_TEXT_BGCOLOR = 9,      // int 0xRRGGBB
    ATTR_MIN_VALUE = 10,        // double (numeric controls)
    ATTR_MAX_VALUE = 11,        // double (numeric controls)
    ATTR_CMD_BUTTON_COLOR = 12, // int 0xRRGGBB
    ATTR_NUM_TRACES = 13,       // int (strip charts)
    ATTR_ENABLED = 14,          // int 0/1 (timers)
    ATTR_INTERVAL = 15,         // double seconds (timers)
    ATTR_CALLBACK_DATA = 16,    // int
    ATTR_CTRL_KIND = 17,        // int CTRL_... (read only)
    ATTR_DATA_TYPE = 18,        // int VAL_... (read only)
    ATTR_CONSTANT_NAME = 19,    // text (read only)
    ATTR_TOOLTIP_TEXT = 20,     // text
    ATTR_TEXT_COLOR = 21,       // int 0xRRGGBB
    ATTR_BYTE_TEXT = 22,        // int 0/1: the text value is 8-bit bytes, one character
                                // each (Latin-1), not UTF-8; for texts a device sends
    ATTR_YAXIS_AUTOSCALE = 23,  // int 0/1 (strip charts): the y axis follows the values
                                // in view, or keeps the resource file's fixed range
    ATTR_VALUE_UNKNOWN = 24,    // int 0/1 (numeric): shows "?" and a marked frame in place
                                // of the value; the next value set or typed ends it
    ATTR_OUT_OF_RANGE = 25,     // int 0/1 (numeric, read only): the value lies outside the
                                // range and the frame is marked
    ATTR_VALUE_TEXT = 26,       // text (numeric, read only): the value as shown, with its unit
    ATTR_UNIT = 27,             // text (numeric): the unit of the value
    ATTR_COLUMN_HEADINGS = 28,  // text (text box with columns): the headings, ";" between them
    ATTR_RANGE_TEXT = 29,       // text (numeric, read only): the range as shown, with its unit
    ATTR_PRECISION = 31,        // int (numeric, read only): digits shown after the point
    ATTR_UNSTORABLE_TEXT = 30,  // text (8-bit text controls, read only): each character of the
                                // value that 8-bit text cannot hold, once; empty when all fit
    // panels
    ATTR_TITLE = 100,           // text
    ATTR_ACTIVATE_WHEN_CLICKED_ON = 101,
};

enum { VAL_NORMAL = 0, VAL_INDICATOR = 1, VAL_HOT = 2 };

enum {
    VAL_WHITE = 0xFFFFFF,
    VAL_BLACK = 0x000000,
    VAL_LT_GRAY = 0xCCCCCC,
    VAL_DK_GREEN = 0x008000,
    VAL_DK_RED = 0x800000,
};

// ---- results -----------------------------------------------------------------
enum {
    UIE_NO_ERROR = 0,
    UIE_INVALID_PANEL = -1,
    UIE_INVALID_CONTROL = -2,
    UIE_TYPE_MISMATCH = -3,
    UIE_RESOURCE_FILE = -4,     // missing or malformed resource file
    UIE_NO_SUCH_PANEL = -5,     // resource number not in the file
    UIE_INVALID_ATTRIBUTE = -6,
    UIE_INDEX_OUT_OF_RANGE = -7,
    UIE_NOT_INITIALISED = -8,
    UIE_FILE_WRITE = -9,        // a file could not be written
    UIE_FILE_READ = -10,        // a file could not be found or read
};

// ---- cursors, file dialogs, popups -------------------------------------------
enum { VAL_DEFAULT_CURSOR = 0, VAL_HOUR_GLASS_CURSOR = 1 };
enum { VAL_OK_BUTTON = 0, VAL_LOAD_BUTTON = 1, VAL_SAVE_BUTTON = 2, VAL_SELECT_BUTTON = 3 };
enum {
    VAL_NO_FILE_SELECTED = 0,
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2,
};
enum { VAL_GENERIC_POPUP_BTN1 = 1, VAL_GENERIC_POPUP_BTN2 = 2 };

// ---- start and loop ------------------------------------------------------------
// Starts the platform with the program's arguments. Returns 0 on success,
// a negative code on failure. Calling it again is harmless. The C library's
// character handling follows the user's environment, but its numbers stay in
// the "C" form (decimal point), so that printf and scanf of texts for the
// device and for files never depend on the user's locale.
int InitUserInterface(int argc, char **argv);
// Dispatches events to callbacks until QuitUserInterface is called (returns
// its code) or the process exits.
int RunUserInterface(void);
void QuitUserInterface(int code);
// Dispatches pending events once (without waiting); used by tests and loops.
void ProcessSystemEvents(void);
// Draws what has changed in every shown window at once (a traffic lamp, a
// value), without dispatching any event: input that arrives meanwhile stays
// queued, in order, and is taken when the program next waits for the user.
void ProcessDrawEvents(void);
// Waits the given number of seconds. Changes keep being drawn; input is taken
// afterwards, as in ProcessDrawEvents.
void Delay(double seconds);

// Registry of callback names used in the resource file. Register before LoadPanel.
void RegisterCtrlCallback(const char *name, CtrlCallbackPtr fn);
void RegisterPanelCallback(const char *name, PanelCallbackPtr fn);

// ---- panels -------------------------------------------------------------------
// The program's own files (resource file, language files) named without a
// folder are taken from the first of these folders that holds them, their names
// matched without regard to letter case: the folder in the environment variable
// ZK40_RESOURCE_DIR when set and not empty, the program's own folder (the build
// folder), and ../share/zk40-service beside the program's folder (the installed
// layout). Never the working directory. An absolute path is taken as it is.
// FindResourceFile writes the full path of fileName; 0, or UIE_RESOURCE_FILE
// when no folder holds it. GetResourceSearchPath writes the folders, in order,
// separated by ", " (for messages).
int FindResourceFile(const char *fileName, char *path, int size);
int GetResourceSearchPath(char *buf, int size);

// Loads panel resourceId from the resource file (found as above). parent 0 =
// top-level window, else a child window of that panel. Returns a handle above
// 0, or a negative UIE_ code.
int LoadPanel(int parent, const char *fileName, int resourceId);
int DisplayPanel(int panel);
// Shows a window panel beside the window of panel other, the first time where
// the screen has room for it (to its right, else to its left).
int DisplayPanelBeside(int panel, int other);
int HidePanel(int panel);
int DiscardPanel(int panel);
int SetActivePanel(int panel);
int GetActivePanel(void);
// While a popup is installed only its controls take user input.
int InstallPopup(int panel);
int RemovePopup(int panel); // 0 removes the topmost popup
int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, const char *value);
int GetPanelAttribute(int panel, int attribute, int *value);
int GetPanelAttribute(int panel, int attribute, char *value, int size);
int InstallPanelCallback(int panel, PanelCallbackPtr fn, int callbackData);

// ---- controls ---------------------------------------------------------------------
int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr fn, int callbackData);
// Runs the control's callback at once with the given event. Returns the callback's
// result, or a negative code when the control or its callback is missing.
int CallCtrlCallback(int panel, int control, int event, int eventData1, int eventData2);

// Values, in the control's type; numbers convert between integer and double.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, unsigned int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char *value);
// Appends a text to a string field's history, which Up and Down in the field
// step through (the latest first); an empty text or a repeat of the latest is
// not appended.
int AppendCtrlHistory(int panel, int control, const char *text);
int GetCtrlVal(int panel, int control, int *value);
int GetCtrlVal(int panel, int control, unsigned int *value);
int GetCtrlVal(int panel, int control, double *value);
// Text value into buf of size bytes (always terminated, cut when longer).
int GetCtrlVal(int panel, int control, char *buf, int size);

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int SetCtrlAttribute(int panel, int control, int attribute, const char *value);
int GetCtrlAttribute(int panel, int control, int attribute, int *value);
int GetCtrlAttribute(int panel, int control, int attribute, double *value);
int GetCtrlAttribute(int panel, int control, int attribute, char *buf, int size);
int SetCtrlToolTipAttribute(int panel, int control, const char *text);
int SetActiveCtrl(int panel, int control);
// Moves the focus off control onto nothing that acts on a key: typed keys,
// Enter and Space go nowhere, while Tab and Shift+Tab go on to the control
// after or before it in the tab order. The control gets a new got-focus when
// the user comes back to it.
int ParkFocus(int panel, int control);
int GetActiveCtrl(int panel);

// Lists (rings): items of label and integer value. index -1 appends.
int InsertListItem(int panel, int control, int index, const char *label, int value);
int ClearListCtrl(int panel, int control);
int GetNumListItems(int panel, int control, int *count);
int SetCtrlIndex(int panel, int control, int index);
int GetCtrlIndex(int panel, int control, int *index);
int GetLabelFromIndex(int panel, int control, int index, char *buf, int size);
int GetValueFromIndex(int panel, int control, int index, int *value);

// Text boxes: index -1 appends a line.
int InsertTextBoxLine(int panel, int control, int index, const char *text);
int ResetTextBox(int panel, int control, const char *text);
int GetNumTextBoxLines(int panel, int control, int *count);
int GetTextBoxLine(int panel, int control, int index, char *buf, int size);

// Strip charts: one point on each trace from count doubles.
int PlotStripChart(int panel, int control, const double *values, int count);
int ClearStripChart(int panel, int control);
// The history stays, and the next point begins after a gap in every trace
// (a session that goes on after the device was away).
int BreakStripChart(int panel, int control);
// 1 in *gapBefore when a gap lies between point index - 1 and point index.
int GetStripChartGap(int panel, int control, int index, int *gapBefore);
// Points a strip chart holds, oldest first (index 0): the seconds since it was
// cleared, the local time in milliseconds since 1970, and up to count values
// (one per trace).
int GetStripChartPointCount(int panel, int control, int *points);
int GetStripChartPoint(int panel, int control, int index, double *elapsed, double *epochMs,
                       double *values, int count);
// Writes the chart as it is drawn on screen into a file, whole or not at
// all (UIE_FILE_WRITE). PNG and PDF everywhere; SVG where Qt SVG is built in
// (ImageFormatAvailable tells). A stamp (may be null) is written in its top right corner.
enum { VAL_PNG_FORMAT = 0, VAL_SVG_FORMAT = 1, VAL_PDF_FORMAT = 2 };
int ImageFormatAvailable(int format);
int SaveStripChartImage(int panel, int control, const char *path, int format, const char *stamp = nullptr);

// ---- documents (PDF, A4) -------------------------------------------------------------
// Pieces laid out from top to bottom in the order they are added, texts in
// UTF-8, a new page wherever the next piece does not fit; a table repeats its
// headings on a new page. DocWrite writes the file whole or not at all
// (UIE_FILE_WRITE) and forgets the document either way.
int DocNew(const char *title);   // a handle above 0
int DocTitle(int doc, const char *text);
int DocHeading(int doc, const char *text);
int DocLine(int doc, const char *text);
int DocTable(int doc, int columns, const char *const *headers, int rows, const char *const *cells);
int DocChart(int doc, int panel, int control);   // the strip chart as drawn on screen
int DocWrite(int doc, const char *path);

// ---- dialog loop and popups ------------------------------------------------------
// Waits (wait != 0) for the next commit of a control that has no callback of its
// own, while every other panel keeps working. Returns EVENT_COMMIT and sets
// *panel and *control, or EVENT_NONE when wait == 0 and nothing is pending.
int GetUserEvent(int wait, int *panel, int *control);

// Tells the program when the user interface is held by a dialog: a message
// box, a file dialog, a progress window or a popup panel opens
// (UI_MODAL_OPEN) or closes (UI_MODAL_CLOSE), and a dialog loop begins
// (UI_WAIT_BEGIN) or ends (UI_WAIT_END) waiting for the user in GetUserEvent.
enum { UI_MODAL_CLOSE, UI_MODAL_OPEN, UI_WAIT_BEGIN, UI_WAIT_END };
typedef void (*ModalHook)(int state);
void SetModalHook(ModalHook hook);

int MessagePopup(const char *title, const char *message);
// A message that something failed, with the error icon.
int ErrorPopup(const char *title, const char *message);
// Two buttons; Enter chooses the first, Escape the second. Returns 1 or 2.
int GenericMessagePopup(const char *title, const char *message, const char *button1,
                        const char *button2);
// A question whose yes cannot be undone: Enter and Escape both choose no, so
// only a deliberate click (or Tab to it, then Space) says yes. Returns 1 for
// yes, 2 for no.
int DestructivePopup(const char *title, const char *message, const char *yesButton,
                     const char *noButton);
// pathOut has room for 260 characters. Returns VAL_NO_FILE_SELECTED,
// VAL_EXISTING_FILE_SELECTED or VAL_NEW_FILE_SELECTED. filter is a pattern
// ("*.dat") or a label with the pattern in brackets ("All sets (*.dat)"); a
// defaultName with wildcards is offered as a first, narrower filter.
int FileSelectPopup(const char *directory, const char *defaultName, const char *filter,
                    const char *title, int buttonLabel, int restrictDirectory,
                    int restrictExtension, int allowCancel, int allowMakeDirectory,
                    char *pathOut);

// One cell of a table popup: a text (UTF-8), or when text is null a number
// shown in the interface language's style with decimals places (< 0: as many as it needs).
// mark tints the cell: 1 a value to look at, 2 a value that will be refused.
struct TableCell {
    const char *text = nullptr;
    double number = 0.0;
    int decimals = -1;
    int mark = 0;
};
// A modal table of rows x columns cells (row by row), shown sorted by the
// first column; the user may sort by any column, resize the window and copy
// the table as tab-separated text (Ctrl+C, or the copy button). The accept
// button (null: none) is the default; the close button and Escape close it.
// Returns 1 when accepted, 2 otherwise.
int TablePopup(const char *title, const char *message, int columns, const char *const *headers, int rows,
               const TableCell *cells, const char *acceptLabel, const char *closeLabel, const char *copyLabel);

int SetMouseCursor(int cursor);

// A small modal window that shows the progress of a long operation and offers
// a Cancel button. Open returns a handle above 0. Update shows text and value
// of maximum, lets the window take its input, and returns 1 once the user has
// cancelled (0 otherwise). While it is open no other window takes input.
int ProgressOpen(const char *title, const char *text, int maximum, const char *cancelLabel);
int ProgressUpdate(int handle, const char *text, int value);
int ProgressClose(int handle);

// ---- marked values ---------------------------------------------------------------------
// A numeric control shows a value the program sets as it is, even outside its
// range, and marks it with a tinted frame; only what the user types is bounded
// to the range. The texts that a marked field adds to its tooltip, in the
// current language: outOfRange is followed by the range, unknown stands alone.
void SetValueMarkTexts(const char *outOfRange, const char *unknown);
// A ring set to a value that none of its items holds shows the value as its
// number; GetCtrlVal gives it back until an item is chosen. The text that its
// tooltip then adds, in the current language.
void SetRingForeignText(const char *text);

// ---- numbers as shown ------------------------------------------------------------------
// A number as the window, its dialogs, the status line and the report show
// it: the decimal separator of the interface language (a comma in German), no
// digit grouping; decimals places, or when decimals < 0 up to 16 significant
// digits with no trailing zeros. For what a person reads, never for the wire
// or the files, which keep the point.
int NumberText(double value, int decimals, char *buf, int size);
// A text formatted with a decimal point ("0.0 … 40.0 mA", "late by 0.81 s")
// with the separator of the interface language instead: only a point between
// two digits changes.
int LocalizeNumberText(const char *pointText, char *buf, int size);

// ---- status line ------------------------------------------------------------------------
// A status line along the bottom of a top-level panel's window, below the
// panel's own area (which keeps its size and layout): fields from left to right,
// the last of them stretching. The first call adds the line. colour is 0xRRGGBB
// for the text, or -1 for the usual one.
int SetStatusLineField(int panel, int field, const char *text, int colour);
int GetStatusLineField(int panel, int field, char *buf, int size);
// Makes a field a place to click: a pointing hand over it, and the hint below
// its text in its tooltip. A click on any field sends the panel's callback
// EVENT_STATUS_CLICK with the field's number as eventData1.
int SetStatusLineFieldHint(int panel, int field, const char *hint);

// ---- text window ----------------------------------------------------------------------
// A small window of text that the user can select and copy, beside the other
// windows (not modal): a read-only text and the copy (all of it) and close
// buttons. Open shows a new one and returns its handle (above 0); the close
// button and the close box hide it. Setting the same text again changes
// nothing; a new text keeps the user's selection and scroll position.
int TextWindowOpen(const char *title, const char *copyLabel, const char *closeLabel);
int TextWindowSetText(int handle, const char *text);
int TextWindowGetText(int handle, char *buf, int size);
int TextWindowShow(int handle);    // shows it again, in front
int TextWindowShown(int handle);   // 1 while it is shown

// ---- localisation -------------------------------------------------------------------
// Replaces the texts of the panel and its child panels by those of a language
// file; a name without a folder is found like the resource file. Returns 0 on
// success, negative when the file is missing or refused.
int LocalizePanel(int panel, const char *languageFile);
// 0 when the language file (found as above) can be read and is a language file,
// else negative; changes nothing.
int CheckLanguageFile(const char *languageFile);
// The platform's own texts (file dialogs, standard buttons) in the language
// with this code ("de"): Qt's translations "qtbase_<code>.qm", from the folder
// "translations" beside the program, else from where Qt keeps them. "en" or
// an empty code goes back to the platform's English. 0 when loaded (or
// English), negative when no translation for the code was found (English then).
int LoadPlatformTranslation(const char *code);

// ---- utility -------------------------------------------------------------------------
// The program's own directory, into buf of size bytes.
int GetProjectDir(char *buf, int size);
// 1 when another instance of this program runs (it is then brought to the front);
// 0 when this is the only one (and it now answers later starts).
int CheckForDuplicateAppInstance(void);
void GetSystemDate(int *month, int *day, int *year);
