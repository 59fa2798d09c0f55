#include "Open_Dial.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The suggestion list is a popup window of its own that takes every click and
// key while it shows. Qt's completer hides it after a key only when its field
// lost the focus; Enter in the field ends the dialog, yet the field keeps the
// focus (the popup still holds it), so the list stayed on screen over the main
// window, ate the next click and sent the keys to the hidden field. And the
// file system model may answer after a quick Enter, showing it then.
class Suggestion_Guard : public QObject
{
public:
    Suggestion_Guard(QFileDialog *dialog, QWidget *list)
        : QObject(dialog), dialog_(dialog), list_(list)
    {
        dialog->installEventFilter(this);
        list->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == dialog_ && event->type() == QEvent::Hide && list_)
            list_->hide();
        if (watched == list_ && event->type() == QEvent::Show && !dialog_->isVisible()) {
            // Not from inside its own show: hide it as soon as that is done.
            QTimer::singleShot(0, list_, [list = list_] {
                if (list)
                    list->hide();
            });
        }
        return false;
    }

private:
    QFileDialog *dialog_;
    QPointer<QWidget> list_;
};

} // namespace

void Keep_Suggestions_With(QFileDialog *dialog)
{
    auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (!name || !name->completer())
        return;
    new Suggestion_Guard(dialog, name->completer()->popup());
}
