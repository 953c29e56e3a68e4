// How the window looks on Windows: the system's interface font is the face
// that is drawn (not a stand-in that the font database picks when it cannot
// use the system's), and the main panel's fields draw the values set into
// them, numbers and texts alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <cstdlib>

#include "base/catalogue.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

// Pixels that stand out from a field's background (its most frequent
// colour): its text, drawn dimmed or not.
int textPixels(QWidget *w)
{
    const QImage image = w->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    int standing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            standing += std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 60;
    return standing;
}

TEST(WinLook, TheSystemFontIsTheFaceDrawn)
{
    zk40test::ensureUi();
    const QFont font = QApplication::font();
    EXPECT_FALSE(QFontDatabase::styles(font.family()).isEmpty()) << font.family().toStdString();
    EXPECT_EQ(QFontInfo(font).family().toStdString(), font.family().toStdString());
}

TEST(WinLook, MainPanelFieldsDrawTheirValues)
{
    zk40test::ensureUi();
    const int panel = LoadPanel(0, "ZK40 Service.uir", MAINPANEL);
    ASSERT_GT(panel, 0);
    DisplayPanel(panel);
    // The serial number as it starts (dimmed, before a connect) and as a
    // connected device shows it; the address as the user types it.
    struct Field { int control; bool dimmed; const char *text; };
    const Field fields[] = {{MAINPANEL_ADDRESS, false, nullptr}, {MAINPANEL_SERIAL, true, "ZK40-000123"},
                            {MAINPANEL_SERIAL, false, "ZK40-000123"}};
    for (const Field &f : fields) {
        QWidget *w = ui_test_widget(panel, f.control);
        ASSERT_NE(w, nullptr) << f.control;
        SetCtrlAttribute(panel, f.control, ATTR_DIMMED, f.dimmed);
        if (f.text)
            SetCtrlVal(panel, f.control, "");
        else
            SetCtrlVal(panel, f.control, 1);
        const int before = textPixels(w);
        if (f.text)
            SetCtrlVal(panel, f.control, f.text);
        else
            SetCtrlVal(panel, f.control, 255);
        EXPECT_GT(textPixels(w), before + 10)
            << "control " << f.control << (f.dimmed ? " dimmed" : "") << ": its value is not drawn";
    }
    DiscardPanel(panel);
}

} // namespace
