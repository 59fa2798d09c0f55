#pragma once
// TMemo, the main window's text area: a Scintilla editor set up to behave as
// a plain multi-line text field holding CR LF lines.
#include <Qsci/qsciscintilla.h>

#include <QByteArrayView>

class QMenu;

namespace ui {

class TMemo : public QsciScintilla
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);

    // The whole document, NUL characters included.
    [[nodiscard]] QString Whole_Text() const;
    // Puts text in place of the whole document as one undo step, keeping the
    // view (first visible line, horizontal offset) and the caret's line. Pass
    // the text as an rvalue to let it go before the document takes its copy.
    void Replace_Whole_Text(QString text);
    // The same, unless the text is what the document holds already: then
    // nothing changes, not even the view. Returns whether it replaced.
    bool Replace_Changed_Text(QString text);
    // Puts a freshly loaded document in place of the old one: no undo step
    // back to the old one, the view at the start.
    void Load_Whole_Text(QString text);

    // The menu shown on a right click instead of Scintilla's own; not owned.
    void Set_Context_Menu(QMenu *menu) { contextMenu_ = menu; }
    [[nodiscard]] QMenu *Context_Menu() const { return contextMenu_; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Set_Up_Looks();
    void Keep_Plain_Key_Bindings();
    void Style_Long_Lines(int position);
    void Replace_Document(const QByteArray &bytes);
    void Replace_Keeping_View(const QByteArray &bytes);
    [[nodiscard]] QByteArrayView Document_Bytes() const;

    QMenu *contextMenu_ = nullptr;
};

} // namespace ui
