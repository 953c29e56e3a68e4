/*
 * Defines the shared globals declared in globals.h: panel handles start at -1 until loaded, the
 * language starts as "Deutsch", and waiting for a lost device is on.
 */
#include "base/globals.h"

int port = 0;
int adr = 0;
int spwd = 0;
unsigned int pwd = 0;
int pwdr = 0;
int lang = 0;
int waitfordevice = 1;

int MainPanel = -1;
int GraphPanel = -1;
int TransPanel = -1;
int aph = -1;

int connected = 0;
int portopen = 0;
int haslcd = 0;
int notfirst = 0;
int MeasureInProgress = 0;
int FocusOn = -1;
int lcd = 0;
int scl = 0;
double DVAL[3][15];

char language[64] = "Deutsch";
char lwlfile[260] = "";
