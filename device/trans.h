// The device's command set: one operation per device function. Each formats
// its command, runs one transaction through the serial link to the device at
// bus address ladr and leaves the cause of a failure in sererr and deverr.
#pragma once

#define TRANS_CMD_COUNT 28
#define TRANS_RECBUF_SIZE 1024
#define TRANS_SERIAL_SIZE 52

enum {
    CMD_IDN, CMD_VER, CMD_SNW, CMD_SNR, CMD_DSW, CMD_DSR, CMD_PWD,
    CMD_PWS, CMD_ADW, CMD_RAW, CMD_VAL, CMD_PID, CMD_LIB, CMD_POT,
    CMD_SNS, CMD_TMP, CMD_STA, CMD_ERR, CMD_BCK, CMD_SCL, CMD_SGN,
    CMD_PRF, CMD_RST, CMD_DEF, CMD_EPW, CMD_EPR, CMD_RMW, CMD_RMR,
};

extern const char CMDS[TRANS_CMD_COUNT][4];
extern unsigned char ladr;
extern int isinit;
extern char tstr[];
extern char recbuf[TRANS_RECBUF_SIZE];
extern char serial[TRANS_SERIAL_SIZE];
extern double ibias;
extern double ismax;
extern const double ihmax;   // 50.0

// Transport codes set above the link
#define TRANS_ERR_MALFORMED 100
#define TRANS_ERR_NO_ANSWER 101
#define TRANS_ERR_WRONG_DEVICE 102
#define TRANS_ERR_NO_ACK 103
#define TRANS_ERR_UNREADABLE 104
#define TRANS_ERR_PORT 105

// Connection, identification, passwords, errors
int Trans_Init(int port, unsigned char address);
void Trans_Close(void);
char *TransGetErrorText(void);
void Trans_ShowErrorText(void);
char *Trans_GetID(void);
char *Trans_GetVersion(void);
int Trans_SetPWD(int level, unsigned int password);
int Trans_ChangePWD(int level, unsigned int password);
int Trans_ChangeAdr(unsigned char selector, unsigned char address);

// The address search (trans_search.cpp). Opens the port once, waits the
// link's settling pause once, then sends the identity query to the addresses
// 0, 1, ... last in turn with a read time-out of 0.05 s, and stops at the first
// that gives an identity (any reply with a valid checksum; whether it is a
// ZK40 is the caller's check) and gives it again, asked with the normal
// time-out once the line is quiet; a slow device's answer may be read at a
// later address, and then the earlier address that answers again is the one
// found. The link's time-out is 0.25 s again afterwards.
// Before each address progress (may be null) is told the address and the
// seconds the search may still take; it returns 1 to cancel. *found is the
// address, or -1. On TRANS_SEARCH_FOUND the port stays open at that address.
enum {
    TRANS_SEARCH_FOUND,
    TRANS_SEARCH_NONE,          // no address answered
    TRANS_SEARCH_CANCELLED,
    TRANS_SEARCH_PORT_FAILED,   // the port did not open (sererr 105)
    TRANS_SEARCH_PORT_LOST,     // the port failed under the search (serial_lost)
};
#define TRANS_SEARCH_LAST 255
typedef int (*TransSearchProgress)(int address, double secondsLeft);
int Trans_SearchAddress(int port, int last, TransSearchProgress progress, int *found);
// What an unanswered address costs on the line: three frames and three time-outs.
double Trans_SearchAddressSeconds(int address);
// The time left, in seconds, for the addresses from a to last of a search
// that began at first elapsed seconds ago: what the addresses so far took on
// average, or what the line needs before the first has been tried.
double Trans_SearchSecondsLeft(int a, int first, int last, double elapsed);

// Text typed by a user (trans_text.cpp)
// Drops control characters (CR, LF, TAB, ...), which no command frame may carry.
void Text_KeepPrintable(char *text);
// Sends any text as one command frame to address, as the terminal does, and
// reads the reply whatever the acknowledgement once it begins to arrive
// (about one second at most). The raw reply, valid until the next
// transaction; *acknowledged (may be null) tells whether the device took it.
char *Trans_SendText(unsigned char address, const char *text, int *acknowledged);

// What the command set shows of an error. Trans_ShowErrorText hands the
// pending error's title and text to the hook (the window's message box; a
// program without a window prints it). Null: nothing is shown.
typedef void (*TransErrorHook)(const char *title, const char *message);
void Trans_SetErrorHook(TransErrorHook hook);

// Where the window shows the maximum current: Trans_SetIBias takes its bound
// from there. The hook stores the shown value and returns 1, or returns 0
// when there is none; without a hook the bound is ismax.
typedef int (*TransShownMaxHook)(double *value);
void Trans_SetShownMaxHook(TransShownMaxHook hook);

// Parameters
char *Trans_GetSerial(void);
int Trans_SetSerial(const char *text);
char *Trans_GetDesc(void);
int Trans_SetDesc(const char *text);
int Trans_GetPerf(void);
double Trans_GetIBias(char which);
// Sends nothing and returns 0 for a value below 0 or above the maximum current.
int Trans_SetIBias(char which, double value);
unsigned char Trans_GetPoti(char poti);
int Trans_SetPoti(char poti, unsigned char setting);
double Trans_GetIMax(void);
int Trans_SetIMax(double value);
// The potentiometer-1 setting that Trans_SetIMax sends for a maximum current.
unsigned char Trans_IMaxSetting(double value);
int Trans_GetSens(char channel);
int Trans_SetSens(char channel, unsigned char type);
double Trans_GetGTemp(int channel, int limit);
int Trans_SetGTemp(int channel, int limit, double value);
unsigned char Trans_GetLCD(void);
int Trans_SetLCD(unsigned char setting);
unsigned char Trans_GetSCL(void);
int Trans_SetSCL(unsigned char setting);
unsigned char Trans_GetSGN(int index);
int Trans_SetSGN(int index, unsigned char value);
unsigned char Trans_GetEEP(int address);
int Trans_SetEEP(int address, unsigned char value);
unsigned char Trans_GetRAM(int address);
int Trans_SetRAM(int address, unsigned char value);
