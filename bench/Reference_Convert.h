// Plain one-pass conversions with the usual parameters (line start `"`, line
// end `\n\r"`, end of file `;`), written the way one would without a line
// model: what the workspace's conversion is measured against.
#pragma once

#include "Reference_File.h"

#include <QString>

// The text Convert_All makes of a text whose lines are separated by CR LF:
// each line escaped for a C literal (`\`, `"`, a `?` after a `?`, control
// characters as octal), quoted, `\n\r"` at its end, `;` after the last.
[[nodiscard]] QString referenceConvert(const QString &text);
