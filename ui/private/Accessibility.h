#pragma once
// What a screen reader is told about the main window beyond what Qt tells it
// by itself: the window is a frame, the panel a panel, an indicator a label
// that says its state, the credit a link that opens its page, and the shadow
// copies of the title and the credit are not there for it.
#include <QLabel>

namespace ui {

// Installs, once, the interfaces that say so.
void installAccessibility();

// A label that only draws the shadow of another (Lab_zagolovok0, Label10):
// hidden from screen readers, which would read its text twice. A class of its
// own, since Qt's interface for a plain QLabel would answer first.
class TShadow_Label : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
};

} // namespace ui
