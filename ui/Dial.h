#pragma once
// TGL_Dial, the program's own modal question window, and showDial, the one
// call that asks it a question and waits for the answer.
#include <QDialog>

class QFontMetrics;

namespace Ui {
class TGL_Dial;
}

namespace ui {

// Which layout the dialog takes when it comes to the front; 1 is the confirmation layout.
extern int Dial_Mode;
// The answer to the last question: 1 continue, 0 cancel.
extern int Dial_Result;

class TGL_Dial : public QDialog
{
    Q_OBJECT

public:
    explicit TGL_Dial(QWidget *parent = nullptr);
    ~TGL_Dial() override;

    void setMessage(const QString &text);
    void centreOver(const QWidget *owner);

    void FormActivate();
    void But1Click();
    void But3Click();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Init12();

    Ui::TGL_Dial *ui;
};

// The one dialog object; null until createGlDial or the first showDial makes it.
extern TGL_Dial *GL_Dial;

// Makes GL_Dial, hidden, owned by `owner`, unless it exists already.
void createGlDial(QWidget *owner);

// Asks `text` modally over `owner` in layout `mode` and returns the answer,
// which Dial_Result keeps as well.
[[nodiscard]] int showDial(QWidget *owner, const QString &text, int mode);

// The message as Label1 shows it: every CR, alone or before LF, breaks the line.
[[nodiscard]] QString messageLines(const QString &text);

// A text's width on screen: its letters' advances, or, where it reaches
// further, the ink of its last letter (its overhang, a pixel or so).
[[nodiscard]] int inkWidth(const QFontMetrics &metrics, const QString &text);

// The lines with every word wider than `width` in `metrics` shortened in its
// middle, so a long file name keeps its start and its extension in view
// instead of losing both ends to the centred label's edges.
[[nodiscard]] QString elideLongWords(const QString &lines, const QFontMetrics &metrics, int width);

// The text with its middle replaced by "…" so that `keep` of its characters
// remain, the first half from its start, the rest from its end.
[[nodiscard]] QString middleElided(const QString &text, qsizetype keep);

} // namespace ui
