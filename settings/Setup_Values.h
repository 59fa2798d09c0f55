// The seven values kept between runs, and the program's own folder.
#pragma once

#include <QString>

namespace settings {

// The folder of the running executable, ending in '/'.
[[nodiscard]] QString Program_Dir();

struct Setup_Values
{
    QString open_file; // Ed_newbaza
    QString save_file; // Edit_inv
    QString win1;      // Edit1, line-start text
    QString win2;      // Edit2, replace-from text
    QString win3;      // Edit3, replace-to text
    QString win4;      // Edit4, line-end text
    QString win5;      // Edit5, end-of-file text
    // Read only, never written: the code page that stands for the ANSI page, as
    // the file gives it (Code_Page::fromNumber turns an unknown one into UTF-8).
    int codePage = 65001;
};

// Reads the settings file that belongs to programDir; missing keys or file give
// the defaults (both paths default to programDir).
[[nodiscard]] Setup_Values readSetupValues(const QString &programDir);
// Writes the seven keys in order to the file settingsFile reads: the one in
// programDir while settingsBesideProgram, else the per-user copy
// (userSettingsFile), made from the program's file the first time. A
// settings file that is not a regular file is left alone. Throws
// Failure("Unable to write to <file>") when that file cannot be written
// (<programDir>Qel_html.ini, or an installed copy's per-user file), and
// writes none of the keys after the one that failed.
void writeSetupValues(const QString &programDir, const Setup_Values &values);

} // namespace settings
