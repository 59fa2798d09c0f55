// Where the program stands: a build folder, or a copy of one, with its window
// module beside it; or an installed copy (a package, cmake --install), whose
// module is in <prefix>/lib/verlinta and whose folder is the system's.
#pragma once

#include <QString>
#include <QStringList>

namespace settings {

// The window module's places, from the program's folder (ending in '/'), in
// the order it is looked for: as installed, then beside the program.
[[nodiscard]] QStringList windowModulePlaces(const QString &programDir);

// Whether the program in programDir is an installed copy: the module it
// loads is the installed one.
[[nodiscard]] bool installedCopy(const QString &programDir);

} // namespace settings
