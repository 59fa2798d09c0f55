#include "Dial.h"
#include "ui_Dial.h"
int Dial_Mode = 0;
int Dial_Result = 0;
TGL_Dial::TGL_Dial(QWidget *parent) : QDialog(parent), ui(new Ui::TGL_Dial) { ui->setupUi(this); }
TGL_Dial::~TGL_Dial() { delete ui; }
