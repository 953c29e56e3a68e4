// LocalizePanel: applies a language file to a panel and its child panels.
#include <QComboBox>
#include <QLabel>

#include "ui/lwl.h"
#include "ui/ui_p.h"

namespace zk40ui {

// Text indices passed to lwlWants; for a panel section, index 0 selects the title flag instead.
enum { TEXT_LABEL = 0, TEXT_TOOLTIP = 1, TEXT_DEFAULT = 2 };

static void applyItems(Control &c, const LwlSection &s)
{
    auto *combo = static_cast<QComboBox *>(c.body.data());
    // A missing or non-numeric count reads as 0, so no labels are set; the count is also capped at
    // the ring's item count, e.g. numitemlabels=5 on a 3-item ring renames items 0 to 2 only.
    const int labels = std::min(s.value("numitemlabels").toInt(), int(combo->count()));
    for (int i = 0; i < labels; ++i) {
        const QString key = QString("itemlabel_%1").arg(i);
        if (s.contains(key))
            combo->setItemText(i, s.value(key));
    }
    const int values = std::min(s.value("numitemvalues").toInt(), int(c.itemValues.size()));
    for (int i = 0; i < values; ++i) {
        bool ok = false;
        // Values that do not parse as integers leave the existing item value in place.
        const int v = s.value(QString("itemval_%1").arg(i)).toInt(&ok);
        if (ok)
            c.itemValues[i] = v;
    }
}

static void applyChart(Control &c, const LwlSection &s)
{
    if (s.contains("xname"))
        chartSetAxisName(c.body, 0, s.value("xname"));
    if (s.contains("lyname"))
        chartSetAxisName(c.body, 1, s.value("lyname"));
    // Trace names beyond the first 16 are ignored whatever numtracenames says.
    const int names = std::min(s.value("numtracenames").toInt(), 16);
    for (int i = 0; i < names; ++i) {
        const QString key = QString("tracename_%1").arg(i);
        if (s.contains(key))
            chartSetTraceName(c.body, i, s.value(key));
    }
}

static void applyControl(const LwlFile &file, const QString &panelName, Control &c)
{
    // Control sections are named panel name, underscore, control name, e.g. "MAIN_OK" for control
    // OK on panel MAIN.
    auto it = file.sections.constFind(panelName + "_" + c.name);
    if (it == file.sections.constEnd() || c.name.isEmpty())
        return;
    const LwlSection &s = *it;
    bool ok = false;
    const int type = s.value("type").toInt(&ok);
    // A section without a type key applies to any kind; one with a type applies only when it
    // parses and equals the control's kind.
    if (s.contains("type") && (!ok || type != c.kind))
        return; // written for another kind of control
    if (lwlWants(file, s, TEXT_LABEL, "Label", true)) {
        c.labelText = s.value("label");
        placeLabel(c);
    }
    // Tooltip, default text, ring items and chart names all need a body widget; only the label is
    // applied without one.
    if (c.body && lwlWants(file, s, TEXT_TOOLTIP, "Tooltip", true))
        c.body->setToolTip(s.value("tooltip"));
    if (c.body && lwlWants(file, s, TEXT_DEFAULT, "Default", true)) {
        const QString text = s.value("default");
        if (c.kind == CTRL_STRING)
            stringShow(c.body.data(), text);
        else if (c.kind == CTRL_TEXT_MSG)
            static_cast<QLabel *>(c.body.data())->setText(text);
        else if (c.kind == CTRL_TEXT_BOX)
            setTextBoxText(c, text);
    }
    if (c.body && c.kind == CTRL_RING)
        applyItems(c, s);
    if (c.body && c.kind == CTRL_STRIP_CHART)
        applyChart(c, s);
}

static void applyPanel(const LwlFile &file, int handle)
{
    Panel *p = findPanel(handle);
    if (!p || !p->window)
        return;
    auto it = file.sections.constFind(p->name);
    if (it != file.sections.constEnd() && lwlWants(file, *it, 0, "Title", false))
        p->window->setWindowTitle(it->value("title"));
    // The panel's own title is applied first, then every control, then each child panel
    // recursively with the same file.
    for (auto &[id, c] : p->controls)
        applyControl(file, p->name, c);
    for (int child : childPanels(handle))
        applyPanel(file, child);
}

} // namespace zk40ui

using namespace zk40ui;

static int readLanguageFile(const char *languageFile, LwlFile *file)
{
    // A null file name is looked up as an empty name.
    const QString path = findResourceFile(QString::fromUtf8(languageFile ? languageFile : ""));
    if (path.isEmpty() || lwlRead(path, file) != LWL_OK)
        return UIE_RESOURCE_FILE;
    return UIE_NO_ERROR;
}

int LocalizePanel(int panel, const char *languageFile)
{
    // The panel is checked before the file is read, so an invalid panel never touches the file.
    if (!findPanel(panel))
        return UIE_INVALID_PANEL;
    LwlFile file;
    if (readLanguageFile(languageFile, &file) != UIE_NO_ERROR)
        return UIE_RESOURCE_FILE;
    applyPanel(file, panel);
    return UIE_NO_ERROR;
}

int CheckLanguageFile(const char *languageFile)
{
    LwlFile file;
    // The file is parsed only to validate it and is then discarded.
    return readLanguageFile(languageFile, &file);
}
