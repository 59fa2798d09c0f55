#include "Open_Dial.h"

#include "Dialog_Texts.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace ui {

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

void Open_Dialog::showEvent(QShowEvent *event)
{
    chosen_.clear();
    QFileDialog::showEvent(event);
    if (!sized_) {
        sized_ = true;
        sizeColumns();
    }
}

void Open_Dialog::sizeColumns()
{
    auto *view = findChild<QTreeView *>(u"treeView"_s);
    if (!view)
        return;
    // The widest of each column's usual texts, and the cell's own margins.
    const QFontMetrics metrics = view->fontMetrics();
    const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 12;
    const auto room = [&](const QStringList &samples) {
        int widest = 0;
        for (const QString &sample : samples)
            widest = qMax(widest, metrics.horizontalAdvance(sample));
        return widest + margins;
    };
    const int size = room({russianSize(1000), russianSize(qint64(1000) * 1024 * 1024)});
    const int type = room(russianTypesOf(firstPatterns()));
    const int date = room({russianDate(QDateTime(QDate(2000, 12, 28), QTime(20, 58)))});
    QHeaderView *header = view->header();
    header->resizeSection(1, size);
    header->resizeSection(2, type);
    header->resizeSection(3, date);
    header->resizeSection(0, qMax(view->viewport()->width() - size - type - date, date));
}

QStringList Open_Dialog::firstPatterns() const
{
    // "Текстовые файлы, скрипты ... (*.txt *.ino *.html)": the patterns in the last brackets.
    const QString first = nameFilters().value(0);
    const qsizetype open = first.lastIndexOf(u'(');
    const qsizetype close = first.lastIndexOf(u')');
    if (open < 0 || close < open)
        return {};
    return first.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
}

void Open_Dialog::accept()
{
    auto *const name = findChild<QLineEdit *>(u"fileNameEdit"_s);
    const QString typed = name ? name->text() : QString();
    if (!typed.contains(u'"')) {
        QFileDialog::accept();
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            chosen_ = selectedFiles().constFirst();
        return;
    }
    const QString path = directory().absoluteFilePath(typed);
    if (QFileInfo(path).isDir()) {
        // As Qt does with a folder's name: go into it.
        setDirectory(path);
        name->clear();
        return;
    }
    chosen_ = path;
    QDialog::accept();
}

void Open_Dialog::setUp()
{
    // First: a new model brings a new completer.
    setProxyModel(russianColumnsModel(this));
    auto *name = findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (!name)
        return;
    if (name->completer())
        new Suggestion_Guard(this, name->completer()->popup());
    // After Qt's own check of the name, which this connection follows.
    connect(name, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.contains(u'"'))
            return;
        if (auto *buttons = findChild<QDialogButtonBox *>(u"buttonBox"_s)) {
            if (QPushButton *open = buttons->button(QDialogButtonBox::Open))
                open->setEnabled(true);
        }
    });
}

} // namespace ui
