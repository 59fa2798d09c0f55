/*
 * Tests with lstat, so a link fails, for the effective user's own directory: 0700 passes, 0750
 * does not.
 */
#include "Private_Folder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace app {

bool isPrivateFolder(const QByteArray &path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 077) == 0;
}

} // namespace app
