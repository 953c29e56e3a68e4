#include "controller/languages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "ui/ui_services.h"

namespace fs = std::filesystem;

#define LANG_RESOURCE_FILE "ZK40 service.uir"   // the language files lie beside it
#define TITLE_SIZE 260

// The folder that holds the resource file, where the language files lie
// beside it; empty when there is none.
static std::string resource_folder(void)
{
    char path[1024] = "";
    if (FindResourceFile(LANG_RESOURCE_FILE, path, sizeof path) < 0)
        return "";
    return fs::path(path).parent_path().string();
}

// Ordinary files "*.lwl" of the resource folder, sorted by name so the list
// (and with it the stored index) does not depend on the directory's order.
// A file that cannot be read as a language file is left out, with a line on
// standard error that names it.
static std::vector<std::string> language_files(void)
{
    std::vector<std::string> names;
    std::string folder = resource_folder();
    if (folder.empty())
        return names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() <= 4 || name[0] == '.' || name.compare(name.size() - 4, 4, ".lwl") != 0)
            continue;
        std::error_code fec;
        if (!it->is_regular_file(fec))
            continue;
        if (CheckLanguageFile(it->path().string().c_str()) < 0) {
            fprintf(stderr, "zk40-service: the language file %s cannot be read; it is left out\n",
                    it->path().string().c_str());
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.empty())
        fprintf(stderr, "zk40-service: no language file (*.lwl) in %s; the panels keep their own texts\n",
                folder.c_str());
    return names;
}

// Returns 0, or negative when the language file could not be applied.
static int localise_permanent_panels(void)
{
    snprintf(lwlfile, sizeof lwlfile, "%s.lwl", language);
    int status = LocalizePanel(MainPanel, lwlfile);
    LocalizePanel(GraphPanel, lwlfile);
    LocalizePanel(TransPanel, lwlfile);
    // The file dialogs and standard buttons follow, as far as the platform
    // has a translation for the language.
    LoadPlatformTranslation(Translate_Text(TEXT_LANGUAGE_CODE));
    return status;
}

void Lang_FillList(void)
{
    std::vector<std::string> files = language_files();
    if (files.empty())
        return;
    ClearListCtrl(MainPanel, MAINPANEL_LANGUAGE);
    int count = 0;
    for (const std::string &name : files) {
        std::string label = name.substr(0, name.find('.'));
        InsertListItem(MainPanel, MAINPANEL_LANGUAGE, count, label.c_str(), count);
        count++;
    }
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

// A language file that went missing or bad since the start: the panels keep
// their texts, and the user learns which file failed.
static void report_unreadable_language(void)
{
    char title[TEXT_SIZE], where[1024] = "", message[TEXT_SIZE + 1400];
    snprintf(title, sizeof title, "%s", Translate_Text(TEXT_ERROR_TITLE));
    if (FindResourceFile(lwlfile, where, sizeof where) == 0) {
        snprintf(message, sizeof message, "%s\n%s", Translate_Text(TEXT_LANGUAGE_UNREADABLE), where);
    } else {
        GetResourceSearchPath(where, sizeof where);
        snprintf(message, sizeof message, "%s\n%s (%s)", Translate_Text(TEXT_LANGUAGE_UNREADABLE), lwlfile,
                 where);
    }
    ErrorPopup(title, message);
}

void Lang_Change(void)
{
    GetCtrlVal(MainPanel, MAINPANEL_LANGUAGE, &lang);
    GetLabelFromIndex(MainPanel, MAINPANEL_LANGUAGE, lang, language, sizeof language);
    if (localise_permanent_panels() < 0)
        report_unreadable_language();
    if (connected)
        SetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT,
                         Translate_Text(TEXT_LABEL_DISCONNECT));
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
    if (at)
        *(at == title ? at : at - 1) = '\0';
    set_title_with_version(title);
}
