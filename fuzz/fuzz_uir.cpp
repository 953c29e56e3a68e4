// Any bytes as the resource file, loaded by the real panel loader on Qt's
// offscreen platform: every panel number the document may name is loaded (the
// first one with a child panel) and discarded again; nothing crashes and
// nothing stays.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/testing.h"
#include "ui/ui_services.h"

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (InitUserInterface(*argc, *argv) != 0)
        abort();
    static char dir[] = "/tmp/zk40-fuzz-uir-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    g_path = std::string(dir) + "/fuzz.uir";
    // Fonts and styles are set up once, on the first widgets: do that here, so
    // it is not taken for a leak of the first input.
    FILE *f = fopen(g_path.c_str(), "wb");
    if (!f)
        abort();
    fputs("{\"panels\": [{\"resourceId\": 1, \"controls\": [{\"id\": 2, \"name\": \"N\", "
          "\"kind\": \"numeric\", \"label\": \"x\"}, {\"id\": 3, \"name\": \"C\", \"kind\": "
          "\"stripchart\"}, {\"id\": 4, \"name\": \"R\", \"kind\": \"ring\"}]}]}", f);
    fclose(f);
    int panel = LoadPanel(0, g_path.c_str(), 1);
    if (panel <= 0)
        abort();
    DisplayPanel(panel);
    ProcessDrawEvents();
    DiscardPanel(panel);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static long long run = 0;
    FILE *f = fopen(g_path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    // The loader keeps parsed files by modification time and size: give every
    // input a time of its own, so none is mistaken for the one before.
    ++run;
    timespec times[2] = {{run, 0}, {run, 0}};
    utimensat(AT_FDCWD, g_path.c_str(), times, 0);

    int before = ui_test_panel_count();
    bool childTried = false;
    for (int id = 0; id <= 6; id++) {
        int panel = LoadPanel(0, g_path.c_str(), id);
        if (panel <= 0)
            continue;
        // One child panel per input is enough to reach that path; more would
        // only build the same widgets again.
        if (!childTried) {
            childTried = true;
            LoadPanel(panel, g_path.c_str(), 1);
        }
        DiscardPanel(panel);   // with its child
    }
    if (ui_test_panel_count() != before)
        abort();
    return 0;
}
