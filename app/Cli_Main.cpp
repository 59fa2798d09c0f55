#include "Cli_Main.h"

#include "Cli_Bundle.h"
#include "Cli_Convert.h"
#include "Cli_Depfile.h"
#include "Cli_Literal.h"
#include "Cli_Options.h"
#include "Cli_Watch.h"
#include "Failure.h"
#include "File_Name.h"
#include "Path_Status.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <optional>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::Code_Page;
using workspace::Failure;
using workspace::isFolder;
using workspace::Message_Error;
using workspace::nameToBytes;

namespace app {

namespace {

// A line that standard error does not take has nowhere else to go.
void putError(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Help and version are output as a conversion's is, and fail as it does.
int putOutput(const QString &text)
{
    try {
        putToStandardOutput(text, Code_Page());
        return 0;
    } catch (const Failure &failure) {
        printErrorLine(failure.message());
    }
    return 1;
}

// Writing the literal over its own page would lose the page.
bool sameFile(const QString &source, const QString &target)
{
    if (source == u"-" || target.isEmpty())
        return false;
    // The same file by any name: a link, a hard link, another path.
    const std::optional<QByteArray> from = nameToBytes(source);
    const std::optional<QByteArray> to = nameToBytes(target);
    struct stat a = {};
    struct stat b = {};
    return from && to && ::stat(from->constData(), &a) == 0 && ::stat(to->constData(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The depfile, written after the target, must be neither it nor a source,
// not even one still to be made, nor be bundled by the next run. Empty when
// it is none of them.
QString depfileClash(const QString &depfile, const QString &target, const QStringList &sources)
{
    const QString whole = absolutePath(depfile);
    const auto same = [&](const QString &other) {
        return whole == absolutePath(other) || sameFile(depfile, other);
    };
    if (same(target))
        return u"--depfile is TARGET: \""_s + depfile + u'"';
    for (const QString &source : sources) {
        if (source != u"-" && same(source))
            return u"--depfile is SOURCE: \""_s + depfile + u'"';
        QString folder = absolutePath(source);
        if (!folder.endsWith(u'/'))
            folder += u'/';
        if (isFolder(source) && whole.startsWith(folder))
            return u"--depfile is in the bundled folder \""_s + source + u"\": \""_s + depfile
                   + u'"';
    }
    return {};
}

int convertOnce(const Cli_Options &options, const Cli_Job &job)
{
    try {
        Cli_Literal literal(job);
        if (options.check) {
            if (literal.targetHolds(job.target))
                return 0;
            printErrorLine(u"\"%1\" is out of date"_s.arg(job.target));
            return 1;
        }
        // Made first: a name it cannot hold fails the run before anything is written.
        const QByteArray rule =
            options.depfile.isEmpty()
                ? QByteArray()
                : app::depfileRule(job.target, app::literalInputs(options, job));
        if (job.target.isEmpty())
            literal.putToStandardOutput();
        else
            (void)literal.putToTarget(job.target);
        if (!options.depfile.isEmpty())
            (void)putBytesToTarget(rule, options.depfile);
        return 0;
    } catch (const Failure &failure) {
        printErrorLine(failure.message());
    } catch (const std::bad_alloc &) {
        printErrorLine(u"Out of memory"_s);
    }
    return 1;
}

// One run of --bundle or --convert --gzip; a path that cannot be made is a
// usage error.
int makeBytesOnce(const Cli_Options &options, const Byte_Job &job)
{
    try {
        const Byte_Header header = makeByteHeader(job);
        if (options.check) {
            if (fileHoldsBytes(job.target, header.bytes))
                return 0;
            printErrorLine(u"\"%1\" is out of date"_s.arg(job.target));
            return 1;
        }
        const QByteArray rule =
            options.depfile.isEmpty()
                ? QByteArray()
                : app::depfileRule(job.target, app::byteInputs(job, header.listing));
        if (job.target.isEmpty())
            putBytesToStandardOutput(header.bytes);
        else
            (void)putBytesToTarget(header.bytes, job.target);
        if (!options.depfile.isEmpty())
            (void)putBytesToTarget(rule, options.depfile);
        if (job.bundle && !options.quiet)
            putError(bundleReport(header.bundle));
        return 0;
    } catch (const literal::Bundle_Names_Error &error) {
        return reportUsageError(error.message());
    } catch (const Failure &failure) {
        printErrorLine(failure.message());
    } catch (const std::bad_alloc &) {
        printErrorLine(u"Out of memory"_s);
    }
    return 1;
}

// One conversion of the watch, said in one line; it goes on after a failure.
void makeBytesToTarget(const Byte_Job &job)
{
    try {
        const Output output = putBytesToTarget(makeByteHeader(job).bytes, job.target);
        printErrorLine(
            u"%1 -> \"%2\": %3"_s.arg(sourcesShown(job), job.target,
                                      output == Output::Written ? u"written"_s : u"unchanged"_s));
    } catch (const Message_Error &error) {
        printErrorLine(error.message());
    } catch (const std::bad_alloc &) {
        printErrorLine(u"Out of memory"_s);
    }
}

int runByteCommand(const Cli_Options &options)
{
    const Byte_Job job = makeByteJob(options);
    const QStringList named = job.bundle ? job.sources.sources : QStringList{job.source};
    for (const QString &source : named) {
        if (sameFile(source, job.target))
            return reportUsageError(u"TARGET is SOURCE: \""_s + job.target + u'"');
    }
    if (!options.depfile.isEmpty()) {
        const QString clash = depfileClash(options.depfile, job.target, named);
        if (!clash.isEmpty())
            return reportUsageError(clash);
    }
    if (options.watch) {
        const Watch_Task task{[&job] { return watchedPaths(job); },
                              [&job] { makeBytesToTarget(job); }};
        return watchPaths(task);
    }
    return makeBytesOnce(options, job);
}

} // namespace

void printErrorLine(const QString &message)
{
    putError(u"verlinta: "_s + oneLine(message) + u'\n');
}

int reportUsageError(const QString &message)
{
    printErrorLine(message);
    putError(cliUsageText());
    return 2;
}

int runCommandLine(int argc, char **argv, const QStringList &arguments)
{
    Cli_Options options;
    try {
        options = parseCliOptions(arguments);
    } catch (const Usage_Error &error) {
        return reportUsageError(error.message());
    }
    if (options.help)
        return putOutput(cliHelpText());
    if (options.version)
        return putOutput(cliVersionText());

    // Only the watch's event loop needs it; made for every run it cost the
    // start a locale read and an event dispatcher.
    std::optional<QCoreApplication> app;
    if (options.watch) {
        app.emplace(argc, argv);
        QCoreApplication::setApplicationName(u"Verlinta"_s);
        QCoreApplication::setApplicationVersion(QStringLiteral(VERLINTA_VERSION));
    }
    if (options.bundle || options.gzip)
        return runByteCommand(options);
    Cli_Job job;
    try {
        job = makeCliJob(options);
    } catch (const Usage_Error &error) {
        return reportUsageError(error.message());
    } catch (const Failure &failure) {
        printErrorLine(failure.message());
        return 1;
    }
    if (sameFile(job.source, job.target))
        return reportUsageError(u"TARGET is SOURCE: \""_s + job.target + u'"');
    if (!options.depfile.isEmpty()) {
        const QString clash = depfileClash(options.depfile, job.target, {job.source});
        if (!clash.isEmpty())
            return reportUsageError(clash);
    }
    if (options.watch)
        return watchSource(job);
    return convertOnce(options, job);
}

} // namespace app
