// Popups, the file dialog and language files on real widgets offscreen, and a
// smoke test of the shipped resource and language files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "ui/lwl.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

// Each test's SetUp calls this again, so InitUserInterface must return 0 on repeated calls too;
// argv is static so the array outlives this call.
void startUi()
{
    // The third argument 0 keeps a platform already set in the environment and only fills in
    // offscreen when none is.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "test_ui";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
}

// An ASSERT here returns only from this helper and the caller goes on. Truncate matters because
// localize() rewrites the same x.lwl for each case.
void writeFile(const QString &file, const QByteArray &text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Each test gets a new temporary directory, and QTemporaryDir removes it when the fixture is
// destroyed. ui_test_reset runs before any check, so the popup and file-dialog counts start from
// zero in every test.
class UiDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        startUi();
        ui_test_reset();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

// ---- popups ------------------------------------------------------------------------

TEST_F(UiDialogs, PopupsTakeScriptedRepliesAndAreRecorded)
{
    // Replies are taken in queue order. MessagePopup takes the first one (1) yet still returns 0,
    // so the generic popups get 2 and then 1. The pending count of 0 shows that all three were
    // consumed.
    ui_test_queue_popup_reply(1);
    ui_test_queue_popup_reply(2);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(MessagePopup("Fehler", "Keine Antwort"), 0);
    EXPECT_EQ(GenericMessagePopup("Frage", "Loeschen?", "Ja", "Nein"), 2);
    EXPECT_EQ(GenericMessagePopup("Frage", "Nochmal?", "Ja", "Nein"), 1);
    EXPECT_EQ(ui_test_pending_replies(), 0);
    ASSERT_EQ(ui_test_popup_count(), 3);
    EXPECT_STREQ(ui_test_popup_title(0), "Fehler");
    EXPECT_STREQ(ui_test_popup_message(1), "Loeschen?");
    // Only indexes 0 to 2 were recorded, so index 3 yields nullptr.
    EXPECT_EQ(ui_test_popup_title(3), nullptr);
}

// Enter chooses the first button, Escape the second, as a user would press them.
TEST_F(UiDialogs, GenericPopupKeys)
{
    // GenericMessagePopup blocks until it is answered, so the key is sent from a zero-delay timer
    // armed before the call. The timer fires inside the popup's own event loop, while the popup is
    // the active modal widget. An ASSERT in the lambda only leaves the lambda.
    for (auto [key, expected] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 2}}) {
        QTimer::singleShot(0, [key] {
            QWidget *box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, key);
        });
        EXPECT_EQ(GenericMessagePopup("T", "M", "Eins", "Zwei"), expected);
    }
}

