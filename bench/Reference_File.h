// The plain one-pass conversion of a file, bytes to bytes, with the usual
// parameters and the literal's escapes: what the file cases and the command
// line are measured against. No Qt, so that a program made of it alone starts
// as fast as a small C++ program does.
#pragma once

#include <string>

// How the reference writes its target: straight into it, or as the program
// does, into a new file beside it that is synced and renamed over it, the
// folder synced after the rename.
enum class Target_Write { Stream, Durable };

// Reads a UTF-8 file and writes its conversion, bytes to bytes: every CR LF,
// lone CR and lone LF ends a line, and the output lines end in CR LF. Streams
// in fixed-size blocks. Returns false with a reason in *error on failure.
bool referenceConvertFile(const char *inPath, const char *outPath, std::string *error,
                          Target_Write how = Target_Write::Stream);
