#pragma once
// TForm1, the program's one working window: the text area on the left, the
// panel of the four steps on the right, the indicators, and the settings it
// reads when it opens and writes when it closes.
//
// The controls keep the names the program has always had (object names in
// conv_html.ui, handlers named after them), so its old users and its old
// documentation can find them; README.md's table of the controls' names says
// what each one is.
#include "Code_Page.h"
#include "Work_Text.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <vector>

class QAction;
class QLabel;
class QMenu;

namespace Ui {
class TForm1;
}

namespace ui {

class Open_Dialog;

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
    [[nodiscard]] const QString &programFolder() const { return programDir_; }
    // The page that stands for the ANSI code page, as the settings give it.
    [[nodiscard]] const workspace::Code_Page &textCodePage() const { return codePage_; }

    // Asks the confirmation dialog modally and returns the answer (1 continue,
    // 0 cancel), which Dial_Result keeps as well.
    [[nodiscard]] int Ok_msg(const QString &text, int mode);

    // Shows OpenDial modally and returns the chosen path; on cancel, the
    // current path when it names an existing file, else empty. filterIndex
    // counts the file types from 1.
    [[nodiscard]] QString Open_File(const QString &title, int filterIndex,
                                    const QString &currentPath);
    // The cue played before the file dialog comes up.
    void Button_snd();

    // What the source command does once Ed_newbaza holds the chosen path: load
    // it and set the indicators. Throws Failure and changes nothing when the
    // file cannot be read.
    void loadSource();
    // The source command for a file given at start (verlinta FILE): the path,
    // made absolute, goes into Ed_newbaza and is loaded as "..." would load
    // it, as soon as the window just shown is on the screen; an error is
    // shown as every command's is.
    void openSource(const QString &path);
    // What the write command does once the user confirmed. Throws Failure and
    // leaves the indicators when the file cannot be written.
    void writeTarget();

    // The largest text the commands accept, in UTF-16 units; lowered by tests
    // that need a full text area without a gigabyte of text.
    void setMemoCapacity(qsizetype capacity) { capacity_ = capacity; }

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
    void changeEvent(QEvent *event) override;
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

    void setFonts();
    void fitLabels();
    void nameForScreenReaders();
    void resetIndicators();
    // All four step digits in one colour.
    void setStepDigits(QRgb colour);
    void makePopupMenu();
    void keepAnchors();
    // Places the anchored controls for the window's present size.
    void followEdges();
    void connectHandlers();
    void makeOpenDial();
    void widenByOnePixel();
    // Runs op on the text area's text and puts the result back in one piece
    // when it differs; throws (and leaves the text) when op does.
    template <class Op>
    void rewriteText(Op &&op);
    // A step command: the operation, then Ind_1 red and the step's digit yellow.
    template <class Op>
    void runStep(QLabel *digit, Op &&op);

    Ui::TForm1 *ui;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N4 = nullptr;
    QAction *N5 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;
    Open_Dialog *OpenDial = nullptr; // made by the first Open_File

    QString programDir_;
    workspace::Code_Page codePage_;
    qsizetype capacity_ = workspace::Memo_Capacity;
    QSize designSize_;
    std::vector<Anchored> anchored_;
};

} // namespace ui
