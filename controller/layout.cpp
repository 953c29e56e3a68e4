/*
 * Switches the main panel to its three-channel connected layout: it reveals the second and third
 * grid columns and their range marks, and moves the lamps, the first two columns, their heads, the
 * messages and the units to fixed left positions. Every step sets an absolute value, so applying
 * it again gives the same layout.
 */
#include "controller/layout.h"

#include "base/catalogue.h"
#include "ui/ui_services.h"

#define LAMPS_LEFT 367
#define GRID_WIDTH 78
#define TEC1_COLUMN_LEFT 59
#define TEC1_HEAD_LEFT 91
#define TEC2_COLUMN_LEFT 140
#define TEC2_HEAD_LEFT 167
#define MESSAGES_LEFT 301

// Makes all 15 items of one channel's column in PIDS visible.
static void show_column(int panel, int channel)
{
    for (int item = 0; item < 15; item++)
        SetCtrlAttribute(panel, PIDS[channel][item], ATTR_VISIBLE, 1);
}

// Gives each of a channel's 15 items the same left edge and width GRID_WIDTH, so the column lines
// up.
static void place_column(int panel, int channel, int left)
{
    for (int item = 0; item < 15; item++) {
        SetCtrlAttribute(panel, PIDS[channel][item], ATTR_LEFT, left);
        SetCtrlAttribute(panel, PIDS[channel][item], ATTR_WIDTH, GRID_WIDTH);
    }
}

void ApplyConnectedLayout(int panel, int displaySettings)
{
    static const int revealed[] = {
        MAINPANEL_TEC2RANGEMARK, MAINPANEL_TEC2MIN, MAINPANEL_TEC2MAX, MAINPANEL_TEC2MARK,
        MAINPANEL_TEC3RANGEMARK, MAINPANEL_TEC3MIN, MAINPANEL_TEC3MAX, MAINPANEL_TEC3MARK,
    };

    SetCtrlAttribute(panel, MAINPANEL_VAL5, ATTR_VISIBLE, 1);
    SetCtrlAttribute(panel, MAINPANEL_VAL5MARK, ATTR_VISIBLE, 1);
    // Any non-zero displaySettings shows both rings; zero hides them.
    SetCtrlAttribute(panel, MAINPANEL_LCD, ATTR_VISIBLE, displaySettings != 0);
    SetCtrlAttribute(panel, MAINPANEL_SCL, ATTR_VISIBLE, displaySettings != 0);
    for (int led : LEDS)
        SetCtrlAttribute(panel, led, ATTR_LEFT, LAMPS_LEFT);
    place_column(panel, 0, TEC1_COLUMN_LEFT);
    SetCtrlAttribute(panel, MAINPANEL_TEC1MARK, ATTR_LEFT, TEC1_HEAD_LEFT);
    show_column(panel, 1);
    place_column(panel, 1, TEC2_COLUMN_LEFT);
    SetCtrlAttribute(panel, MAINPANEL_TEC2MARK, ATTR_LEFT, TEC2_HEAD_LEFT);
    SetCtrlAttribute(panel, MAINPANEL_LED_LBO, ATTR_LABEL_TEXT, "TEC2/3");
    // Channel 2's column is only shown, not placed, so it keeps the position the panel already
    // gives it.
    show_column(panel, 2);
    for (int ctrl : revealed)
        SetCtrlAttribute(panel, ctrl, ATTR_VISIBLE, 1);
    for (int msg : MSGS)
        SetCtrlAttribute(panel, msg, ATTR_LEFT, MESSAGES_LEFT);
    for (int unit : UNITS)
        SetCtrlAttribute(panel, unit, ATTR_LEFT, MESSAGES_LEFT);
}
