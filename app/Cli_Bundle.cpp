/*
 * Turns command-line options into a byte job, and that job into the bytes of a header holding
 * either one gzipped file or a bundle of files. The job is built once and then only read, so a
 * watch can make the header and ask for the paths to watch again and again from the same job. For
 * a bundle, data runs from the listing through the file contents to the bundle, which must pass
 * its name and size checks before any header text is composed. Nothing here writes to the target:
 * results are returned, and failures leave as exceptions.
 */
#include "Cli_Bundle.h"

#include "Bundle_Header.h"
#include "Byte_Array.h"
#include "Cli_Convert.h"
#include "Failure.h"
#include "Gzip_Member.h"
#include "Path_Status.h"
#include "System_Reason.h"

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::Failure;
using workspace::folderOfPath;
using workspace::isFolder;
using workspace::Message_Error;
using workspace::systemReason;
using workspace::throwCannotOpen;

namespace app {

namespace {

QByteArray readSource(const QString &source)
{
    if (source != u"-")
        return literal::readBundleFile(source);
    // An empty result means only that the input went over the limit, since readStandardInput
    // throws when a read fails. That is why it can be reported as EFBIG without asking errno.
    std::optional<QByteArray> bytes = readStandardInput(literal::Bundle_File_Limit);
    if (!bytes)
        throwCannotOpen(u"-"_s, systemReason(EFBIG));
    return *std::move(bytes);
}

// One file of each data array, the biggest first: those a budget names.
QList<const literal::Bundle_Entry *> biggest(const literal::Bundle &bundle,
                                             qsizetype aboveBytes = -1)
{
    // The result points into bundle.files, so it holds only while the bundle is neither moved nor
    // changed. The default bound of -1 lets empty files in, since 0 > -1.
    QList<const literal::Bundle_Entry *> entries;
    QList<bool> named(bundle.data.size(), false);
    for (const literal::Bundle_Entry &entry : bundle.files) {
        // Files with equal data share one array, and the first of them in bundle order speaks for
        // it. With data indexes 0, 0, 1 the first and third files are listed.
        if (!named[entry.data] && bundle.storedSize(entry) > aboveBytes) {
            named[entry.data] = true;
            entries.append(&entry);
        }
    }
    // The stable sort keeps files of equal size in bundle order, so the same bundle gives the same
    // message.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto *a, const auto *b) {
        return bundle.storedSize(*a) > bundle.storedSize(*b);
    });
    return entries;
}

QString listed(const literal::Bundle &bundle, const QList<const literal::Bundle_Entry *> &entries)
{
    constexpr qsizetype Named = 3;
    QStringList shown;
    // Five entries give the first three with their sizes and then "...", while three or fewer are
    // listed in full. The callers pass lists sorted by size, so the names kept are the biggest.
    for (qsizetype i = 0; i < std::min(Named, entries.size()); ++i)
        shown.append(entries[i]->path + u' ' + QString::number(bundle.storedSize(*entries[i])));
    if (entries.size() > Named)
        shown.append(u"..."_s);
    return shown.join(u", "_s);
}

// Budgets fail the run before anything is written.
void checkBudgets(const Byte_Job &job, const literal::Bundle &bundle)
{
    const QString total = QString::number(bundle.flashSize());
    // With a limit of 32767, most is 32766: a file storing 32766 bytes passes and one storing
    // 32767 fails. A limit of 0 gives -1, which even an empty file exceeds, as its array still
    // holds the NUL.
    if (job.maxSize) {
        // sizeof an array is its bytes and the literal's NUL: AVR's limit of
        // 32767 is that of sizeof.
        const qsizetype most = qsizetype(std::max<qint64>(*job.maxSize - 1, -1));
        const QList<const literal::Bundle_Entry *> over = biggest(bundle, most);
        if (!over.isEmpty())
            throw Failure(u"--max-size %1: %2 more than %3 bytes (an array adds a NUL): %4; "
                          u"%5 bytes in all"_s.arg(QString::number(*job.maxSize),
                                                   over.size() == 1 ? u"1 file stores"_s
                                                                    : QString::number(over.size())
                                                                          + u" files store"_s,
                                                   QString::number(std::max<qsizetype>(most, 0)),
                                                   listed(bundle, over), total));
    }
    // A bundle of exactly the limit passes. No lower bound is given to biggest here, because the
    // sum can be too large while each file is small.
    if (job.maxFlash && bundle.flashSize() > *job.maxFlash)
        throw Failure(u"--max-flash %1: the bundle stores %2 bytes; the biggest: %3"_s.arg(
            QString::number(*job.maxFlash), total, listed(bundle, biggest(bundle))));
}

} // namespace