// Each case queues one scripted reply and checks the returned code and the path written out. With
// the restrict flag set, a name without an extension gets .dat ("new" becomes "new.dat"). Without
// the flag, "new.txt" is kept. A cancel, or a name too long for the 260-byte buffer, gives
// VAL_NO_FILE_SELECTED and an empty path.
TEST_F(UiDialogs, FileDialogScriptedResults)
{
    const QString existing = dir.filePath("A123_20240101.dat");
    writeFile(existing, "x");
    char path[260];
    const struct {
        int result;
        QString path;
        int button;
        int restrict;
        int expected;
        QString out;
    } cases[] = {
        {VAL_EXISTING_FILE_SELECTED, existing, VAL_LOAD_BUTTON, 1, VAL_EXISTING_FILE_SELECTED, existing},
        {VAL_NEW_FILE_SELECTED, dir.filePath("new"), VAL_SAVE_BUTTON, 1, VAL_NEW_FILE_SELECTED,
         dir.filePath("new.dat")},
        {VAL_NEW_FILE_SELECTED, dir.filePath("new.txt"), VAL_SAVE_BUTTON, 0, VAL_NEW_FILE_SELECTED,
         dir.filePath("new.txt")},
        {VAL_NO_FILE_SELECTED, existing, VAL_SAVE_BUTTON, 1, VAL_NO_FILE_SELECTED, ""},
        {VAL_NEW_FILE_SELECTED, dir.filePath(QString(300, 'x')), VAL_SAVE_BUTTON, 1, VAL_NO_FILE_SELECTED, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ui_test_queue_file_reply(c.result, c.path.toUtf8().constData());
        EXPECT_EQ(FileSelectPopup(dir.path().toUtf8().constData(), "A123_*.dat", "*.dat", "Laden", c.button, 0,
                                  c.restrict, 1, 1, path),
                  c.expected);
        // The path comes back with the platform's separators, so the expected path is converted
        // the same way.
        EXPECT_EQ(QString::fromLocal8Bit(path), QDir::toNativeSeparators(c.out));
    }
    // All five cases were recorded, and the last title, default and filter are the last call's.
    // The filter list joins the default pattern and the filter with a newline.
    EXPECT_EQ(ui_test_file_dialog_count(), 5);
    EXPECT_STREQ(ui_test_last_file_title(), "Laden");
    EXPECT_STREQ(ui_test_last_file_default(), "A123_*.dat");
    EXPECT_STREQ(ui_test_last_file_filter(), "*.dat");
    EXPECT_STREQ(ui_test_last_file_filters(), "A123_*.dat\n*.dat");

    // A filter with a label: the pattern in its brackets fixes the extension.
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, dir.filePath("labelled").toUtf8().constData());
    // With an empty default only the labelled filter is listed, and the *.dat inside its brackets
    // still supplies the extension.
    EXPECT_EQ(FileSelectPopup(dir.path().toUtf8().constData(), "", "All sets (*.dat)", "Speichern", VAL_SAVE_BUTTON,
                              0, 1, 1, 1, path),
              VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(QString::fromLocal8Bit(path), QDir::toNativeSeparators(dir.filePath("labelled.dat")));
    EXPECT_STREQ(ui_test_last_file_filters(), "All sets (*.dat)");
}

// The real dialog answered as a user would: type a name, press Enter.
TEST_F(UiDialogs, FileDialogTypedNameGetsFixedExtension)
{
    // No reply is queued, so the real QFileDialog opens. The timer finds it as the modal widget
    // and types into its non-native name box, whose object name is fileNameEdit.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("typed");
        QTest::keyClick(name, Qt::Key_Return);
    });
    char path[260];
    EXPECT_EQ(FileSelectPopup(dir.path().toUtf8().constData(), "A123_20240101.dat", "*.dat", "Speichern",
                              VAL_SAVE_BUTTON, 0, 1, 1, 1, path),
              VAL_NEW_FILE_SELECTED);
    // The typed name had no extension, and the restrict flag adds .dat.
    EXPECT_EQ(QString::fromLocal8Bit(path), QDir::toNativeSeparators(dir.filePath("typed.dat")));
}

// ---- language files ----------------------------------------------------------------

const char *kPanels = R"({"panels": [
  {"resourceId": 1, "name": "LP", "title": "Titel", "width": 300, "height": 200, "controls": [
    {"id": 2, "name": "CONNECT", "kind": "command", "left": 10, "top": 10, "width": 80, "height": 24,
     "label": "Verbinden", "tooltip": "alt"},
    {"id": 3, "name": "TEXT", "kind": "string", "type": "string", "left": 10, "top": 60, "width": 80,
     "height": 22, "label": "Text", "value": "Hallo"},
    {"id": 4, "name": "RING", "kind": "ring", "type": "int", "left": 10, "top": 110, "width": 80,
     "height": 22, "label": "Sensor", "items": [{"label": "keiner", "value": 0}, {"label": "PT100", "value": 7}]},
    {"id": 5, "name": "NUM", "kind": "numeric", "type": "double", "left": 120, "top": 60, "width": 80,
     "height": 22, "label": "Strom"},
    {"id": 6, "name": "CHART", "kind": "stripchart", "left": 120, "top": 100, "width": 150, "height": 90,
     "chart": {"traces": 2, "traceNames": ["a", "b"]}}
  ]},
  {"resourceId": 2, "name": "CHILD", "title": "Kind", "width": 100, "height": 100, "controls": []}
]})";

// A section names a panel, or a panel and a control joined by an underscore. As the tests below
// show, a "v" in Flags lets an attribute apply and a "u" leaves it: LP_TEXT's "uuv" skips Label
// but applies Default. LP_NUM's unterminated quote, ItemLabel_4 beyond the two ring items, the
// section matching no control and the line without "=" are all ignored without refusing the file.
const char *kGoodLwl = R"([LWCVI Language Resource File]
Version = 300
Magic = -1395807027
CharSet = 0

[LP]
Flags = "v"
Title = "Title \"quoted\""

[LP_CONNECT]
Type = 5
Flags = "vvu"
Label = "Connect"
Tooltip = "Opens the port"

[LP_TEXT]
Type = 2
Flags = "uuv"
Label = "not applied"
Default = "Hello\tthere"

