// Numbers as the window shows them: with the decimal separator of the
// interface language (a comma in German, a point in English) and no group
// separator, whatever the system's own locale is. The fields, the status
// line, tooltips, charts, tables and reports all show numbers through here;
// what goes on the wire or into a file keeps the point and never does.
#include <QLocale>

#include <cmath>

#include "ui/ui_p.h"

namespace zk40ui {

// The interface language's locale: LoadPlatformTranslation makes it the
// default whenever the language changes.
static QLocale shownLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString shownNumber(double value, int decimals)
{
    if (decimals >= 0)
        return shownLocale().toString(value, 'f', std::min(decimals, 15));
    return shownLocale().toString(value, 'g', 16);
}

QString shownNumberText(const QString &pointText)
{
    const QString separator = shownLocale().decimalPoint();
    QString text = pointText;
    // Only the point between two digits is a decimal point ("z.B." or a
    // trailing full stop stay as they are).
    for (qsizetype i = 1; i + 1 < text.size(); i++)
        if (text[i] == '.' && text[i - 1].isDigit() && text[i + 1].isDigit())
            text.replace(i, 1, separator);
    return text;
}

} // namespace zk40ui

int NumberText(double value, int decimals, char *buf, int size)
{
    zk40ui::copyOut(zk40ui::shownNumber(value, decimals), buf, size);
    return UIE_NO_ERROR;
}

int LocalizeNumberText(const char *pointText, char *buf, int size)
{
    zk40ui::copyOut(zk40ui::shownNumberText(QString::fromUtf8(pointText ? pointText : "")), buf, size);
    return UIE_NO_ERROR;
}
