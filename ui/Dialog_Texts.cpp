/*
 * Puts Russian wording where Qt's file dialogs and file model would show other text. One path is a
 * translator, installed once for the whole application, that answers a handful of fixed strings.
 * The other is a proxy model that takes a file's size, type and date from a QFileSystemModel and
 * formats them with the same public functions other code can call. Type names come from the
 * system's MIME files, with the file's suffix as a fallback. Names already read are remembered in
 * tables without locks, so type lookups must stay on one thread.
 */
#include "Dialog_Texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

// What Qt's Russian catalogue lacks. Read from the file system model's own
// thread as well, so it is a constant table.
class Missing_Texts : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // A QTranslator with no loaded catalogue counts as empty, and installTranslator sends no
    // LanguageChange event for an empty one.
    [[nodiscard]] bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *source, const char *, int) const override
    {
        struct Entry
        {
            const char *context;
            const char *source;
            const char16_t *text;
        };
        static const Entry table[] = {
            {"QAbstractFileIconProvider", "Folder", u"Папка"},
            {"QAbstractFileIconProvider", "File", u"Файл"},
            {"QAbstractFileIconProvider", "%1 File", u"Файл %1"},
            {"QAbstractFileIconProvider", "Drive", u"Диск"},
            {"QAbstractFileIconProvider", "Shortcut", u"Ярлык"},
            {"QAbstractFileIconProvider", "Alias", u"Псевдоним"},
            {"QFileDialog", "Computer", u"Компьютер"},
            {"QFileDialog", "Drives", u"Диски"},
        };
        for (const Entry &e : table) {
            if (qstrcmp(e.context, context) == 0 && qstrcmp(e.source, source) == 0)
                return QString::fromUtf16(e.text);
        }
        // A null string, not merely an empty one, tells Qt to go on to the next installed
        // translator.
        return QString();
    }
};

// The Russian name of a MIME type from the system's type list, which Qt reads
// in the program's language only.
QString russianComment(const QString &mimeName)
{
    static QHash<QString, QString> known;
    const auto found = known.constFind(mimeName);
    if (found != known.constEnd())
        return *found;
    QString comment;
    // For text/plain this looks for mime/text/plain.xml in the data directories.
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                u"mime/"_s + mimeName + u".xml"_s);
    QFile xml(file);
    if (!file.isEmpty() && xml.open(QIODevice::ReadOnly)) {
        QXmlStreamReader reader(&xml);
        // Malformed XML also makes atEnd() true, so a broken file ends the loop with no name.
        while (!reader.atEnd() && comment.isEmpty()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"comment"_s
                && reader.attributes().value(u"xml:lang"_s) == u"ru"_s)
                comment = reader.readElementText();
        }
    }
    // An empty result is stored too, so a type without a Russian name costs only one file search.
    known.insert(mimeName, comment);
    return comment;
}

// A file whose type the system's list does not name.
QString typeBySuffix(const QFileInfo &info)
{
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? u"Файл"_s : u"Файл "_s + suffix.toUpper();
}

const QLocale &russianLocale()
{
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return russian;
}

// Between Qt's file model and the dialog's views, so the list and a screen
// reader alike get the Russian texts.
class Russian_Columns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // The name column, other roles such as icons, and any other kind of source model pass
        // through unchanged.
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : russianSize(files->size(source));
        case 2: {
            // The type looks into the file itself; a view asks on every
            // paint, so the answer is kept until the file changes.
            const QDateTime modified = files->lastModified(source);
            auto known = types_.find(info.filePath());
            // A changed modification time replaces the entry for that path; entries are never
            // removed.
            if (known == types_.end() || known->first != modified)
                known = types_.insert(info.filePath(), {modified, russianType(info)});
            return known->second;
        }
        // Only column 3 gets here, since the test above lets through 1 to 3.
        default:
            return russianDate(files->lastModified(source));
        }
    }

private:
    // Keyed by file path; mutable because data() is const.
    mutable QHash<QString, std::pair<QDateTime, QString>> types_;
};

} // namespace

void installDialogTexts()
{
    static Missing_Texts *texts = nullptr;
    if (texts)
        return;
    // The application object must exist by now, as it becomes the owner.
    texts = new Missing_Texts(QCoreApplication::instance());
    QCoreApplication::installTranslator(texts);
}

QString russianSize(qint64 bytes)
{
    if (bytes < 1024) {
        // 1, 21 байт; 2-4, 22-24 байта; the rest байт (11-14 too).
        const qint64 tens = bytes % 100, ones = bytes % 10;
        // The last two digits settle the exception: 22 gives байта, but 12 and 112 give байт.
        const bool few = ones >= 2 && ones <= 4 && !(tens >= 12 && tens <= 14);
        return QString::number(bytes) + (few ? u" байта"_s : u" байт"_s);
    }
    static const char16_t *const units[] = {u"КБ", u"МБ", u"ГБ", u"ТБ", u"ПБ", u"ЭБ"};
    double value = double(bytes);
    int unit = -1;
    // At least one division happens, so unit is a valid index afterwards: 1536 becomes 1.5 with
    // unit 0, shown as "1,50 КБ". The largest qint64 comes to 8 ЭБ, the last unit.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    return russianLocale().toString(value, 'f', 2) + u' ' + QString::fromUtf16(units[unit]);
}

QString russianType(const QFileInfo &info)
{
    if (info.isDir())
        return u"Папка"_s;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    const QString comment = russianComment(type.name());
    if (!comment.isEmpty())
        return comment;
    return typeBySuffix(info);
}

QStringList russianTypesOf(const QStringList &patterns)
{
    QStringList types{u"Папка"_s, russianComment(u"text/plain"_s)};
    const QMimeDatabase mime;
    for (const QString &pattern : patterns) {
        // A pattern becomes a sample file name, "*.txt" turning into "x.txt"; no such file has to
        // exist, since only the name is matched.
        const QString name = pattern.startsWith(u'*') ? u"x"_s + pattern.mid(1) : pattern;
        const QList<QMimeType> known = mime.mimeTypesForFileName(name);
        for (const QMimeType &type : known)
            types << russianComment(type.name());
        if (known.isEmpty())
            types << typeBySuffix(QFileInfo(name));
    }
    // Types without a Russian name left empty strings, which equal a null QString and go here.
    // Removing duplicates keeps the first of each, so the order stands.
    types.removeAll(QString());
    types.removeDuplicates();
    return types;
}

QString russianDate(const QDateTime &time)
{
    return russianLocale().toString(time, u"dd.MM.yyyy HH:mm"_s);
}

QAbstractProxyModel *russianColumnsModel(QObject *parent)
{
    return new Russian_Columns(parent);
}

} // namespace ui
