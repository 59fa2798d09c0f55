/*
 * Builds the text of a depfile: one rule saying which files and folders a target was made from.
 * The input functions collect absolute paths for a literal or a byte job, and depfileRule escapes
 * them and lays them out. Nothing is written here, and a name that cannot be expressed throws
 * before any text is returned.
 */
#include "Cli_Depfile.h"

#include "Failure.h"
#include "File_Name.h"
#include "Path_Status.h"
#include "Profile.h"
#include "Setup_Values.h"

#include <algorithm>

using namespace Qt::StringLiterals;

using settings::Program_Dir;
using settings::settingsFile;
using workspace::absolutePath;
using workspace::Failure;
using workspace::isFolder;
using workspace::isRegularFile;
using workspace::nameToBytes;

namespace app {

namespace {

// A name as Make and Ninja read it back: a space, '#' or ':' escaped by a
// backslash (and the backslashes before it doubled), '$' doubled.
QByteArray ruleWord(const QString &name)
{
    const QByteArray bytes = nameToBytes(name).value_or(name.toUtf8());
    QByteArray word;
    qsizetype backslashes = 0;
    for (const char c : bytes) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and names
        // with UTF-8 letters would be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw Failure(u"A depfile cannot hold the name \""_s + name
                          + u"\": it has a control character"_s);
        // The run of backslashes before c is already in the word once, so adding its length plus
        // one doubles it and escapes c. One backslash and a space become three backslashes and a
        // space.
        if (c == ' ' || c == '#' || c == ':')
            word.append(backslashes + 1, '\\');
        backslashes = c == '\\' ? backslashes + 1 : 0;
        if (c == '$')
            word.append('$');
        word.append(c);
    }
    return word;
}

// "/web/" as "/web", as the walk lists the folders below it.
QString withoutSlash(QString path)
{
    // The root "/" is kept, as the size test stops before the path is empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool underFolderNamed(const QString &folder, const QStringList &named)
{
    return std::any_of(named.begin(), named.end(), [&](const QString &top) {
        // The added slash keeps "/website" from counting as below "/web". The root already ends in
        // one, and "//" would match nothing.
        return folder == top || folder.startsWith(top == u"/" ? top : top + u'/');
    });
}

} // namespace

QStringList literalInputs(const Cli_Options &options, const Cli_Job &job)
{
    QStringList inputs{absolutePath(job.source)};
    if (options.settings) {
        const QString settings = settingsFile(Program_Dir());
        // One that is not there gave the defaults; listed, it would never be
        // up to date.
        if (isRegularFile(settings))
            inputs.append(absolutePath(settings));
    }
    return inputs;
}

QStringList byteInputs(const Byte_Job &job, const literal::Bundle_Listing &listing)
{
    if (!job.bundle)
        return {absolutePath(job.source)};
    QStringList named;
    for (const QString &source : job.sources.sources) {
        if (isFolder(source))
            named.append(withoutSlash(absolutePath(source)));
    }
    QStringList inputs;
    for (const literal::Bundle_File &file : listing.files)
        inputs.append(absolutePath(file.shown));
    // A folder's time changes when a file in it is added or removed, so listing it triggers a new
    // run that the files alone would not.
    for (const QString &listed : listing.folders) {
        const QString folder = withoutSlash(listed);
        if (underFolderNamed(folder, named))
            inputs.append(folder);
    }
    // Sources that overlap can give the same path twice.
    inputs.removeDuplicates();
    return inputs;
}

QByteArray depfileRule(const QString &target, const QStringList &inputs)
{
    QByteArray rule = ruleWord(target) + ':';
    QByteArray empties;
    for (const QString &input : inputs) {
        const QByteArray word = ruleWord(input);
        rule += " \\\n  " + word;
        // Each input also gets an empty rule, so that Make does not stop with an error once that
        // input is deleted. For out.h made from a and b, the rule for out.h is followed by "a:"
        // and "b:", each after a blank line.
        empties += '\n' + word + ":\n";
    }
    return rule + '\n' + empties;
}

} // namespace app
