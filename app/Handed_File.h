#pragma once
// What the open window does with a file a later start handed over.
#include <QString>

namespace ui {
class TForm1;
}

namespace app {

class Hand_Over_Listener;

// Each file handed over is loaded as "..." loads a chosen one, with the
// window brought to the front; while a dialog or menu of the window is open
// it waits for it to close, so it never changes the text under a question.
void openHandedFiles(const Hand_Over_Listener &listener, ui::TForm1 &form);

} // namespace app
