// Minimal bodies; replaced by the full implementation.
#include "ui/userint.h"
#include "ui/testing.h"

int InitUserInterface(int /*argc*/, char **/*argv*/) { return UIE_NOT_INITIALISED; }
int RunUserInterface() { return UIE_NOT_INITIALISED; }
void QuitUserInterface(int /*code*/) {}
void ProcessSystemEvents() {}
void ProcessDrawEvents() {}
void Delay(double /*seconds*/) {}
void RegisterCtrlCallback(const char */*name*/, CtrlCallbackPtr /*fn*/) {}
void RegisterPanelCallback(const char */*name*/, PanelCallbackPtr /*fn*/) {}
int LoadPanel(int /*parent*/, const char */*fileName*/, int /*resourceId*/) { return UIE_NOT_INITIALISED; }
int DisplayPanel(int /*panel*/) { return UIE_NOT_INITIALISED; }
int HidePanel(int /*panel*/) { return UIE_NOT_INITIALISED; }
int DiscardPanel(int /*panel*/) { return UIE_NOT_INITIALISED; }
int SetActivePanel(int /*panel*/) { return UIE_NOT_INITIALISED; }
int GetActivePanel() { return UIE_NOT_INITIALISED; }
int InstallPopup(int /*panel*/) { return UIE_NOT_INITIALISED; }
int RemovePopup(int /*panel*/) { return UIE_NOT_INITIALISED; }
int SetPanelAttribute(int /*panel*/, int /*attribute*/, int /*value*/) { return UIE_NOT_INITIALISED; }
int SetPanelAttribute(int /*panel*/, int /*attribute*/, const char */*value*/) { return UIE_NOT_INITIALISED; }
int GetPanelAttribute(int /*panel*/, int /*attribute*/, int */*value*/) { return UIE_NOT_INITIALISED; }
int GetPanelAttribute(int /*panel*/, int /*attribute*/, char */*value*/, int /*size*/) { return UIE_NOT_INITIALISED; }
int InstallPanelCallback(int /*panel*/, PanelCallbackPtr /*fn*/, int /*callbackData*/) { return UIE_NOT_INITIALISED; }
int InstallCtrlCallback(int /*panel*/, int /*control*/, CtrlCallbackPtr /*fn*/, int /*callbackData*/) { return UIE_NOT_INITIALISED; }
int CallCtrlCallback(int /*panel*/, int /*control*/, int /*event*/, int /*eventData1*/, int /*eventData2*/) { return UIE_NOT_INITIALISED; }
int SetCtrlVal(int /*panel*/, int /*control*/, int /*value*/) { return UIE_NOT_INITIALISED; }
int SetCtrlVal(int /*panel*/, int /*control*/, unsigned int /*value*/) { return UIE_NOT_INITIALISED; }
int SetCtrlVal(int /*panel*/, int /*control*/, double /*value*/) { return UIE_NOT_INITIALISED; }
int SetCtrlVal(int /*panel*/, int /*control*/, const char */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlVal(int /*panel*/, int /*control*/, int */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlVal(int /*panel*/, int /*control*/, unsigned int */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlVal(int /*panel*/, int /*control*/, double */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlVal(int /*panel*/, int /*control*/, char */*buf*/, int /*size*/) { return UIE_NOT_INITIALISED; }
int SetCtrlAttribute(int /*panel*/, int /*control*/, int /*attribute*/, int /*value*/) { return UIE_NOT_INITIALISED; }
int SetCtrlAttribute(int /*panel*/, int /*control*/, int /*attribute*/, double /*value*/) { return UIE_NOT_INITIALISED; }
int SetCtrlAttribute(int /*panel*/, int /*control*/, int /*attribute*/, const char */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlAttribute(int /*panel*/, int /*control*/, int /*attribute*/, int */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlAttribute(int /*panel*/, int /*control*/, int /*attribute*/, double */*value*/) { return UIE_NOT_INITIALISED; }
int GetCtrlAttribute(int /*panel*/, int /*control*/, int /*attribute*/, char */*buf*/, int /*size*/) { return UIE_NOT_INITIALISED; }
int SetCtrlToolTipAttribute(int /*panel*/, int /*control*/, const char */*text*/) { return UIE_NOT_INITIALISED; }
int SetActiveCtrl(int /*panel*/, int /*control*/) { return UIE_NOT_INITIALISED; }
int GetActiveCtrl(int /*panel*/) { return UIE_NOT_INITIALISED; }
int InsertListItem(int /*panel*/, int /*control*/, int /*index*/, const char */*label*/, int /*value*/) { return UIE_NOT_INITIALISED; }
int ClearListCtrl(int /*panel*/, int /*control*/) { return UIE_NOT_INITIALISED; }
int GetNumListItems(int /*panel*/, int /*control*/, int */*count*/) { return UIE_NOT_INITIALISED; }
int SetCtrlIndex(int /*panel*/, int /*control*/, int /*index*/) { return UIE_NOT_INITIALISED; }
int GetCtrlIndex(int /*panel*/, int /*control*/, int */*index*/) { return UIE_NOT_INITIALISED; }
int GetLabelFromIndex(int /*panel*/, int /*control*/, int /*index*/, char */*buf*/, int /*size*/) { return UIE_NOT_INITIALISED; }
int GetValueFromIndex(int /*panel*/, int /*control*/, int /*index*/, int */*value*/) { return UIE_NOT_INITIALISED; }
int InsertTextBoxLine(int /*panel*/, int /*control*/, int /*index*/, const char */*text*/) { return UIE_NOT_INITIALISED; }
int ResetTextBox(int /*panel*/, int /*control*/, const char */*text*/) { return UIE_NOT_INITIALISED; }
int GetNumTextBoxLines(int /*panel*/, int /*control*/, int */*count*/) { return UIE_NOT_INITIALISED; }
int GetTextBoxLine(int /*panel*/, int /*control*/, int /*index*/, char */*buf*/, int /*size*/) { return UIE_NOT_INITIALISED; }
int PlotStripChart(int /*panel*/, int /*control*/, const double */*values*/, int /*count*/) { return UIE_NOT_INITIALISED; }
int ClearStripChart(int /*panel*/, int /*control*/) { return UIE_NOT_INITIALISED; }
int GetUserEvent(int /*wait*/, int */*panel*/, int */*control*/) { return UIE_NOT_INITIALISED; }
int MessagePopup(const char */*title*/, const char */*message*/) { return UIE_NOT_INITIALISED; }
int GenericMessagePopup(const char */*title*/, const char */*message*/, const char */*button1*/, const char */*button2*/) { return UIE_NOT_INITIALISED; }
int FileSelectPopup(const char */*directory*/, const char */*defaultName*/, const char */*filter*/, const char */*title*/, int /*buttonLabel*/, int /*restrictDirectory*/, int /*restrictExtension*/, int /*allowCancel*/, int /*allowMakeDirectory*/, char */*pathOut*/) { return UIE_NOT_INITIALISED; }
int SetMouseCursor(int /*cursor*/) { return UIE_NOT_INITIALISED; }
int LocalizePanel(int /*panel*/, const char */*languageFile*/) { return UIE_NOT_INITIALISED; }
int GetProjectDir(char */*buf*/, int /*size*/) { return UIE_NOT_INITIALISED; }
int CheckForDuplicateAppInstance() { return UIE_NOT_INITIALISED; }
void GetSystemDate(int */*month*/, int */*day*/, int */*year*/) {}
void ui_test_queue_popup_reply(int /*reply*/) {}
void ui_test_queue_file_reply(int /*result*/, const char */*path*/) {}
int ui_test_pending_replies() { return UIE_NOT_INITIALISED; }
int ui_test_popup_count() { return UIE_NOT_INITIALISED; }
const char * ui_test_popup_title(int /*index*/) { return nullptr; }
const char * ui_test_popup_message(int /*index*/) { return nullptr; }
const char * ui_test_last_file_title() { return nullptr; }
const char * ui_test_last_file_default() { return nullptr; }
const char * ui_test_last_file_filter() { return nullptr; }
int ui_test_file_dialog_count() { return UIE_NOT_INITIALISED; }
void ui_test_reset() {}
QWidget * ui_test_widget(int /*panel*/, int /*control*/) { return nullptr; }
QWidget * ui_test_panel_widget(int /*panel*/) { return nullptr; }
int ui_test_panel_count() { return UIE_NOT_INITIALISED; }
int ui_test_cursor() { return UIE_NOT_INITIALISED; }
