// The path decisions behind the open-file dialog, kept free of widgets so they
// can be checked without a window.
#pragma once

#include <QString>

namespace ui {

// Everything before the last '/'; "/" for a file in the root folder; empty for a
// bare name without any '/'.
[[nodiscard]] QString directoryPart(const QString &path);
// Everything after the last '/'.
[[nodiscard]] QString fileNamePart(const QString &path);

// How the dialog starts for a given current path.
struct Open_File_Start
{
    // What the caller gets back when the user cancels: the old path when it
    // named an existing file, else empty.
    QString current;
    // The folder the dialog shows and the file it preselects (may be empty).
    QString folder;
    QString fileName;
};

[[nodiscard]] Open_File_Start planOpenFile(const QString &currentPath);

} // namespace ui
