#include "Indicators.h"

#include <QLabel>
#include <QPalette>

namespace {

// Every colour group alike: an inactive window must show the same state.
void setRole(QWidget *widget, QPalette::ColorRole role, QRgb colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(colour));
    widget->setPalette(palette);
}

} // namespace

void Set_Indicator(QWidget *indicator, QRgb colour)
{
    indicator->setAutoFillBackground(true);
    setRole(indicator, QPalette::Window, colour);
}

QColor Indicator_Colour(const QWidget *indicator)
{
    return indicator->palette().color(QPalette::Window);
}

void Set_Digit_Colour(QLabel *digit, QRgb colour)
{
    setRole(digit, QPalette::WindowText, colour);
}

QColor Digit_Colour(const QLabel *digit)
{
    return digit->palette().color(QPalette::WindowText);
}
