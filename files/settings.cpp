#include "files/settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/catalogue.h"
#include "access/config.h"
#include "base/globals.h"
#include "files/misc_settings.h"
#include "files/pwdseal.h"
#include "ui/ui_services.h"

int Settings_ReadLine(FILE *f, char *buf, int size)
{
    int limit = size - 1 < SETTINGS_LINE_MAX ? size - 1 : SETTINGS_LINE_MAX;
    int n = 0, c = EOF;
    while (n < limit && (c = fgetc(f)) != EOF && c != '\n')
        buf[n++] = (char)c;
    buf[n] = '\0';
    if (n == limit)   // an overlong line: its rest is not the next line
        while ((c = fgetc(f)) != EOF && c != '\n')
            ;
    return n > 0 || c == '\n';
}

// One "%d" field: blanks skipped, optional sign, digits, within int range.
static int scan_int(const char **pp, int *out)
{
    const char *p = *pp;
    while (isspace((unsigned char)*p))
        p++;
    if (!isdigit((unsigned char)p[*p == '-' || *p == '+']))
        return 0;
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return 0;
    *out = (int)v;
    *pp = end;
    return 1;
}

// The password field: sealed, or plain hexadecimal of at most 8 characters.
static int scan_password(const char **pp, unsigned int *out)
{
    const char *p = *pp;
    while (isspace((unsigned char)*p))
        p++;
    if (PwdSeal_IsSealed(p))
        return PwdSeal_Open(p, out);
    unsigned int v;
    if (sscanf(p, "%8x", &v) != 1)
        return 0;
    *out = v;
    return 1;
}

int Settings_ScanLine1(const char *line, int *port, int *adr, int *level, unsigned int *pwd)
{
    const char *p = line;
    if (!scan_int(&p, port))
        return 0;
    if (!scan_int(&p, adr))
        return 1;
    if (!scan_int(&p, level))
        return 2;
    if (!scan_password(&p, pwd))
        return 3;
    return 4;
}

int Settings_ReadLine1(int *port, int *adr, int *level, unsigned int *pwd)
{
    FILE *f = fopen(GetINIFileName(), "r");
    if (!f)
        return -1;
    char line[SETTINGS_LINE_MAX + 1];
    int n = Settings_ReadLine(f, line, sizeof line) ? Settings_ScanLine1(line, port, adr, level, pwd) : 0;
    fclose(f);
    return n;
}

void Settings_Load(void)
{
    FILE *f = fopen(GetINIFileName(), "r");
    if (!f)
        return;
    char line[SETTINGS_LINE_MAX + 1];
    if (Settings_ReadLine(f, line, sizeof line)) {
        pwdr = Settings_ScanLine1(line, &port, &adr, &spwd, &pwd) == 4;
        if (Settings_ReadLine(f, line, sizeof line)) {
            const char *p = line;
            scan_int(&p, &lang);
            // An optional third line: 0 turns the wait for a lost device off.
            int wait = 1;
            if (Settings_ReadLine(f, line, sizeof line)) {
                p = line;
                scan_int(&p, &wait);
            }
            waitfordevice = wait != 0;
        }
    }
    fclose(f);
}

int Settings_Save(void)
{
    // An empty port list gives no value: 0 is stored, which start-up reads as none.
    int comport = 0;
    GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &comport);

    char text[256], sealed[PWDSEAL_LENGTH + 1];
    int n;
    if (pwdr && PwdSeal_Seal(pwd, sealed, sizeof sealed)) {
        int level = pwd == MasterAccessCode() ? 4 : spwd;
        n = snprintf(text, sizeof text, "%d %d %d %s\n%d", comport, adr, level, sealed, lang);
    } else {
        // Without a key the password is not written at all, never in clear.
        n = snprintf(text, sizeof text, "%d %d\n%d", comport, adr, lang);
    }
    // The wait for a lost device is on unless the third line says 0; a file
    // with the default keeps its two lines.
    if (n >= 0 && n < (int)sizeof text && !waitfordevice)
        n += snprintf(text + n, sizeof text - (size_t)n, "\n0");
    if (n < 0 || n >= (int)sizeof text)
        return 0;
    return Misc_WritePrivateFile(GetINIFileName(), text, (size_t)n);
}
