#pragma once
// Which files a bundle holds and the paths they are served at: the files and
// folders named, folders walked recursively (hidden entries left out, links
// followed), less what the exclusion patterns match.
#include "Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace literal {

struct Bundle_Sources
{
    QStringList sources;  // files and folders, as named
    QString root;         // what paths are relative to; empty: each folder named, or
                          // the folder of each file named
    QString basePath;     // "" or "/ui": put before every path
    QStringList excludes; // patterns matched against each name and each path
                          // relative to the root (fnmatch, '*' stops at '/')
    QString skip;         // a file never taken, however reached (the target)
};

struct Bundle_File
{
    QString path;  // where it is served: "/ui/css/app.css"
    QString shown; // the file as named from its source: "web/css/app.css"
};

struct Bundle_Listing
{
    QList<Bundle_File> files; // by path, in the byte order of its UTF-8
    QStringList folders;      // every folder walked, and the folder of each file
                              // named: where a file may come or go
};

// Paths that cannot be made: a source outside the root, two files at one
// path. The message names both.
class Bundle_Names_Error : public workspace::Message_Error
{
public:
    using workspace::Message_Error::Message_Error;
};

// Lists the bundle's files. Throws Bundle_Names_Error, or Failure for a
// folder that cannot be read, a loop of folder links, a name that is not
// UTF-8 (no URL path can hold it) and a bundle left with no file.
[[nodiscard]] Bundle_Listing listBundle(const Bundle_Sources &sources);

// The largest file read, far beyond any flash.
inline constexpr qsizetype Bundle_File_Limit = qsizetype(1) << 30;

// The bytes of a regular file (a FIFO or a device is refused). Throws Failure.
[[nodiscard]] QByteArray readBundleFile(const QString &file);

} // namespace literal
