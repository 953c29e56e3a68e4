// The tool under a German locale (decimal comma): numbers on the wire and in
// replies keep the decimal point. The ctest entry "controller_de" runs this
// program with LC_ALL=de_DE.UTF-8, so the real ui starts under that locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "device/trans.h"
#include "controller/controller.h"
#include "tests/support/panel.h"

namespace {

bool germanEnvironment()
{
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *v = getenv(name);
        if (v && *v)
            return std::strncmp(v, "de_DE", 5) == 0;
    }
    return false;
}

class GermanLocale : public zk40test::PanelTest {};

TEST_F(GermanLocale, WireNumbersKeepTheDecimalPoint)
{
    if (!germanEnvironment())
        GTEST_SKIP() << "runs in the German pass (ctest -R controller_de)";
    // The ui took the user's locale for text, and it exists on this machine.
    std::string ctype = setlocale(LC_CTYPE, nullptr);
    EXPECT_NE(ctype.find("de_DE"), std::string::npos) << ctype;
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");

    env.writeIni("1 0 2 00002222\n0");   // level 2 writes the limits
    connectPanel();
    Session_TakeAsFound();   // the session's copy, which the first write would read
    sim->clearFrames();
    EXPECT_TRUE(Trans_SetGTemp(0, 0, 20.0));
    EXPECT_EQ(commands(), std::vector<std::string>{"TMP 0 0 20.000000"});
    sim->overrideReply("TMP 0 1", "23.5", 1);
    EXPECT_DOUBLE_EQ(Trans_GetGTemp(0, 1), 23.5);
    sim->overrideReply("VAL 0", "24.52", 1);
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    EXPECT_DOUBLE_EQ(doubleVal(MAINPANEL_VAL0), 24.52);
}

} // namespace