[LP_RING]
Type = 8
Flags = "vuu"
Label = "Sensor type"
NumItemLabels = 5
ItemLabel_0 = "none"
ItemLabel_1 = "PT100 probe"
ItemLabel_4 = "beyond the items"

[LP_NUM]
Type = 1
Flags = "vuu"
Label = "Current

[LP_CHART]
Type = 9
Flags = "uuu"
NumTraceNames = 2
TraceName_1 = "TEC1 Y"

[CHILD]
Flags = "v"
Title = "Child"

[NOPANEL_NOCONTROL]
Type = 1
Label = "x"
garbage line without equals
)";

// The top-level panel 1 and its child panel 2 are loaded from kPanels. TearDown discards only the
// parent, so the child goes with it.
class UiLanguage : public UiDialogs {
protected:
    void SetUp() override
    {
        UiDialogs::SetUp();
        resource = dir.filePath("lang.uir");
        writeFile(resource, kPanels);
        panel = LoadPanel(0, resource.toUtf8().constData(), 1);
        ASSERT_GT(panel, 0);
        child = LoadPanel(panel, resource.toUtf8().constData(), 2);
        ASSERT_GT(child, 0);
    }
    void TearDown() override { DiscardPanel(panel); }

    // An attribute of -1 reads the control's value instead. Buffers start empty, so a failed read
    // gives "".
    std::string text(int control, int attribute = -1)
    {
        char buf[128] = "";
        if (attribute < 0)
            GetCtrlVal(panel, control, buf, sizeof buf);
        else
            GetCtrlAttribute(panel, control, attribute, buf, sizeof buf);
        return buf;
    }
    std::string title(int p)
    {
        char buf[128] = "";
        GetPanelAttribute(p, ATTR_TITLE, buf, sizeof buf);
        return buf;
    }
    std::string item(int control, int index)
    {
        char buf[64] = "";
        GetLabelFromIndex(panel, control, index, buf, sizeof buf);
        return buf;
    }
    // Localizing the parent panel also reaches its child, as title(child) shows after one call.
    int localize(const QByteArray &content)
    {
        const QString file = dir.filePath("x.lwl");
        writeFile(file, content);
        return LocalizePanel(panel, file.toUtf8().constData());
    }

    QString resource;
    int panel = 0, child = 0;
};

TEST_F(UiLanguage, GoodFileAppliesWhatItsFlagsSay)
{
    ASSERT_EQ(localize(kGoodLwl), 0);
    EXPECT_EQ(title(panel), "Title \"quoted\"");
    EXPECT_EQ(title(child), "Child");
    EXPECT_EQ(text(2, ATTR_LABEL_TEXT), "Connect");
    EXPECT_EQ(text(2, ATTR_TOOLTIP_TEXT), "Opens the port");
    EXPECT_EQ(text(3, ATTR_LABEL_TEXT), "Text"); // flag "u"
    EXPECT_EQ(text(3), "Hello\tthere");
    EXPECT_EQ(text(4, ATTR_LABEL_TEXT), "Sensor type");
    EXPECT_EQ(item(4, 0), "none");
    EXPECT_EQ(item(4, 1), "PT100 probe");
    int v = 0;
    GetValueFromIndex(panel, 4, 1, &v);
    // The file has no NumItemValues, so the ring keeps its own value 7 for the relabelled item.
    EXPECT_EQ(v, 7); // values stay without NumItemValues
    EXPECT_EQ(text(5, ATTR_LABEL_TEXT), "Strom"); // unterminated quote: line ignored
}

// Each refused file (wrong Magic, wrong header, empty, missing path, empty path, unknown panel
// 9999) returns a negative code and leaves the German texts as loaded.
TEST_F(UiLanguage, RefusedFilesChangeNothing)
{
    QByteArray wrongMagic = kGoodLwl;
    wrongMagic.replace("-1395807027", "-1395807028");
    QByteArray noHeader = kGoodLwl;
    noHeader.replace("[LWCVI Language Resource File]", "[Something else]");
    QByteArray typeMismatch = kGoodLwl;
    typeMismatch.replace("Type = 5", "Type = 6");
    EXPECT_LT(localize(wrongMagic), 0);
    EXPECT_LT(localize(noHeader), 0);
    EXPECT_LT(localize(""), 0);
    EXPECT_LT(LocalizePanel(panel, dir.filePath("missing.lwl").toUtf8().constData()), 0);
    EXPECT_LT(LocalizePanel(panel, ""), 0);
    EXPECT_LT(LocalizePanel(9999, "x.lwl"), 0);
    EXPECT_EQ(title(panel), "Titel");
    EXPECT_EQ(text(2, ATTR_LABEL_TEXT), "Verbinden");
    EXPECT_EQ(text(3), "Hallo");

    // A Type that differs from the control's kind skips only that section; the file is still
    // accepted and its other sections apply.
    EXPECT_EQ(localize(typeMismatch), 0);
    EXPECT_EQ(text(2, ATTR_LABEL_TEXT), "Verbinden"); // written for a toggle: not applied
    EXPECT_EQ(text(2, ATTR_TOOLTIP_TEXT), "alt");
    EXPECT_EQ(text(3), "Hello\tthere"); // the rest still applies
}

