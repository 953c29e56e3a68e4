/*
 * Builds the main window's language list from the *.lwl files of the working directory and applies
 * the chosen language to the three permanent panels. A language's index is its position in the
 * sorted file list. lang holds that index and language holds its label, and lwlfile is the label
 * plus ".lwl". Lang_RestoreVersion cuts the version off the title before appending it again, so
 * after a language change the title carries it once.
 */
#include "app/languages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"

namespace fs = std::filesystem;

#define TITLE_SIZE 260

// Ordinary files "*.lwl" of the working directory, sorted by name so the list
// (and with it the stored index) does not depend on the directory's order.
static std::vector<std::string> language_files(void)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // A name of four characters or fewer cannot hold both a base name and ".lwl"; names
        // starting with a dot are left out.
        if (name.size() <= 4 || name[0] == '.' || name.compare(name.size() - 4, 4, ".lwl") != 0)
            continue;
        std::error_code fec;
        if (it->is_regular_file(fec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

static void localise_permanent_panels(void)
{
    snprintf(lwlfile, sizeof lwlfile, "%s.lwl", language);
    LocalizePanel(MainPanel, lwlfile);
    LocalizePanel(GraphPanel, lwlfile);
    LocalizePanel(TransPanel, lwlfile);
}

void Lang_FillList(void)
{
    std::vector<std::string> files = language_files();
    if (files.empty())
        return;
    ClearListCtrl(MainPanel, MAINPANEL_LANGUAGE);
    int count = 0;
    for (const std::string &name : files) {
        // The label is the name up to its first dot: "English.lwl" is listed as "English".
        std::string label = name.substr(0, name.find('.'));
        InsertListItem(MainPanel, MAINPANEL_LANGUAGE, count, label.c_str(), count);
        count++;
    }
    // With one file, index 0 is the only valid one. A stored lang outside the list shows the first
    // entry but leaves language as it was.
    if (count == 1)
        lang = 0;
    if (lang >= 0 && lang < count) {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, lang);
        GetLabelFromIndex(MainPanel, MAINPANEL_LANGUAGE, lang, language, sizeof language);
    } else {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 0);
    }
    localise_permanent_panels();
    SetCtrlAttribute(MainPanel, MAINPANEL_LANGUAGE, ATTR_VISIBLE, count > 1);
}

void Lang_Change(void)
{
    GetCtrlVal(MainPanel, MAINPANEL_LANGUAGE, &lang);
    GetLabelFromIndex(MainPanel, MAINPANEL_LANGUAGE, lang, language, sizeof language);
    localise_permanent_panels();
    if (connected)
        SetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, Translate_Text(24));
    Lang_RestoreVersion();
}

static void set_title_with_version(char *title)
{
    size_t len = strlen(title);
    snprintf(title + len, TITLE_SIZE - len, " %s", ZK40_VERSION);
    SetPanelAttribute(MainPanel, ATTR_TITLE, title);
}

void Lang_AppendVersion(void)
{
    char title[TITLE_SIZE] = "";
    GetPanelAttribute(MainPanel, ATTR_TITLE, title, sizeof title);
    set_title_with_version(title);
}

void Lang_RestoreVersion(void)
{
    char title[TITLE_SIZE] = "";
    GetPanelAttribute(MainPanel, ATTR_TITLE, title, sizeof title);
    char *at = strstr(title, ZK40_VERSION);
    // Cutting at the blank before the version turns "Title V" into "Title", and
    // set_title_with_version then appends the version once; a title that starts with the version
    // is emptied.
    if (at)
        *(at == title ? at : at - 1) = '\0';
    set_title_with_version(title);
}
