#include "Start_Up.h"
#include "conv_html.h"
#include <QApplication>
int Run_Verlinta(int argc, char **argv)
{
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
