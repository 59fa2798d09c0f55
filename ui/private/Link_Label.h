#pragma once
// The credit label as a link a person can use without a mouse: a Tab stop
// that Enter or Space opens, and a link with its action for a screen reader.
#include <QLabel>

namespace ui {

class TLink_Label : public QLabel
{
    Q_OBJECT

public:
    explicit TLink_Label(QWidget *parent = nullptr);

signals:
    // A left click released over it, Enter or Space while it has the focus,
    // or a screen reader's press.
    void activated();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ui
