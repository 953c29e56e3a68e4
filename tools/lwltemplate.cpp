// zk40-lwltemplate: writes a language-file template from the resource file.
// Every text of every panel goes in, with the resource file's own (German)
// wording as the value, so a translator only has to replace the quoted texts.
//
//   zk40-lwltemplate "ZK40 Service.uir" [Deutsch.lwl]
//
// Without an output path the template goes to standard output.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// Texts that the program itself replaces at run time: a language file must not
// carry them, or localising would undo the program's work. The port and language
// rings are filled from the ports and language files found; the LBO lamp is
// relabelled by the connected layout.
const QSet<QString> kProgramItems = {"MAINPANEL_COMPORT", "MAINPANEL_LANGUAGE"};
const QSet<QString> kProgramLabels = {"MAINPANEL_LED_LBO"};

int kindNumber(const QString &kind)
{
    static const QStringList kinds = {"numeric", "string",  "textmsg",    "textbox",
                                      "command", "toggle",  "led",        "ring",
                                      "stripchart", "timer", "decoration"};
    return int(kinds.indexOf(kind)) + 1; // 0 for an unknown kind
}

QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += '"';
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += ch;
        }
    }
    out += '"';
    return out;
}

bool carriesDefault(const QString &kind)
{
    return kind == "string" || kind == "textmsg" || kind == "textbox";
}

// Lines of one control section, or none when the control has no text.
QStringList controlLines(const QString &section, const QJsonObject &ctrl)
{
    const QString kind = ctrl.value("kind").toString();
    const QString label = kProgramLabels.contains(section) ? QString()
                                                           : ctrl.value("label").toString();
    const QString tooltip = ctrl.value("tooltip").toString();
    // An empty text value is left out: localising must not blank a field that
    // the program has filled (identity, serial number, terminal, ...).
    const QString value = carriesDefault(kind) ? ctrl.value("value").toString() : QString();

    QStringList texts;
    QString flags;
    flags += label.isEmpty() ? 'u' : 'v';
    flags += tooltip.isEmpty() ? 'u' : 'v';
    flags += value.isEmpty() ? 'u' : 'v';
    if (!label.isEmpty()) texts << "Label = " + quoted(label);
    if (!tooltip.isEmpty()) texts << "Tooltip = " + quoted(tooltip);
    if (!value.isEmpty()) texts << "Default = " + quoted(value);

    const QJsonArray items = ctrl.value("items").toArray();
    if (kind == "ring" && !items.isEmpty() && !kProgramItems.contains(section)) {
        texts << QString("NumItemLabels = %1").arg(items.size());
        for (int i = 0; i < items.size(); ++i)
            texts << QString("ItemLabel_%1 = ").arg(i)
                         + quoted(items[i].toObject().value("label").toString());
    }
    if (kind == "stripchart") {
        const QJsonObject chart = ctrl.value("chart").toObject();
        texts << "Xname = " + quoted(chart.value("xName").toString());
        texts << "LYname = " + quoted(chart.value("yName").toString());
        const QJsonArray names = chart.value("traceNames").toArray();
        texts << QString("NumTraceNames = %1").arg(names.size());
        for (int i = 0; i < names.size(); ++i)
            texts << QString("TraceName_%1 = ").arg(i) + quoted(names[i].toString());
    }
    if (texts.isEmpty())
        return {};
    return QStringList{"[" + section + "]", QString("Type = %1").arg(kindNumber(kind)),
                       "Flags = " + quoted(flags)}
           + texts;
}

QStringList panelLines(const QJsonObject &panel)
{
    const QString name = panel.value("name").toString();
    QStringList lines{"[" + name + "]", "Flags = \"v\"",
                      "Title = " + quoted(panel.value("title").toString()), ""};
    for (const QJsonValue &v : panel.value("controls").toArray()) {
        const QJsonObject ctrl = v.toObject();
        const QStringList section =
            controlLines(name + "_" + ctrl.value("name").toString(), ctrl);
        if (!section.isEmpty())
            lines << section << "";
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zk40-lwltemplate RESOURCEFILE [OUTPUT.lwl]\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zk40-lwltemplate: cannot read %s\n", argv[1]);
        return 1;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    if (!doc.isObject()) {
        std::fprintf(stderr, "zk40-lwltemplate: %s: %s\n", argv[1],
                     qPrintable(error.errorString()));
        return 1;
    }

    QStringList lines{"; Language file of ZK40 Service, written by zk40-lwltemplate.",
                      "[LWCVI Language Resource File]", "Version = 300",
                      "Magic = -1395807027", "CharSet = 0", ""};
    for (const QJsonValue &panel : doc.object().value("panels").toArray())
        lines << panelLines(panel.toObject());

    QFile out;
    bool opened = argc == 3 ? (out.setFileName(QString::fromLocal8Bit(argv[2])),
                               out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                            : out.open(stdout, QIODevice::WriteOnly);
    if (!opened) {
        std::fprintf(stderr, "zk40-lwltemplate: cannot write %s\n", argc == 3 ? argv[2] : "-");
        return 1;
    }
    QTextStream stream(&out);
    stream.setEncoding(QStringConverter::Utf8);
    stream << lines.join('\n') << '\n';
    stream.flush();
    return out.error() == QFileDevice::NoError ? 0 : 1;
}
