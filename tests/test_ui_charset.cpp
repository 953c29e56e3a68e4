// Language files in the code page their CharSet names, applied to the real main
// panel: umlauts and dashes arrive as written, and UTF-8 stays UTF-8.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <string>

#include "base/catalogue.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

// Builds a language file as CRLF lines: the fixed header, an optional CharSet entry, then a
// MAINPANEL section whose Title holds the raw bytes unchanged.
QByteArray languageFile(const char *charSet, const QByteArray &title)
{
    QByteArray text = "[LWCVI Language Resource File]\r\nVersion = 300\r\nMagic = -1395807027\r\n";
    // A null charSet leaves out the CharSet line entirely, which the "no entry" case relies on.
    if (charSet)
        text += QByteArray("CharSet = ") + charSet + "\r\n";
    return text + "\r\n[MAINPANEL]\r\nFlags = \"v\"\r\nTitle = \"" + title + "\"\r\n";
}

TEST(LanguageCharSet, FileIsReadInTheCodePageItsCharSetNames)
{
    zk40test::ensureUi();
    int panel = LoadPanel(0, "ZK40 Service.uir", MAINPANEL);
    ASSERT_GT(panel, 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each case pairs the bytes written to disk with the UTF-8 text the window must show, so
    // decoding is checked end to end.
    struct Case {
        const char *name;
        const char *charSet;   // null: no entry
        QByteArray title;      // bytes as the editor saved them
        const char *shown;     // UTF-8
    } cases[] = {
        {"Western", "0", "\xDC" "ber \x96 Gr\xF6\xDF" "e \x84" "a\x93 \x80", "Über – Größe „a“ €"},
        {"default", "1", "Ma\xDF \x97 \x85", "Maß — …"},
        {"no entry", nullptr, "\xC4nderung", "Änderung"},
        {"unknown number", "999", "\xE4\x96", "ä–"},
        {"Central European", "238", "\x8A" "koda \xE8" "\xE1st", "Škoda část"},
        {"Cyrillic", "204", "\xCF\xF0\xE8\xE1\xEE\xF0", "Прибор"},
        {"Greek", "161", "\xD3\xF5\xF3\xEA\xE5\xF5\xDE", "Συσκευή"},
        {"UTF-8 with Western CharSet", "0", "\xC3\x9C" "ber \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F" "e", "Über – Größe"},
        {"UTF-8 with Cyrillic CharSet", "204", "\xC3\x84nderung", "Änderung"},
        {"UTF-8 with byte-order mark", "0", "Stra\xC3\x9F" "e", "Straße"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = languageFile(c.charSet, c.title);
        // Only a case whose name contains "byte-order" gets the UTF-8 byte-order mark, placed
        // before the header, so renaming that case changes what it tests.
        if (std::string(c.name).find("byte-order") != std::string::npos)
            bytes.prepend("\xEF\xBB\xBF");
        // Each case writes its own file, named after the case, in the temporary directory.
        const QString path = dir.filePath(QString("%1.lwl").arg(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Resetting the title keeps a stale one from passing: "no entry" and "UTF-8 with Cyrillic
        // CharSet" both expect "Änderung".
        SetPanelAttribute(panel, ATTR_TITLE, "before");
        // The path is passed as UTF-8 bytes, and zero is required as the success result.
        ASSERT_EQ(LocalizePanel(panel, path.toUtf8().constData()), 0);
        // Read from the window itself, whatever encoding the C API hands out.
        QWidget *window = ui_test_panel_widget(panel);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle().toStdString(), c.shown);
    }
    DiscardPanel(panel);
}

} // namespace
