#include "Indicators.h"

#include <QLabel>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

// Every colour group alike: an inactive window must show the same state.
void Set_Role(QWidget *widget, QPalette::ColorRole role, QRgb colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(colour));
    widget->setPalette(palette);
}

} // namespace

QString Indicator_State(const QString &name, QRgb colour)
{
    if (name == u"Ind_0"_s)
        return colour == Indicator::Lime ? u"файл загружен"_s : u"файл не загружен"_s;
    if (name == u"Ind_1"_s) {
        switch (colour) {
        case Indicator::Lime:
            return u"файл для записи выбран"_s;
        case Indicator::Green:
            return u"текст записан"_s;
        default:
            return u"текст не записан"_s;
        }
    }
    switch (colour) {
    case Indicator::Red:
        return u"шаг не выполнен"_s;
    case Indicator::Yellow:
        return u"шаг выполнен"_s;
    case Indicator::Lime:
        return u"выполнено преобразованием"_s;
    default:
        return u"ничего не загружено или результат записан"_s;
    }
}

void Set_Indicator(QWidget *indicator, QRgb colour)
{
    indicator->setAutoFillBackground(true);
    Set_Role(indicator, QPalette::Window, colour);
    indicator->setAccessibleDescription(Indicator_State(indicator->objectName(), colour));
}

QColor Indicator_Colour(const QWidget *indicator)
{
    return indicator->palette().color(QPalette::Window);
}

void Set_Digit_Colour(QLabel *digit, QRgb colour)
{
    Set_Role(digit, QPalette::WindowText, colour);
    digit->setAccessibleDescription(Indicator_State(digit->objectName(), colour));
}

QColor Digit_Colour(const QLabel *digit)
{
    return digit->palette().color(QPalette::WindowText);
}

} // namespace ui
