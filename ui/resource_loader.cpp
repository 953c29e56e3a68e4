// Loading panels from the resource file (JSON) with their controls, and the
// callback registries: the file names callbacks, which the program registers
// under those names before it loads a panel.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

#include "ui/ui_p.h"

namespace zk40ui {

// Control callbacks by the name a resource entry gives in its "callback" field. buildControl looks
// a name up only while it builds the control, so a callback registered after LoadPanel does not
// reach the controls that LoadPanel already built.
static QHash<QString, CtrlCallbackPtr> g_ctrlCallbacks;
static QHash<QString, PanelCallbackPtr> g_panelCallbacks;

} // namespace zk40ui

using namespace zk40ui;

// ---- callback registries ---------------------------------------------------------------

void RegisterCtrlCallback(const char *name, CtrlCallbackPtr fn)
{
    // A null name is ignored. Registering a name again replaces the earlier function, and a null
    // function makes that name resolve to no callback.
    if (name)
        g_ctrlCallbacks.insert(QString::fromUtf8(name), fn);
}

// Panel callbacks follow the same rules. LoadPanel reads them for the panel entry's "callback" at
// load time only.
void RegisterPanelCallback(const char *name, PanelCallbackPtr fn)
{
    if (name)
        g_panelCallbacks.insert(QString::fromUtf8(name), fn);
}

// ---- resource file -------------------------------------------------------------------

// Parsed resource documents, keyed by path and checked against the modification time.
static const QJsonObject *resourceDocument(const QString &path)
{
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QJsonObject doc;
    };
    // The cache lives for the whole program and the returned pointer points into it. LoadPanel
    // reads the document before it calls here again, because a later insert may move entries.
    static QHash<QString, Entry> cache;
    QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    auto it = cache.find(path);
    // A parse is reused only while both the time and the size match. A rewrite that keeps the
    // timestamp but changes the length is still parsed again.
    if (it != cache.end() && it->modified == info.lastModified() && it->size == info.size())
        return &it->doc;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    // A file that is not a JSON object with a "panels" array counts as unreadable. Its earlier
    // entry is dropped, so the old parse of a file that has since changed is not served.
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !doc.object()["panels"].isArray()) {
        cache.remove(path);
        return nullptr;
    }
    Entry &e = cache[path];
    e.modified = info.lastModified();
    e.size = info.size();
    e.doc = doc.object();
    return &e.doc;
}

// The lookup is case-sensitive: "Numeric" or a missing kind gives 0, which buildControl treats as
// a malformed entry and skips.
static int kindOf(const QString &name)
{
    static const QHash<QString, int> kinds = {
        {"numeric", CTRL_NUMERIC}, {"string", CTRL_STRING},       {"textmsg", CTRL_TEXT_MSG},
        {"textbox", CTRL_TEXT_BOX}, {"command", CTRL_COMMAND_BUTTON}, {"toggle", CTRL_TOGGLE_BUTTON},
        {"led", CTRL_LED},          {"ring", CTRL_RING},          {"stripchart", CTRL_STRIP_CHART},
        {"timer", CTRL_TIMER},      {"decoration", CTRL_DECORATION},
    };
    return kinds.value(name, 0);
}

static int typeOf(const QString &name, int kind)
{
    static const QHash<QString, int> types = {
        {"none", VAL_NO_TYPE}, {"int", VAL_INTEGER},    {"uint", VAL_UNSIGNED_INTEGER},
        {"double", VAL_DOUBLE}, {"string", VAL_STRING},
    };
    if (types.contains(name))
        return types.value(name);
    // An explicit "type" wins even when it is unusual for the kind. Without one, a numeric gets
    // VAL_DOUBLE, and a command button, timer, strip chart or decoration gets VAL_NO_TYPE.
    switch (kind) { // what the kind holds when the entry does not say
    case CTRL_NUMERIC: return VAL_DOUBLE;
    case CTRL_STRING:
    case CTRL_TEXT_MSG:
    case CTRL_TEXT_BOX: return VAL_STRING;
    case CTRL_TOGGLE_BUTTON:
    case CTRL_LED:
    case CTRL_RING: return VAL_INTEGER;
    default: return VAL_NO_TYPE;
    }
}

static int modeOf(const QString &name, int kind)
{
    // These kinds only show values, so they are indicators whatever "mode" says. For the other
    // kinds, "indicator" and "hot" are honoured and anything else, or nothing, gives VAL_NORMAL.
    if (kind == CTRL_TEXT_MSG || kind == CTRL_LED || kind == CTRL_DECORATION || kind == CTRL_STRIP_CHART)
        return VAL_INDICATOR;
    if (name == "indicator")
        return VAL_INDICATOR;
    return name == "hot" ? VAL_HOT : VAL_NORMAL;
}

