#pragma once
// TForm1, the program's one working window: the text area on the left, the
// panel of the four steps on the right, the indicators, and the settings it
// reads when it opens and writes when it closes.
#include "Code_Page.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <vector>

class QAction;
class QFileDialog;
class QMenu;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // Reads its settings from the program's own folder.
    explicit TForm1(QWidget *parent = nullptr);
    // Reads and writes the settings file of programDir (ending in '/') instead.
    explicit TForm1(const QString &programDir, QWidget *parent = nullptr);
    ~TForm1() override;

    // The folder whose settings file the window reads and writes.
    [[nodiscard]] const QString &Program_Folder() const { return programDir_; }
    // The page that stands for the ANSI code page, as the settings give it.
    [[nodiscard]] const Code_Page &Text_Code_Page() const { return codePage_; }

    // Asks the confirmation dialog modally; the answer is left in Dial_Result.
    void Ok_msg(const QString &text, int mode);

public slots:
    void FormCreate();
    // Throws Failure("Unable to write to ...") when the settings cannot be written.
    void FormClose();

    void But_newbazaClick();
    void But_invClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Label11Click();
    void N1Click();
    void N2Click();
    void N4Click();
    void N5Click();
    void N7Click();
    void N8Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How a control follows the window's right and bottom edges.
    enum class Anchor { All_Sides, Top_Right, Bottom_Right };
    struct Anchored
    {
        QWidget *widget;
        QRect place;
        Anchor anchor;
    };

    void Set_Fonts();
    void Fit_Labels();
    void Reset_Indicators();
    void Make_Popup_Menu();
    void Keep_Anchors();
    void Connect_Handlers();

    Ui::TForm1 *ui;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N4 = nullptr;
    QAction *N5 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;
    QFileDialog *OpenDial = nullptr;

    QString programDir_;
    Code_Page codePage_;
    QSize designSize_;
    std::vector<Anchored> anchored_;
};
