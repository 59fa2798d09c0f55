#include "Cli_Main.h"

#include "Cli_Bundle.h"
#include "Cli_Convert.h"
#include "Cli_Options.h"
#include "Cli_Watch.h"
#include "Failure.h"
#include "File_Name.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <cstdio>
#include <new>

using namespace Qt::StringLiterals;

using workspace::Code_Page;
using workspace::Failure;
using workspace::Message_Error;
using workspace::nameToBytes;
using workspace::Work_Text;

namespace app {

namespace {

// A line that standard error does not take has nowhere else to go.
void Put_Error(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Help and version are output as a conversion's is, and fail as it does.
int Put_Output(const QString &text)
{
    try {
        Put_To_Standard_Output(text, Code_Page());
        return 0;
    } catch (const Failure &failure) {
        Print_Error_Line(failure.message());
    }
    return 1;
}

// Writing the literal over its own page would lose the page.
bool Same_File(const QString &source, const QString &target)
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

int Convert_Once(const Cli_Options &options, const Cli_Job &job)
{
    try {
        const Work_Text text = Make_Literal(job);
        if (options.check) {
            if (File_Holds(job.target, text.text(), job.page))
                return 0;
            Print_Error_Line(u"\"%1\" is out of date"_s.arg(job.target));
            return 1;
        }
        if (job.target.isEmpty())
            Put_To_Standard_Output(text.text(), job.page);
        else
            (void)Put_To_Target(text, job.target, job.page);
        return 0;
    } catch (const Failure &failure) {
        Print_Error_Line(failure.message());
    } catch (const std::bad_alloc &) {
        Print_Error_Line(u"Out of memory"_s);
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
            Print_Error_Line(u"\"%1\" is out of date"_s.arg(job.target));
            return 1;
        }
        if (job.target.isEmpty())
            putBytesToStandardOutput(header.bytes);
        else
            (void)putBytesToTarget(header.bytes, job.target);
        if (job.bundle && !options.quiet)
            Put_Error(bundleReport(header.bundle));
        return 0;
    } catch (const literal::Bundle_Names_Error &error) {
        return Report_Usage_Error(error.message());
    } catch (const Failure &failure) {
        Print_Error_Line(failure.message());
    } catch (const std::bad_alloc &) {
        Print_Error_Line(u"Out of memory"_s);
    }
    return 1;
}

// One conversion of the watch, said in one line; it goes on after a failure.
void makeBytesToTarget(const Byte_Job &job)
{
    try {
        const Output output = putBytesToTarget(makeByteHeader(job).bytes, job.target);
        Print_Error_Line(
            u"%1 -> \"%2\": %3"_s.arg(sourcesShown(job), job.target,
                                      output == Output::Written ? u"written"_s : u"unchanged"_s));
    } catch (const Message_Error &error) {
        Print_Error_Line(error.message());
    } catch (const std::bad_alloc &) {
        Print_Error_Line(u"Out of memory"_s);
    }
}

int runByteCommand(const Cli_Options &options)
{
    const Byte_Job job = makeByteJob(options);
    const QStringList named = job.bundle ? job.sources.sources : QStringList{job.source};
    for (const QString &source : named) {
        if (Same_File(source, job.target))
            return Report_Usage_Error(u"TARGET is SOURCE: \""_s + job.target + u'"');
    }
    if (options.watch) {
        const Watch_Task task{[&job] { return watchedPaths(job); },
                              [&job] { makeBytesToTarget(job); }};
        return watchPaths(task);
    }
    return makeBytesOnce(options, job);
}

} // namespace

void Print_Error_Line(const QString &message)
{
    Put_Error(u"verlinta: "_s + One_Line(message) + u'\n');
}

int Report_Usage_Error(const QString &message)
{
    Print_Error_Line(message);
    Put_Error(Cli_Usage_Text());
    return 2;
}

int Run_Command_Line(int argc, char **argv, const QStringList &arguments)
{
    Cli_Options options;
    try {
        options = Parse_Cli_Options(arguments);
    } catch (const Usage_Error &error) {
        return Report_Usage_Error(error.message());
    }
    if (options.help)
        return Put_Output(Cli_Help_Text());
    if (options.version)
        return Put_Output(Cli_Version_Text());

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Verlinta"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VERLINTA_VERSION));
    if (options.bundle || options.gzip)
        return runByteCommand(options);
    Cli_Job job;
    try {
        job = Make_Cli_Job(options);
    } catch (const Usage_Error &error) {
        return Report_Usage_Error(error.message());
    } catch (const Failure &failure) {
        Print_Error_Line(failure.message());
        return 1;
    }
    if (Same_File(job.source, job.target))
        return Report_Usage_Error(u"TARGET is SOURCE: \""_s + job.target + u'"');
    if (options.watch)
        return Watch_Source(job);
    return Convert_Once(options, job);
}

} // namespace app
