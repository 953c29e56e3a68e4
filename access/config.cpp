/*
 * Works out the master access code from three sources in rising precedence: the built-in default,
 * a "MasterAccessCode = <hex>" line of the configuration file in the project directory, then the
 * environment variable. A later source replaces an earlier one only when its value parses.
 * Config_ParseHex reads both the file value and the environment text.
 */
#include "access/config.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/ui_services.h"

int Config_ParseHex(const char *text, unsigned int *value)
{
    const char *p = text;
    while (isspace((unsigned char)*p))
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    unsigned int v = 0;
    int digits = 0;
    // The check comes before a digit is added, so a ninth digit fails the parse instead of
    // shifting the first one out: "123456789" returns 0 and *value is left untouched.
    for (; isxdigit((unsigned char)*p); p++, digits++) {
        if (digits == 8)
            return 0;
        int d = isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10);
        v = v << 4 | (unsigned int)d;
    }
    while (isspace((unsigned char)*p))
        p++;
    if (digits == 0 || *p != '\0')
        return 0;
    *value = v;
    return 1;
}

int Config_ReadMasterCodeFile(const char *path, unsigned int *value)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        char *p = line;
        while (isspace((unsigned char)*p))
            p++;
        static const char key[] = "MasterAccessCode";
        if (strncmp(p, key, sizeof key - 1) != 0)
            continue;
        p += sizeof key - 1;
        while (isspace((unsigned char)*p))
            p++;
        if (*p != '=')
            continue;
        // A key line with an invalid value leaves found at 0, so the search goes on to a later key
        // line.
        found = Config_ParseHex(p + 1, value);
    }
    fclose(f);
    return found;
}

static int read_config_file(unsigned int *value)
{
    char dir[260] = "", path[300];
    GetProjectDir(dir, sizeof dir);
    int n = snprintf(path, sizeof path, "%s/%s", dir, CONFIG_FILE_NAME);
    return n > 0 && n < (int)sizeof path && Config_ReadMasterCodeFile(path, value);
}

unsigned int MasterAccessCode(void)
{
    unsigned int code = MASTER_ACCESS_CODE_DEFAULT, v;
    if (read_config_file(&v))
        code = v;
    const char *env = getenv("ZK40_MASTER_CODE");
    if (env && Config_ParseHex(env, &v))
        code = v;
    return code;
}
