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
    [[nodiscard]] QString wholeText() const;
    // Puts text in place of the whole document as one undo step, keeping the
    // view (first visible line, horizontal offset) and the caret's line. Pass
    // the text as an rvalue to let it go before the document takes its copy.
    void replaceWholeText(QString text);
    // The same, unless the text is what the document holds already: then
    // nothing changes, not even the view. Returns whether it replaced.
    bool replaceChangedText(QString text);
    // Puts a freshly loaded document in place of the old one: no undo step
    // back to the old one, the view at the start.
    void loadWholeText(QString text);

    // The menu shown on a right click instead of Scintilla's own; not owned.
    void setContextMenu(QMenu *menu) { contextMenu_ = menu; }
    [[nodiscard]] QMenu *contextMenu() const { return contextMenu_; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void setUpLooks();
    void keepPlainKeyBindings();
    void styleLongLines(int position);
    void replaceDocument(const QByteArray &bytes);
    void replaceKeepingView(const QByteArray &bytes);
    [[nodiscard]] QByteArrayView documentBytes() const;

    QMenu *contextMenu_ = nullptr;
};

} // namespace ui