static void buildControl(Panel &panel, const QJsonObject &e)
{
    Control ctrl;
    // A missing id reads as -1, so it is rejected below together with 0 and negative ids. For a
    // repeated id, the first entry stays and later ones are dropped.
    ctrl.id = e["id"].toInt(-1);
    ctrl.name = e["name"].toString();
    ctrl.kind = kindOf(e["kind"].toString());
    if (ctrl.id <= 0 || ctrl.kind == 0 || panel.controls.count(ctrl.id))
        return; // a malformed entry is skipped
    ctrl.type = typeOf(e["type"].toString(), ctrl.kind);
    ctrl.labelText = e["label"].toString();
    ctrl.labelPosition = e["labelPosition"].toString("top");
    ctrl.mode = modeOf(e["mode"].toString(), ctrl.kind);
    ctrl.visible = e["visible"].toBool(true);
    ctrl.dimmed = e["dimmed"].toBool(false);
    // A name nobody registered, or no name, leaves the control without a callback.
    ctrl.callback = g_ctrlCallbacks.value(e["callback"].toString(), nullptr);
    ctrl.callbackData = e["callbackData"].toInt();
    ctrl.panel = panel.handle;
    // buildBody may return null. The control is still stored, with no widget, and the steps below
    // are skipped. Later code such as the lamp raise checks body before using it.
    ctrl.body = buildBody(panel, ctrl, e, panel.window->canvas());
    if (ctrl.body) {
        ctrl.anchor = e["anchor"].toString();
        // This is the geometry the body got from the entry, taken before the label is placed and
        // the mode and colours are applied.
        ctrl.anchorBase = ctrl.body->geometry();
        // Buttons and decorations carry their own text, so they get no separate label.
        ctrl.labelled = ctrl.kind != CTRL_COMMAND_BUTTON && ctrl.kind != CTRL_TOGGLE_BUTTON &&
                        ctrl.kind != CTRL_DECORATION;
        placeLabel(ctrl);
        applyMode(ctrl);
        applyColours(ctrl);
        ctrl.body->setVisible(ctrl.visible);
        ctrl.body->setEnabled(!ctrl.dimmed);
    }
    panel.controls.emplace(ctrl.id, std::move(ctrl));
}

// Returns the new panel's handle, or one of the UIE_ codes when the application, parent, file or
// entry is missing.
int LoadPanel(int parent, const char *fileName, int resourceId)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    Panel *parentPanel = nullptr;
    // A parent of 0 loads a top-level panel. Any other value must name a loaded panel, whose
    // window becomes the new window's Qt parent.
    if (parent != 0 && !(parentPanel = findPanel(parent)))
        return UIE_INVALID_PANEL;
    // A null name and a name that findResourceFile cannot resolve both end as UIE_RESOURCE_FILE.
    const QString path = fileName ? findResourceFile(QString::fromUtf8(fileName)) : QString();
    const QJsonObject *doc = path.isEmpty() ? nullptr : resourceDocument(path);
    if (!doc)
        return UIE_RESOURCE_FILE;
    QJsonObject entry;
    // The first panel entry with a matching resourceId is used, and any later duplicates are
    // ignored.
    for (const QJsonValue v : (*doc)["panels"].toArray())
        if (v.isObject() && v["resourceId"].toInt(-1) == resourceId) {
            entry = v.toObject();
            break;
        }
    if (entry.isEmpty())
        return UIE_NO_SUCH_PANEL;

    auto panel = std::make_unique<Panel>();
    panel->parent = parent;
    panel->resourceId = resourceId;
    panel->name = entry["name"].toString();
    // As with controls, the panel callback is resolved now, so later registrations do not reach
    // this panel.
    panel->callback = g_panelCallbacks.value(entry["callback"].toString(), nullptr);
    // adoptPanel takes ownership and gives the panel its handle. p refers to the adopted panel,
    // and p.handle is read only from here on.
    Panel &p = adoptPanel(std::move(panel));
    p.window = new PanelWindow(p.handle, parentPanel ? parentPanel->window.data() : nullptr);
    p.window->setWindowTitle(entry["title"].toString());
    p.window->setResizable(entry["resizable"].toBool(false));
    // A panel without "width" or "height" is 400 by 300.
    p.window->setPanelSize(QSize(entry["width"].toInt(400), entry["height"].toInt(300)));
    for (const QJsonValue v : entry["controls"].toArray())
        if (v.isObject())
            buildControl(p, v.toObject());
    // Lamps on top: a lamp repaints at every change, and Qt looks at every
    // sibling above a widget it repaints.
    for (auto &[id, c] : p.controls)
        if (c.kind == CTRL_LED && c.body)
            c.body->raise();
    return p.handle;
}

