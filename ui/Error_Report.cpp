#include "Error_Report.h"

#include "File_Name.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

using workspace::withBytesShown;

namespace ui {

QString withFullStop(const QString &message)
{
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

void showError(QWidget *parent, const QString &message)
{
    // A name that is not UTF-8 shows its bytes, so it cannot pass for another.
    QMessageBox box(QMessageBox::Critical, u"Verlinta"_s, withFullStop(withBytesShown(message)),
                    QMessageBox::Ok, parent);
    // Messages quote file names and HTML; they must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString unknownErrorText()
{
    return u"Unknown error"_s;
}

} // namespace ui
