// The catalogue of panels and controls: every panel by resource number and every
// control the code touches by number, with its kind and value type. The resource
// file "ZK40 Service.uir" must carry each of them under the same number, kind and
// value type (checked by the test suite).
#pragma once

#include "ui/userint.h"

#define ABOUTPANEL                   1
#define GRAPHPANEL                   2
#define LOGPANEL                     3
#define TRANSPANEL                   4
#define MAINPANEL                    5
#define PWDPANEL                     6

// ABOUTPANEL
#define ABOUTPANEL_CLOSE                2  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define ABOUTPANEL_TIMER                6  // CTRL_TIMER, VAL_NO_TYPE
#define ABOUTPANEL_VERSION              9  // CTRL_STRING, VAL_STRING

// GRAPHPANEL
#define GRAPHPANEL_TEC23MARK1           2  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define GRAPHPANEL_TEC23MARK2           5  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define GRAPHPANEL_TEC23MARK3           6  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define GRAPHPANEL_TEC23MARK4           7  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define GRAPHPANEL_CHART                9  // CTRL_STRIP_CHART, VAL_DOUBLE

// LOGPANEL
#define LOGPANEL_TEXT                   2  // CTRL_TEXT_BOX, VAL_STRING
#define LOGPANEL_DELETE                 3  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define LOGPANEL_SAVE                   4  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define LOGPANEL_CLOSE                  5  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define LOGPANEL_INFO                   6  // CTRL_STRING, VAL_STRING

// TRANSPANEL
#define TRANSPANEL_TEXT_2               2  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_3               3  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_4               4  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_5               5  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_6               6  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_7               7  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_8               8  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_9               9  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_10             10  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_11             11  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_12             12  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_13             13  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_14             14  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_15             15  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_16             16  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_17             17  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_18             18  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_19             19  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_20             20  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_21             21  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_22             22  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_23             23  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_24             24  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_25             25  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_26             26  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_27             27  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_28             28  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_29             29  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_30             30  // CTRL_STRING, VAL_STRING
#define TRANSPANEL_TEXT_31             31  // CTRL_STRING, VAL_STRING

// MAINPANEL
#define MAINPANEL_COMPORT               2  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_ADDRESS               3  // CTRL_NUMERIC, VAL_INTEGER
#define MAINPANEL_CONNECT               4  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_SERIAL                5  // CTRL_STRING, VAL_STRING
#define MAINPANEL_DESC                  6  // CTRL_STRING, VAL_STRING
#define MAINPANEL_TEC1_ITEM0            7  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM1            8  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM2            9  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM3           10  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM4           11  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM5           12  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM6           13  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM7           14  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM8           15  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM9           16  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM10          17  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM11          18  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM12          19  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM13          20  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1_ITEM14          21  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM0           22  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM1           23  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM2           24  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM3           25  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM4           26  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM5           27  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM6           28  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM7           29  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM8           30  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM9           31  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM10          32  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM11          33  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM12          34  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM13          35  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3_ITEM14          36  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM0           37  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM1           38  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM2           39  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM3           40  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM4           41  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM5           42  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM6           43  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM7           44  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM8           45  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM9           46  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM10          47  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM11          48  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM12          49  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM13          50  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2_ITEM14          51  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_DEVICEID             52  // CTRL_STRING, VAL_STRING
#define MAINPANEL_VERSION              53  // CTRL_STRING, VAL_STRING
#define MAINPANEL_NEWADDRESS           54  // CTRL_NUMERIC, VAL_INTEGER
#define MAINPANEL_LOG                  55  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_SETADDRESS           56  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_TXLED                57  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_RXLED                58  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_CHANGEPWD            60  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_LOGIN                61  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_NEWSERIAL            62  // CTRL_STRING, VAL_STRING
#define MAINPANEL_SETSERIAL            63  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_TERMREPLY            64  // CTRL_STRING, VAL_STRING
#define MAINPANEL_TERMSEND             65  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_LOADFILE             66  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_SAVEFILE             67  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_SETDESC              68  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_QUIT                 69  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_ABOUT                70  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define MAINPANEL_TEC3MARK             83  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_VAL5                 92  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_VAL0                 93  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_VAL3                 94  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TIMER                95  // CTRL_TIMER, VAL_NO_TYPE
#define MAINPANEL_PERF                 96  // CTRL_NUMERIC, VAL_INTEGER
#define MAINPANEL_TEC3RANGEMARK        97  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_TEC2RANGEMARK        98  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_TEC2MARK             99  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_TEC1MARK            103  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_104        104  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_105        105  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_106        106  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_107        107  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_108        108  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_109        109  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_110        110  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_111        111  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_112        112  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_TEC1MIN             114  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3MIN             115  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC3MAX             116  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC1MAX             117  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2MIN             118  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TEC2MAX             119  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_IBIASSET            120  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_IBIAS               121  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_IMAX                122  // CTRL_NUMERIC, VAL_DOUBLE
#define MAINPANEL_TERMCMD             123  // CTRL_STRING, VAL_STRING
#define MAINPANEL_LED_ERR2            124  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_LED_ERR1            125  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_LED_ONOFF           126  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_LED_LAS             127  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_LED_LBO             128  // CTRL_LED, VAL_INTEGER
#define MAINPANEL_STATUS              129  // CTRL_NUMERIC, VAL_INTEGER
#define MAINPANEL_VAL5MARK            130  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ERROR               131  // CTRL_NUMERIC, VAL_INTEGER
#define MAINPANEL_ITEMTEXT_134        134  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_ITEMTEXT_135        135  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_NOMASTER            138  // CTRL_TEXT_MSG, VAL_NO_TYPE
#define MAINPANEL_CHART               142  // CTRL_STRIP_CHART, VAL_DOUBLE
#define MAINPANEL_SHOWGRAPH           143  // CTRL_TOGGLE_BUTTON, VAL_INTEGER
#define MAINPANEL_SCL                 144  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_LCD                 145  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_LANGUAGE            146  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_SENSOR3             147  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_SENSOR2             148  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_SENSOR1             149  // CTRL_RING, VAL_INTEGER
#define MAINPANEL_NOANSWER            150  // CTRL_TEXT_MSG, VAL_NO_TYPE

// PWDPANEL
#define PWDPANEL_LEVEL                  2  // CTRL_RING, VAL_INTEGER
#define PWDPANEL_PASSWORD               3  // CTRL_NUMERIC, VAL_UNSIGNED_INTEGER
#define PWDPANEL_OK                     4  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE
#define PWDPANEL_CANCEL                 5  // CTRL_COMMAND_BUTTON, VAL_NO_TYPE

struct CatalogueEntry {
    int panel;          // resource number
    int control;        // control number
    const char *name;   // constant name, as in the resource file
    int kind;           // CTRL_...
    int valueType;      // VAL_...
};

extern const CatalogueEntry CATALOGUE[];
extern const int CATALOGUE_SIZE;

struct CataloguePanel {
    int resourceId;
    const char *name;
};
extern const CataloguePanel CATALOGUE_PANELS[6];

// Control tables of the main panel (order significant).
extern const int PIDS[3][15];    // grid: [channel][item]
extern const int TMPS[6];        // limits: [2 * channel + 0 lower / 1 upper]
extern const int SNSS[3];        // sensor rings by channel
extern const int LEDS[5];        // status lamps for bits 0 to 4
extern const int MSGS[11];       // static elements moved by the connected layout
extern const char PIDVAL[8][5];  // names of grid items 0 to 7
