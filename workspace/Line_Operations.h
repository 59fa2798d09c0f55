// The line operations and the one-step conversion. Each whole-list pass puts
// every line back, so a non-empty text ends with CR LF afterwards; each runs in
// time linear in the text. A result beyond the capacity throws and changes nothing.
#pragma once

#include "Work_Text.h"

#include <QString>
#include <QStringView>

// Every occurrence of `from` in s becomes `to`, matched without regard to case.
[[nodiscard]] QString Replace_Text(QStringView s, QStringView from, QStringView to);

void Replace_Forward(Work_Text &text, QStringView a, QStringView b);
void Replace_Back(Work_Text &text, QStringView a, QStringView b);
void Add_Prefix(Work_Text &text, QStringView prefix);
void Remove_Prefix(Work_Text &text, QStringView prefix);
void Add_Suffix(Work_Text &text, QStringView suffix);
void Remove_Suffix(Work_Text &text, QStringView suffix);
void Terminate_Last(Work_Text &text, QStringView terminator);
void Convert_All(Work_Text &text, QStringView prefix, QStringView suffix,
                 QStringView terminator);