Byte_Job makeByteJob(const Cli_Options &options)
{
    Byte_Job job;
    job.bundle = options.bundle;
    // Filled by position, so the order here has to follow the order of the fields in the type.
    job.sources = {options.sources, options.root, options.basePath, options.excludes,
                   options.target};
    job.source = options.source;
    job.target = options.target;
    job.name = options.name;
    job.progmem = options.progmem;
    job.length = options.length;
    job.gzip = options.gzip;
    job.maxSize = options.maxSize;
    job.maxFlash = options.maxFlash;
    // Left unset without a server option, and makeByteHeader then adds no server code.
    if (options.server)
        job.server = literal::Server_Options{*options.server, options.basePath, options.cacheHtml,
                                             options.cacheAssets, options.spa};
    return job;
}

Byte_Header makeByteHeader(const Byte_Job &job)
{
    // Only the bytes are filled in here; the bundle and the listing stay empty, so a caller has to
    // test job.bundle before using them.
    if (!job.bundle) {
        const QByteArray member = literal::gzipMember(readSource(job.source));
        return {literal::byteArraySource(member, {job.name, job.progmem, job.length}), {}, {}};
    }
    const literal::Bundle_Listing listing = literal::listBundle(job.sources);
    QList<literal::Bundle_Input> inputs;
    for (const literal::Bundle_File &file : listing.files)
        inputs.append({file.path, literal::readBundleFile(file.shown)});
    literal::Bundle bundle = literal::makeBundle(std::move(inputs), job.gzip);
    // Both checks throw on failure, so they stand before the header is generated and no caller
    // ever receives bytes that break a budget.
    literal::checkPathMacros(bundle, job.name);
    checkBudgets(job, bundle);
    const QByteArray serve =
        job.server ? literal::serverCode(bundle, job.name, *job.server) : QByteArray();
    QByteArray header = literal::bundleHeader(bundle, job.name, job.progmem, serve);
    // The bundle is moved only now, since the server code and the header are both made from it.
    // The listing goes along so that a depfile names the files this header was made from, without
    // a second walk that might find others.
    return {std::move(header), std::move(bundle), listing};
}

QString bundleReport(const literal::Bundle &bundle)
{
    // Starts at the length of the heading "path", so the columns line up even when each path is
    // shorter.
    qsizetype width = 4;
    qsizetype bytes = 0;
    for (const literal::Bundle_Entry &entry : bundle.files) {
        width = std::max(width, entry.path.size());
        // Files that share an array each count here, so this is the total size of the inputs and
        // can be well above what is stored.
        bytes += entry.fileSize;
    }
    const auto row = [&](const QString &path, const QString &size, const QString &stored,
                         const QString &gzip, const QString &type) -> QString {
        return path.leftJustified(width) + u' ' + size.rightJustified(10) + u' '
               + stored.rightJustified(10) + u"  "_s + gzip.leftJustified(4) + u"  "_s + type
               + u'\n';
    };
    QString report = row(u"path"_s, u"size"_s, u"stored"_s, u"gzip"_s, u"type"_s);
    // Indexed by data array, each slot holds the first file seen with that data. Later files with
    // the same data are marked with that file's path.
    QList<const literal::Bundle_Entry *> firstOfData(bundle.data.size(), nullptr);
    for (const literal::Bundle_Entry &entry : bundle.files) {
        QString type = entry.type;
        if (const literal::Bundle_Entry *first = firstOfData[entry.data])
            type += u" (stored once, with "_s + first->path + u')';
        else
            firstOfData[entry.data] = &entry;
        report +=
            row(entry.path, QString::number(entry.fileSize),
                QString::number(bundle.storedSize(entry)), entry.gzip ? u"yes"_s : u"no"_s, type);
    }
    const qsizetype count = bundle.files.size();
    report += u"%1 %2, %3 bytes, stored in %4 bytes of flash\n"_s.arg(
        QString::number(count), count == 1 ? u"file"_s : u"files"_s, QString::number(bytes),
        QString::number(bundle.flashSize()));
    return report;
}

Watched_Paths watchedPaths(const Byte_Job &job)
{
    if (!job.bundle) {
        // The folder is returned with the file, so that a file removed and made again can still be
        // noticed.
        const QString file = absolutePath(job.source);
        return {{file}, {folderOfPath(file)}, {}};
    }
    Watched_Paths paths;
    try {
        const literal::Bundle_Listing listing = literal::listBundle(job.sources);
        for (const literal::Bundle_File &file : listing.files)
            paths.files.append(absolutePath(file.shown));
        paths.folders = listing.folders;
    } catch (const Message_Error &error) {
        // What can still be seen: the sources named, where the problem may go.
        paths.problem = error.message();
        // Each source goes in as a folder or, when it is not one, as a file, and its parent folder
        // goes in as well. A source that is missing now can then be noticed once it appears.
        for (const QString &source : job.sources.sources) {
            const QString whole = absolutePath(source);
            (isFolder(whole) ? paths.folders : paths.files).append(whole);
            paths.folders.append(folderOfPath(whole));
        }
    }
    return paths;
}

QString sourcesShown(const Byte_Job &job)
{
    if (!job.bundle)
        return u'"' + job.source + u'"';
    QStringList shown;
    for (const QString &source : job.sources.sources)
        shown.append(u'"' + source + u'"');
    return shown.join(u", "_s);
}

} // namespace app
