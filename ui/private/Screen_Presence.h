#pragma once
// What keeps the main window and its dialogs where a person can see them
// under a window manager, which places a window only once it is shown and
// may minimise a window together with the dialogs it owns.
#include <functional>

class QWidget;

namespace ui {

// Runs `then` once `window`, just shown, is on the screen (at once when it
// is already, or when it is not shown at all; after a second at most): only
// then has the window manager given it its place, and a box centred over it
// before would stand at the screen's top left corner.
void whenOnScreen(QWidget *window, std::function<void()> then);

// When `window` was minimised while one of the program's dialogs is open,
// brings both back. Some window managers (openbox) offer minimise on every
// dialog, whatever its hints, and minimise its owner with it: nothing would
// be left on the screen to answer.
void keepOpenDialogInView(QWidget *window);

} // namespace ui
