// What QFileInfo and QDir would tell of a path, asked by the path's own bytes
// (File_Name.h), so that a name which is not UTF-8 is never answered for
// another file's name.
#pragma once

#include <QString>

namespace workspace {

// The path is there, links followed; and it is a folder, or a regular file.
[[nodiscard]] bool pathExists(const QString &path);
[[nodiscard]] bool isFolder(const QString &path);
[[nodiscard]] bool isRegularFile(const QString &path);

// The working folder; empty where it has none (removed while we are in it).
[[nodiscard]] QString workingFolder();
// As QFileInfo::absoluteFilePath: a relative path from the working folder,
// "." and ".." taken out; a path ending in '/' keeps it.
[[nodiscard]] QString absolutePath(const QString &path);
// Everything before the last '/' of an absolute path; "/" for the root's own.
[[nodiscard]] QString folderOfPath(const QString &path);

// Makes the folder and those above it that are missing, as QDir::mkpath
// does; true when it is a folder then.
bool makeFolders(const QString &path);

} // namespace workspace
