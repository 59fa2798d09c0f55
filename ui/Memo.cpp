#include "Memo.h"
TMemo::TMemo(QWidget *parent) : QsciScintilla(parent) {}
