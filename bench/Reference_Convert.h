// Plain one-pass conversions with the usual parameters (line start `"`, line
// end `\n\r"`, end of file `;`), written the way one would without a line
// model: what the workspace's conversion is measured against.
#pragma once

#include <QString>

#include <string>

// The text Convert_All makes of a text whose lines are separated by CR LF:
// each line escaped for a C literal (`\`, `"`, a `?` after a `?`, control
// characters as octal), quoted, `\n\r"` at its end, `;` after the last.
[[nodiscard]] QString referenceConvert(const QString &text);

// How the reference writes its target: straight into it, or as the program
// does, into a new file beside it that is synced and renamed over it.
enum class Target_Write { Stream, Durable };

// Reads a UTF-8 file and writes its conversion, bytes to bytes: every CR LF,
// lone CR and lone LF ends a line, and the output lines end in CR LF. Streams
// in fixed-size blocks. Returns false with a reason in *error on failure.
bool referenceConvertFile(const char *inPath, const char *outPath, std::string *error,
                          Target_Write how = Target_Write::Stream);
