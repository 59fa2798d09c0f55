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
QString Value_To_Keep(const Key &key, const Setup_Values &values)
{
    const QString &value = values.*key.field;
    return key.path && !qtKeepsName(value) ? QString() : value;
}

Setup_Values Defaults(const QString &programDir)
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
bool Special_File(const QString &file)
{
    return pathExists(file) && !isRegularFile(file);
}

int Read_Code_Page(const QString &file)
{
    bool ok = false;
    const int number = Get_Profile_String(file, Section, u"code_page", QString()).toInt(&ok);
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

Setup_Values Read_Setup_Values(const QString &programDir)
{
    const QString file = Settings_File(programDir);
    Setup_Values v = Defaults(programDir);
    for (const Key &key : Keys)
        v.*key.field = Get_Profile_String(file, Section, key.name, v.*key.field);
    v.code_page = Read_Code_Page(file);
    return v;
}

void Write_Setup_Values(const QString &programDir, const Setup_Values &values)
{
    const QString own = programDir + Settings_File_Name;
    const QString user = User_Settings_File();
    const bool installed = Installed_Copy(programDir);
    // The program's folder decides, as for reading: its own file where it is
    // no installed copy and can be written, else the per-user copy.
    if (Settings_Beside_Program(programDir) || (user.isEmpty() && !installed)) {
        if (Special_File(own))
            return;
        for (const Key &key : Keys)
            Write_Profile_String(own, Section, key.name, Value_To_Keep(key, values));
        return;
    }
    // Named for the user as the file that could not be written: an installed
    // copy's is the per-user one, never one in the system's folder.
    const QString shown = installed && !user.isEmpty() ? user : own;
    if (user.isEmpty())
        throw Failure(u"Unable to write to "_s + shown);
    if (Special_File(user))
        return;
    // The first per-user copy starts from the program's file, so its other
    // lines (code_page, comments) go along.
    QString source = pathExists(user) ? user : own;
    makeFolders(folderOfPath(user));
    for (const Key &key : Keys) {
        try {
            Write_Profile_String_From(source, user, Section, key.name, Value_To_Keep(key, values));
        } catch (const Failure &) {
            throw Failure(u"Unable to write to "_s + shown);
        }
        source = user;
    }
}
