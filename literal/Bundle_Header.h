#pragma once
// The header a bundle becomes: its defines, the file type, one static array
// a stored content and the table of files. Valid C11 and C++11, quiet under
// -Wall -Wextra (and -pedantic), for gcc, clang and avr-gcc alike; static
// data, so that two bundles, or one in two translation units, never collide.
#include "Bundle.h"

#include <QByteArray>
#include <QString>

namespace literal {

// The part of NAME_HAS_... a path gives: upper-cased, each run of other
// characters than ASCII letters and digits one '_', none at either end
// ("/css/app.min.css" -> "CSS_APP_MIN_CSS").
[[nodiscard]] QString pathMacro(const QString &path);

// Throws Bundle_Names_Error naming both paths when two give one macro.
void checkPathMacros(const Bundle &bundle, const QString &name);

// NAME is a C identifier; the macros take it upper-cased. With progmem the
// data arrays are PROGMEM (the board's pgmspace.h must come first). Code
// that serves the table (NAME_serve) goes after it, inside the guard.
[[nodiscard]] QByteArray bundleHeader(const Bundle &bundle, const QString &name, bool progmem,
                                      QByteArrayView serverCode = {});

} // namespace literal
