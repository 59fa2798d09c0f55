// Our own profile-string layer: reads and writes one value at a time in an
// INI file, with the rules of the classic profile services, and leaves every
// other line of the file as it was.
#pragma once

#include <QString>
#include <QStringView>

namespace settings {

// The longest value, in UTF-16 code units, that reading gives back.
inline constexpr qsizetype Profile_Value_Limit = 2047;

// The value of key in section, or defaultValue when the file, the section or
// the key is missing. The file is decoded as a text file is (decodeText, no
// code page: UTF-8, else 1251), and read as the classic services read files
// of other programs: lines end at CR LF, a lone CR or a lone LF; names are
// compared without regard to case; white space (space, TAB, CR, LF, VT, FF and
// the DOS end-of-file mark ^Z, and no other character) around names and
// values is ignored; one pair of enclosing matching quotes (" or ') is
// removed. Where a section or a key appears twice, the first one counts.
[[nodiscard]] QString getProfileString(const QString &file, QStringView section, QStringView key,
                                       const QString &defaultValue);

// Sets key in section to value, creating the file, the section or the key as
// needed, and replaces the file as replaceFile does (a new file renamed over
// it; in place, space reserved first, where its folder takes no new file). A
// value that reading would change is written so that getProfileString gives
// it back exactly. The file keeps the encoding it was read in (its mark, or
// none: UTF-8, or 1251 for a file that is not UTF-8) and every line that does
// not change keeps its bytes; only a line that 1251 cannot hold turns the
// whole file into UTF-16 LE with its mark. A new file is UTF-8 without a mark.
// Throws Failure("Unable to write to <file>").
void writeProfileString(const QString &file, QStringView section, QStringView key,
                        const QString &value);

// As writeProfileString, but the rest of the file is taken from source: how a
// first copy is made in another place without ever leaving a half-made file.
// Throws Failure("Unable to write to <target>").
void writeProfileStringFrom(const QString &source, const QString &target, QStringView section,
                            QStringView key, const QString &value);

// How value is put after the '=' of its line (line breaks become spaces, a value
// that reading would change gets one extra pair of double quotes).
[[nodiscard]] QString encodeProfileValue(const QString &value);
// What reading makes of the text after the '=' of a line.
[[nodiscard]] QString decodeProfileValue(QStringView raw);

// The settings file's name in the program's folder.
inline constexpr QStringView Settings_File_Name = u"Qel_html.ini";

// The per-user copy, used by an installed copy and where the program's folder
// cannot be written: $XDG_CONFIG_HOME/Verlinta/Qel_html.ini, or
// ~/.config/Verlinta/Qel_html.ini where that is not set to an absolute path.
[[nodiscard]] QString userSettingsFile();
// Whether the program's folder can be written, so that its settings file can.
[[nodiscard]] bool programDirWritable(const QString &programDir);
// Whether the settings file is the one beside the program: a build folder or
// a copied one that can be written. Never an installed copy's folder, which is
// the system's, even for root, who can write it.
[[nodiscard]] bool settingsBesideProgram(const QString &programDir);
// The settings file that is read: the one in programDir (which ends in '/')
// where settingsBesideProgram; otherwise the per-user copy once it exists,
// and until then the one in programDir.
[[nodiscard]] QString settingsFile(const QString &programDir);

} // namespace settings
