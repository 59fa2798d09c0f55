// What a person sees of a control's colour: pixels of the window as drawn,
// not the palette the code set (a palette role the widget does not paint
// with would pass a palette check and show grey on screen).
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>

// The window's pixels where the control lies, as they are drawn.
inline QImage shownPixels(const QWidget *control)
{
    QWidget *window = control->window();
    const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
    return window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour a filled control shows: the pixel at its centre.
inline QColor shownFill(const QWidget *control)
{
    const QImage pixels = shownPixels(control);
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
}

// The colour a label's text is drawn in: the commonest colour of its pixels
// other than the background it lies on (its top left pixel). The strokes of
// a large digit are mostly pure colour, their edges blends.
inline QColor shownInk(const QWidget *label)
{
    const QImage pixels = shownPixels(label);
    const QRgb background = pixels.pixel(0, 0);
    QHash<QRgb, int> count;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = pixels.pixel(x, y);
            if (pixel != background)
                ++count[pixel];
        }
    }
    QRgb ink = background;
    int most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ink = it.key();
        }
    }
    return QColor(ink);
}
