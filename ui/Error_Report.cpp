#include "Error_Report.h"

#include "File_Name.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

using workspace::withBytesShown;

namespace ui {

QString With_Full_Stop(const QString &message)
{
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

void Show_Error(QWidget *parent, const QString &message)
{
    // A name that is not UTF-8 shows its bytes, so it cannot pass for another.
    QMessageBox box(QMessageBox::Critical, u"Verlinta"_s, With_Full_Stop(withBytesShown(message)),
                    QMessageBox::Ok, parent);
    // Messages quote file names and HTML; they must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString Unknown_Error_Text()
{
    return u"Unknown error"_s;
}

} // namespace ui
