// Test facility of the user-interface layer. Popups and file dialogs take scripted
// replies: the real dialog is built and shown, and the scripted answer closes it,
// so the calling code runs its real path. Nothing here is used by the program.
#pragma once

#include <functional>

class QString;
class QWidget;

// Next MessagePopup / GenericMessagePopup is answered with reply (1 = first
// button, 2 = second; MessagePopup ignores the value). Replies are consumed in order.
void ui_test_queue_popup_reply(int reply);
// Next FileSelectPopup returns result (VAL_...) with path (may be null for none).
void ui_test_queue_file_reply(int result, const char *path);
// Scripted replies still waiting, popups shown so far (title and message of the last).
int ui_test_pending_replies(void);
int ui_test_popup_count(void);
const char *ui_test_popup_title(int index);   // 0 = first shown
const char *ui_test_popup_message(int index);
// Title, directory, default name and filter of the last file dialog shown.
const char *ui_test_last_file_title(void);
const char *ui_test_last_file_default(void);
const char *ui_test_last_file_filter(void);
// The name filters the last file dialog offered, one a line, as it lists them.
const char *ui_test_last_file_filters(void);
int ui_test_file_dialog_count(void);
// 1 when popup index carried the error icon, 0 when not, -1 when there is none.
int ui_test_popup_is_error(int index);
// The start folder of the last file dialog, and the windows that the last
// file dialog and the last message popup were given as their parent.
const char *ui_test_last_file_directory(void);
QWidget *ui_test_last_file_parent(void);
QWidget *ui_test_last_popup_parent(void);
// The next progress window is cancelled (as by its Cancel button) at its
// update number n (1 = first); -1 forgets it. Updates seen by the last window,
// and the text of its last update.
void ui_test_cancel_progress_at(int n);
int ui_test_progress_updates(void);
const char *ui_test_progress_text(void);

// The next TablePopup is answered with reply (1 = accept, 2 = close), after
// before (may be empty) has run while it is shown. The number of tables shown,
// and the last one's title, message and its rows as its copy button gives
// them (tab-separated, header first, as first shown).
void ui_test_queue_table_reply(int reply, std::function<void()> before = {});
int ui_test_table_count(void);
const char *ui_test_table_title(void);
const char *ui_test_table_message(void);
const char *ui_test_table_text(void);
void ui_test_reset_tables(void);

// Forgets the replies still queued, keeps the record of shown popups.
void ui_test_forget_replies(void);
// Forgets queued replies and the record of shown popups.
void ui_test_reset(void);

// The widget behind a control or panel, so tests can click and type into it
// with QTest as a user would. Null when there is none.
QWidget *ui_test_widget(int panel, int control);
// The dialog of a text window (TextWindowOpen), or null.
QWidget *ui_test_text_window(int handle);
// The widget of a status-line field, or null.
QWidget *ui_test_status_field(int panel, int field);
QWidget *ui_test_panel_widget(int panel);
// The panel itself inside its window: the controls' parent, at the panel's size.
QWidget *ui_test_panel_canvas(int panel);
// The tooltip a hover over the control shows (a marked numeric field adds
// what its mark means).
QString ui_test_tooltip(int panel, int control);
// Points held by a strip chart, and the latest point of one trace (0.0 when none).
int ui_test_chart_points(int panel, int control);
double ui_test_chart_last(int panel, int control, int trace);
// The y range a strip chart shows now (lo, hi); 0 when the control is no chart.
int ui_test_chart_range(int panel, int control, double *lo, double *hi);
// The title a strip chart draws on an axis (0 time with its unit, 1 values).
QString ui_test_chart_axis_title(int panel, int control, int axis);
// Moves the strip charts' clock on by seconds, as if that much time had passed.
void ui_test_advance_clock(double seconds);
// The text a field of a panel's status line shows now, cut to its width.
QString ui_test_status_field_shown(int panel, int field);
// Number of panels loaded and not discarded.
int ui_test_panel_count(void);
// Current mouse cursor (VAL_...).
int ui_test_cursor(void);
// Nonzero while the program waits for the user in a dialog loop (GetUserEvent)
// and is doing nothing else: not redrawing or waiting (ProcessDrawEvents,
// Delay), not inside a message box or other loop opened from there. Only then
// does a scripted user act, as a real click would only then be taken.
int ui_test_waiting_for_input(void);
// Looks up the program's own files as if the program lay in dir (null: its real folder).
void ui_test_set_program_dir(const char *dir);
// The file of the platform's translation in use (LoadPlatformTranslation),
// empty for English.
QString ui_test_platform_translation_file(void);
// The progress window open last, or null.
QWidget *ui_test_progress_widget(void);
