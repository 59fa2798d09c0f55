#include "Setup_Values.h"

#include "Code_Page.h"
#include "Failure.h"
#include "File_Name.h"
#include "Path_Status.h"
#include "Profile.h"
#include "Program_Place.h"

#include <unistd.h>

#include <climits>

using namespace Qt::StringLiterals;

using workspace::Code_Page;
using workspace::Failure;
using workspace::folderOfPath;
using workspace::isRegularFile;
using workspace::makeFolders;
using workspace::nameFromBytes;
using workspace::pathExists;
using workspace::qtKeepsName;
using workspace::workingFolder;

namespace settings {

namespace {

constexpr QStringView Section = u"Setup";

struct Key
{
    QStringView name;
    QString Setup_Values::*field;
    bool path = false;
};

// The order in which the keys are read and written.
constexpr Key Keys[] = {
    {u"open_file", &Setup_Values::open_file, true},
    {u"save_file", &Setup_Values::save_file, true},
    {u"win1", &Setup_Values::win1},
    {u"win2", &Setup_Values::win2},
    {u"win3", &Setup_Values::win3},
    {u"win4", &Setup_Values::win4},
    {u"win5", &Setup_Values::win5},
};

// The file is text: a path whose name is not UTF-8 would come back as another
// file's name (U+FFFD where its bytes were), so such a path is not kept.
QString valueToKeep(const Key &key, const Setup_Values &values)
{
    const QString &value = values.*key.field;
    return key.path && !qtKeepsName(value) ? QString() : value;
}

Setup_Values defaults(const QString &programDir)
{
    Setup_Values v;
    v.open_file = programDir;
    v.save_file = programDir;
    v.win1 = u"\""_s;
    v.win2 = u"\""_s;
    v.win3 = u"\\\""_s;
    v.win4 = u"\\n\\r\""_s;
    v.win5 = u";"_s;
    return v;
}

// A FIFO, a device or a folder at the settings file's name (a link to
// /dev/null, say) gives the defaults and is never written: the window still
// closes.
bool specialFile(const QString &file)
{
    return pathExists(file) && !isRegularFile(file);
}

int readCodePage(const QString &file)
{
    bool ok = false;
    const int number = getProfileString(file, Section, u"code_page", QString()).toInt(&ok);
    return ok && number > 0 ? number : Code_Page::Utf8_Number;
}

} // namespace

QString Program_Dir()
{
    // The link's own bytes: a folder whose name is not UTF-8 is still this one.
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    QString dir =
        n > 0 && n < ssize_t(sizeof exe) ? folderOfPath(nameFromBytes({exe, n})) : workingFolder();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

Setup_Values readSetupValues(const QString &programDir)
{
    const QString file = settingsFile(programDir);
    Setup_Values v = defaults(programDir);
    for (const Key &key : Keys)
        v.*key.field = getProfileString(file, Section, key.name, v.*key.field);
    v.codePage = readCodePage(file);
    return v;
}

void writeSetupValues(const QString &programDir, const Setup_Values &values)
{
    const QString own = programDir + Settings_File_Name;
    const QString user = userSettingsFile();
    const bool installed = installedCopy(programDir);
    // The program's folder decides, as for reading: its own file where it is
    // no installed copy and can be written, else the per-user copy.
    if (settingsBesideProgram(programDir) || (user.isEmpty() && !installed)) {
        if (specialFile(own))
            return;
        for (const Key &key : Keys)
            writeProfileString(own, Section, key.name, valueToKeep(key, values));
        return;
    }
    // Named for the user as the file that could not be written: an installed
    // copy's is the per-user one, never one in the system's folder.
    const QString shown = installed && !user.isEmpty() ? user : own;
    if (user.isEmpty())
        throw Failure(u"Unable to write to "_s + shown);
    if (specialFile(user))
        return;
    // The first per-user copy starts from the program's file, so its other
    // lines (code_page, comments) go along.
    QString source = pathExists(user) ? user : own;
    makeFolders(folderOfPath(user));
    for (const Key &key : Keys) {
        try {
            writeProfileStringFrom(source, user, Section, key.name, valueToKeep(key, values));
        } catch (const Failure &) {
            throw Failure(u"Unable to write to "_s + shown);
        }
        source = user;
    }
}

} // namespace settings
