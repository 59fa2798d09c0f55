/*
 * Collects the files to serve from the named files and folders, gives each its URL path, and reads
 * a file's bytes up to a limit. listBundle makes one Walk, calls add for each source and then
 * finish. add and the recursive walk gather into shared lists, which finish sorts, clears of
 * repeats and checks for two files at one path. Exclusion is tested before a folder is entered or
 * a name's encoding is checked, so an excluded name cannot raise the UTF-8 error.
 */
#include "Bundle_Walk.h"

#include "File_Io.h"
#include "File_Name.h"
#include "Path_Status.h"
#include "System_Reason.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::Failure;
using workspace::File_Reader;
using workspace::folderOfPath;
using workspace::isFolder;
using workspace::nameFromBytes;
using workspace::nameToBytes;
using workspace::notAFileName;
using workspace::openFailure;
using workspace::openRegularFile;
using workspace::qtKeepsName;
using workspace::readAllBytes;
using workspace::systemReason;
using workspace::throwCannotOpen;
using workspace::Unique_Fd;

namespace literal {

namespace {

// Tells whether two paths lead to the same file, by device and inode.
struct File_Id
{
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    bool operator==(const File_Id &o) const
    {
        // An unknown id equals nothing, not even another unknown one, so files that stat cannot
        // reach are not taken for each other and an empty skip matches no file.
        return known && o.known && device == o.device && inode == o.inode;
    }
};

File_Id idOf(const QString &path)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    struct stat st = {};
    // stat follows links, so a link and its target get the same id.
    if (!name || ::stat(name->constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

struct Found
{
    Bundle_File file;
    QByteArray key; // the path's UTF-8, to sort by
    File_Id id;
};

[[noreturn]] void throwNotUtf8(const QString &shown)
{
    throw Failure(u"Cannot bundle \""_s + shown
                  + u"\": its name is not UTF-8, so no URL path can hold it"_s);
}

QString joined(const QString &folder, const QString &name)
{
    // At the top of a source the relative folder is empty; adding a slash there would turn
    // "app.css" into "/app.css".
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString withoutTrailingSlash(QString path)
{
    // The size test keeps "/" itself; "/srv/web//" becomes "/srv/web".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The names in a folder, hidden ones left out, in byte order.
QStringList namesIn(const QString &folder, const QString &shown)
{
    const std::optional<QByteArray> name = nameToBytes(folder);
    std::unique_ptr<DIR, int (*)(DIR *)> dir(name ? ::opendir(name->constData()) : nullptr,
                                             &::closedir);
    if (!dir)
        throwCannotOpen(shown, name ? systemReason(errno) : notAFileName());
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before every call.
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        // This also drops "." and "..", which would lead the walk back into the same folder or up
        // to its parent.
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0)
        throwCannotOpen(shown, systemReason(errno));
    std::sort(names.begin(), names.end());
    QStringList list;
    for (const QByteArray &n : names)
        list.append(nameFromBytes(n));
    return list;
}

// Gathers the files of all sources. It keeps a reference to the sources, which must outlive it.
// finish comes once, after the last add: a second call would append the files to the listing
// again.
class Walk
{
public:
    explicit Walk(const Bundle_Sources &sources)
        : sources_(sources), skip_(sources.skip.isEmpty() ? QString() : absolutePath(sources.skip)),
          skipId_(sources.skip.isEmpty() ? File_Id() : idOf(sources.skip))
    {
        for (const QString &pattern : sources.excludes)
            patterns_.append(nameToBytes(pattern).value_or(pattern.toUtf8()));
    }

    void add(const QString &source)
    {
        const QString whole = withoutTrailingSlash(absolutePath(source));
        const bool folder = isFolder(source);
        QString relative;
        if (!sources_.root.isEmpty()) {
            const QString root = withoutTrailingSlash(absolutePath(sources_.root));
            // The slash at the end keeps a root of "/srv/web" from accepting "/srv/website";
            // "/srv/web/css/app.css" gives "css/app.css".
            const QString prefix = root.endsWith(u'/') ? root : root + u'/';
            if (whole != root && !whole.startsWith(prefix))
                throw Bundle_Names_Error(u"'"_s + source + u"' is not in --root '"_s + sources_.root
                                         + u"'"_s);
            relative = whole == root ? QString() : whole.sliced(prefix.size());
        } else if (!folder) {
            // With no root, a named file is served by its last name alone, while a named folder
            // leaves relative empty, so its entries start at the top.
            relative = whole.sliced(whole.lastIndexOf(u'/') + 1);
        }
        // An empty relative path is the root or the named folder itself; it is not tested, because
        // a pattern such as "*" matches an empty string too.
        if (!relative.isEmpty() && excluded(relative))
            return;
        if (!folder) {
            take(source, relative);
            listing_.folders.append(folderOfPath(whole));
            return;
        }
        std::vector<File_Id> above;
        walk(source, relative, above);
    }

    Bundle_Listing finish()
    {
        std::stable_sort(found_.begin(), found_.end(),
                         [](const Found &a, const Found &b) { return a.key < b.key; });
        for (qsizetype i = 0; i < found_.size(); ++i) {
            // Sorting has put equal keys side by side, so comparing each entry with the one before
            // it finds every clash.
            if (i > 0 && found_[i].key == found_[i - 1].key) {
                const Found &a = found_[i - 1];
                const Found &b = found_[i];
                // The same file named twice (a folder and a file in it) is one.
                if (a.id == b.id || a.file.shown == b.file.shown)
                    continue;
                throw Bundle_Names_Error(u"two files at "_s + b.file.path + u": '"_s + a.file.shown
                                         + u"' and '"_s + b.file.shown + u"'"_s);
            }
            listing_.files.append(found_[i].file);
        }
        if (listing_.files.isEmpty())
            throw Failure(u"No file to bundle: the folders are empty, or all they hold is "
                          u"hidden or excluded"_s);
        // Several named files may share a folder, and a folder may be reached from more than one
        // source.
        listing_.folders.removeDuplicates();
        return listing_;
    }

private:
    // Matched by the name's own bytes, so a name that is not UTF-8 can be
    // excluded too.
    bool excluded(const QString &relative) const
    {
        const QByteArray path = nameToBytes(relative).value_or(relative.toUtf8());
        const QByteArray name = path.sliced(path.lastIndexOf('/') + 1);
        return std::any_of(patterns_.begin(), patterns_.end(), [&](const QByteArray &pattern) {
            return ::fnmatch(pattern.constData(), name.constData(), 0) == 0
                   || ::fnmatch(pattern.constData(), path.constData(), FNM_PATHNAME) == 0;
        });
    }

    void take(const QString &shown, const QString &relative)
    {
        if (!qtKeepsName(relative))
            throwNotUtf8(shown);
        const File_Id id = idOf(shown);
        // The path comparison works even where stat gives no id; the id finds the skipped file
        // through a link or another route.
        if ((!skip_.isEmpty() && absolutePath(shown) == skip_) || id == skipId_)
            return;
        // A base path of "/ui" and "css/app.css" give "/ui/css/app.css"; an empty base path still
        // leaves the leading slash.
        const QString path = sources_.basePath + u'/' + relative;
        found_.append({{path, shown}, path.toUtf8(), id});
    }

    // `above` holds the folders from the source down to this one: a folder
    // met again among them is reached through a loop of links.
    void walk(const QString &shown, const QString &relative, std::vector<File_Id> &above)
    {
        const File_Id id = idOf(shown);
        // Only the folders above are searched, not all those seen: a folder linked from two places
        // side by side is walked twice, under both paths, and is no loop.
        if (std::find(above.begin(), above.end(), id) != above.end())
            throwCannotOpen(shown, systemReason(ELOOP));
        if (!qtKeepsName(relative))
            throwNotUtf8(shown);
        listing_.folders.append(absolutePath(shown));
        above.push_back(id);
        for (const QString &name : namesIn(shown, shown)) {
            const QString path = joined(shown, name);
            const QString inner = joined(relative, name);
            if (excluded(inner))
                continue;
            if (!qtKeepsName(name))
                throwNotUtf8(path);
            if (isFolder(path))
                walk(path, inner, above);
            else
                take(path, inner);
        }
        // Taken off again so that the next folder beside this one does not find it among those
        // above.
        above.pop_back();
    }

    const Bundle_Sources &sources_;
    const QString skip_;
    const File_Id skipId_;
    QList<QByteArray> patterns_;
    QList<Found> found_;
    Bundle_Listing listing_;
};

} // namespace

Bundle_Listing listBundle(const Bundle_Sources &sources)
{
    Walk walk(sources);
    for (const QString &source : sources.sources)
        walk.add(source);
    return walk.finish();
}

QByteArray readBundleFile(const QString &file)
{
    int error = 0;
    Unique_Fd fd = openRegularFile(file, error);
    if (!fd.isOpen())
        throwCannotOpen(file, openFailure(error));
    // The reader takes over the descriptor; fd must not be used after this.
    File_Reader reader(std::move(fd));
    QByteArray bytes;
    const bool fits = readAllBytes(reader, bytes, Bundle_File_Limit);
    // A read error is reported ahead of the size limit, so EFBIG is given only when no read error
    // was recorded.
    if (reader.error() != 0)
        throwCannotOpen(file, systemReason(reader.error()));
    if (!fits)
        throwCannotOpen(file, systemReason(EFBIG));
    return bytes;
}

} // namespace literal
