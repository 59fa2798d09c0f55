/*
 * Turns a state colour into a widget's palette entry and a Russian accessible description, set
 * together so that sight and screen reader agree. The palette is the only store: the getters read
 * the colour back from it.
 */
#include "Indicators.h"

#include <QLabel>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

// Every colour group alike: an inactive window must show the same state.
void setRole(QWidget *widget, QPalette::ColorRole role, QRgb colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(colour));
    widget->setPalette(palette);
}

} // namespace

// The same colour reads differently by name: Lime is "файл загружен" for Ind_0 but "выполнено
// преобразованием" for a digit. Any name other than Ind_0 and Ind_1 gets the digit texts.
QString indicatorState(const QString &name, QRgb colour)
{
    if (name == u"Ind_0"_s)
        return colour == indicator::Lime ? u"файл загружен"_s : u"файл не загружен"_s;
    if (name == u"Ind_1"_s) {
        switch (colour) {
        case indicator::Lime:
            return u"файл для записи выбран"_s;
        case indicator::Green:
            return u"текст записан"_s;
        default:
            return u"текст не записан"_s;
        }
    }
    switch (colour) {
    case indicator::Red:
        return u"шаг не выполнен"_s;
    case indicator::Yellow:
        return u"шаг выполнен"_s;
    case indicator::Lime:
        return u"выполнено преобразованием"_s;
    // White and Green both land here.
    default:
        return u"ничего не загружено или результат записан"_s;
    }
}

void setIndicator(QWidget *indicator, QRgb colour)
{
    // Without this a plain child widget does not paint its Window colour.
    indicator->setAutoFillBackground(true);
    setRole(indicator, QPalette::Window, colour);
    // The object name must be set before this call, since it picks the text.
    indicator->setAccessibleDescription(indicatorState(indicator->objectName(), colour));
}

QColor indicatorColour(const QWidget *indicator)
{
    return indicator->palette().color(QPalette::Window);
}

void setDigitColour(QLabel *digit, QRgb colour)
{
    setRole(digit, QPalette::WindowText, colour);
    digit->setAccessibleDescription(indicatorState(digit->objectName(), colour));
}

QColor digitColour(const QLabel *digit)
{
    return digit->palette().color(QPalette::WindowText);
}

} // namespace ui
