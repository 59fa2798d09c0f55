#pragma once
// The colours of the main window's indicators and step digits, and the one
// way to set and read them, so a command and a test speak of the same thing.
#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace ui {

namespace indicator {
inline constexpr QRgb Red = qRgb(255, 0, 0);
inline constexpr QRgb Lime = qRgb(0, 255, 0);
inline constexpr QRgb Yellow = qRgb(255, 255, 0);
inline constexpr QRgb White = qRgb(255, 255, 255);
inline constexpr QRgb Green = qRgb(0, 128, 0);
} // namespace indicator

// What the colour of an indicator (Ind_0, Ind_1) or step digit (Lab_1 to
// Lab_4) means, for a screen reader: "не загружен", "шаг выполнен" ...
[[nodiscard]] QString indicatorState(const QString &name, QRgb colour);

// Fills an indicator panel (Ind_0, Ind_1) with colour; its accessible
// description says what that means.
void setIndicator(QWidget *indicator, QRgb colour);
[[nodiscard]] QColor indicatorColour(const QWidget *indicator);

// The text colour of a step digit (Lab_1 to Lab_4), and its description.
void setDigitColour(QLabel *digit, QRgb colour);
[[nodiscard]] QColor digitColour(const QLabel *digit);

} // namespace ui
