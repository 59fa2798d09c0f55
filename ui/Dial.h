#pragma once
#include <QDialog>
namespace Ui { class TGL_Dial; }
extern int Dial_Mode;
extern int Dial_Result;
class TGL_Dial : public QDialog
{
    Q_OBJECT
public:
    explicit TGL_Dial(QWidget *parent = nullptr);
    ~TGL_Dial() override;
private:
    Ui::TGL_Dial *ui;
};
