#pragma once
// The file dialog in Russian where Qt's own Russian falls short: the texts its
// catalogue lacks, and the size, type and date columns, which Qt writes in
// the system's language (sizes as "KiB" even in Russian).
#include <QString>
#include <QStringList>

class QDateTime;
class QFileInfo;
class QAbstractProxyModel;
class QObject;

namespace ui {

// Installs, once, the few translations of Qt's dialog texts that Qt's Russian
// catalogue lacks ("Folder" ...).
void installDialogTexts();

// A file's size as a Russian file list shows it: "1 байт", "3 байта",
// "1,50 КБ", "2,00 МБ".
[[nodiscard]] QString russianSize(qint64 bytes);
// A file's type: "Папка", the Russian name of its type where the system's type
// list has one, else "Файл TXT" by its suffix, else "Файл".
[[nodiscard]] QString russianType(const QFileInfo &info);
// The types the list shows for files that match `patterns` ("*.txt"): each
// pattern's own, plain text's (a file of any name may hold text), and "Папка".
[[nodiscard]] QStringList russianTypesOf(const QStringList &patterns);
// A date and time as "22.12.2026 08:42".
[[nodiscard]] QString russianDate(const QDateTime &time);

// A model for QFileDialog::setProxyModel that gives the size, type and date
// columns in Russian.
[[nodiscard]] QAbstractProxyModel *russianColumnsModel(QObject *parent);

} // namespace ui