// One LwlFile is reused across the parses. The lookup of "title" for a file key written "Title"
// shows that keys are stored lowercased.
TEST_F(UiLanguage, ReaderSurvivesBrokenInput)
{
    const QByteArray cases[] = {
        "[LWCVI Language Resource File]\nMagic = -1395807027\n[A\n=\n\"\n[]\n[B]\nx=\"\\",
        QByteArray(4096, '['),
        QByteArray("[LWCVI Language Resource File]\r\nMagic = -1395807027\r\n[P]\r\nTitle = \"\xC4nderung\"\r\n"),
        QByteArray("\xEF\xBB\xBF[LWCVI Language Resource File]\nVersion = 100\nMagic = -1395807027\n"),
    };
    zk40ui::LwlFile f;
    EXPECT_EQ(zk40ui::lwlParse(cases[0], &f), zk40ui::LWL_OK);
    EXPECT_FALSE(f.sections["B"].contains("x")); // an unterminated text is dropped
    EXPECT_EQ(zk40ui::lwlParse(cases[1], &f), zk40ui::LWL_NO_HEADER);
    ASSERT_EQ(zk40ui::lwlParse(cases[2], &f), zk40ui::LWL_OK);
    // A lone 0xC4 byte is not valid UTF-8, so the line is read as Latin-1 and comes back as the
    // QString given here. The CRLF line ends are also taken.
    EXPECT_EQ(f.sections["P"].value("title"), QString::fromUtf8("\xC3\x84nderung")); // Latin-1 fallback
    // A UTF-8 byte-order mark before the header is skipped, and Version is still read.
    ASSERT_EQ(zk40ui::lwlParse(cases[3], &f), zk40ui::LWL_OK); // byte-order mark
    EXPECT_EQ(f.version, 100);
}

// ---- the shipped files ---------------------------------------------------------------

TEST_F(UiDialogs, ShippedResourceAndLanguagesLoad)
{
    const QString resDir = QString::fromLocal8Bit(qgetenv("ZK40_RESOURCE_DIR"));
    // The test runner points ZK40_RESOURCE_DIR at the copies beside the programs.
    const QString where = resDir.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : resDir;
    if (!QFile::exists(where + "/ZK40 Service.uir"))
        GTEST_SKIP() << "no resource file yet";
    qputenv("ZK40_RESOURCE_DIR", where.toUtf8());
    int panels[6];
    // Panels 1 and 6 are loaded as children of panels[0], the panel with id 5; the others are
    // top-level.
    const int ids[6] = {5, 2, 4, 1, 3, 6};
    for (int i = 0; i < 6; ++i) {
        panels[i] = LoadPanel(ids[i] == 1 || ids[i] == 6 ? panels[0] : 0, "ZK40 service.uir", ids[i]);
        EXPECT_GT(panels[i], 0) << "panel " << ids[i];
    }
    const QString english = where + "/English.lwl";
    if (QFile::exists(english)) {
        for (int p : panels)
            EXPECT_EQ(LocalizePanel(p, english.toUtf8().constData()), 0);
        char title[128];
        GetPanelAttribute(panels[0], ATTR_TITLE, title, sizeof title);
        EXPECT_NE(std::string(title).find("ZK40"), std::string::npos);
    }
    DiscardPanel(panels[0]); // with its child panels
    for (int i = 1; i < 6; ++i)
        DiscardPanel(panels[i]);
    // The variable is removed only when this test set it itself from the fallback, so a value
    // given by the runner stays.
    if (resDir.isEmpty())
        qunsetenv("ZK40_RESOURCE_DIR");
}

} // namespace
