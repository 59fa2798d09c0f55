#pragma once
#include <Qsci/qsciscintilla.h>
class TMemo : public QsciScintilla
{
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);
};
