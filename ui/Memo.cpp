#include "Memo.h"

#include "Failure.h"

#include <Qsci/qscicommandset.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

using workspace::throwTooLarge;

namespace ui {

namespace {

// Times New Roman 13 px. Scintilla takes sizes in points (hundredths here);
// 13 px is 9.75 pt at the 96 dpi it lays out for.
constexpr int Font_Size_Hundredths = 975;
const QColor Paper(255, 255, 215);

// What a plain multi-line field does with the keyboard: move, select, edit
// characters and words, the clipboard, undo. Everything else Scintilla binds
// (line cut, duplicate, transpose, case change, zoom, overtype ...) goes.
constexpr QsciCommand::Command Plain_Commands[] = {
    QsciCommand::LineDown,       QsciCommand::LineDownExtend,
    QsciCommand::LineUp,         QsciCommand::LineUpExtend,
    QsciCommand::LineScrollDown, QsciCommand::LineScrollUp,
    QsciCommand::CharLeft,       QsciCommand::CharLeftExtend,
    QsciCommand::CharRight,      QsciCommand::CharRightExtend,
    QsciCommand::WordLeft,       QsciCommand::WordLeftExtend,
    QsciCommand::WordRight,      QsciCommand::WordRightExtend,
    QsciCommand::Home,           QsciCommand::HomeExtend,
    QsciCommand::VCHome,         QsciCommand::VCHomeExtend,
    QsciCommand::LineEnd,        QsciCommand::LineEndExtend,
    QsciCommand::DocumentStart,  QsciCommand::DocumentStartExtend,
    QsciCommand::DocumentEnd,    QsciCommand::DocumentEndExtend,
    QsciCommand::PageUp,         QsciCommand::PageUpExtend,
    QsciCommand::PageDown,       QsciCommand::PageDownExtend,
    QsciCommand::Delete,         QsciCommand::DeleteBack,
    QsciCommand::DeleteWordLeft, QsciCommand::DeleteWordRight,
    QsciCommand::SelectionCut,   QsciCommand::SelectionCopy,
    QsciCommand::Paste,          QsciCommand::Undo,
    QsciCommand::Redo,           QsciCommand::SelectAll,
    QsciCommand::Newline,        QsciCommand::Cancel,
};

// Scintilla measures the text of a line in runs of one style. A run of 300
// bytes or more it cuts into pieces of about 100, and it keeps the widths of
// pieces under 30 bytes only: a long line of one style is measured afresh at
// every layout, and each paint walks back through it to a style change. So a
// long line is given pieces of at most 24 bytes, cut where Scintilla cuts
// its own (after spaces, else before a byte below 'A', else at a character),
// in two styles that look the same.
constexpr qsizetype Long_Line = 300;
constexpr qsizetype Piece = 24;
// Enough widths for the pieces of a large page; the cache drops the oldest.
constexpr int Position_Cache = 65536;

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// The length of the piece that starts text, like Scintilla's own cut.
qsizetype pieceLength(const char *text, qsizetype length)
{
    if (length <= Piece)
        return length;
    qsizetype afterSpace = -1, beforeLow = -1, character = 0;
    for (qsizetype j = 0; j < Piece;) {
        const auto c = static_cast<unsigned char>(text[j]);
        if (j > 0) {
            if (isSpaceOrTab(text[j - 1]) && !isSpaceOrTab(text[j]))
                afterSpace = j;
            if (c < 'A')
                beforeLow = j;
        }
        character = j;
        // A UTF-8 lead byte tells its character's length; a stray byte is one.
        j += c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    if (afterSpace > 0)
        return afterSpace;
    if (beforeLow > 0)
        return beforeLow;
    return character > 0 ? character : 1;
}

// The styles of one long line: pieces alternately of style 0 and 1.
void stylePieces(const char *text, qsizetype length, char *styles)
{
    char style = 0;
    for (qsizetype done = 0; done < length;) {
        const qsizetype piece = pieceLength(text + done, length - done);
        std::memset(styles + done, style, std::size_t(piece));
        style ^= 1;
        done += piece;
    }
}

bool isPlain(QsciCommand::Command command)
{
    return std::find(std::begin(Plain_Commands), std::end(Plain_Commands), command)
           != std::end(Plain_Commands);
}

} // namespace

TMemo::TMemo(QWidget *parent) : QsciScintilla(parent)
{
    setUtf8(true);
    setEolMode(EolWindows);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1);
    setLexer(nullptr);
    setFolding(NoFoldStyle);
    setWrapMode(WrapNone);
    for (int margin = 0; margin < margins(); ++margin)
        setMarginWidth(margin, 0);
    SendScintilla(SCI_USEPOPUP, SC_POPUP_NEVER);
    // Scintilla keeps the layout of the caret's line only, in one slot every
    // line shares: with a long line and any other one on screen, each paint
    // (a caret blink too) would lay the long line out again.
    SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
    SendScintilla(SCI_SETPOSITIONCACHE, Position_Cache);
    // Without a lexer Scintilla asks the widget for styles before it paints.
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, &TMemo::styleLongLines);

    // The horizontal range follows the longest line shown, as in a plain field,
    // instead of Scintilla's fixed 2000 pixels.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    setUpLooks();
    keepPlainKeyBindings();
}

void TMemo::setUpLooks()
{
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, "Times New Roman");
    SendScintilla(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT, Font_Size_Hundredths);
    setPaper(Paper);
    setColor(Qt::black);
    // Every other style takes the default's font and colours.
    SendScintilla(SCI_STYLECLEARALL);
    setCaretForegroundColor(Qt::black);
    setSelectionBackgroundColor(palette().color(QPalette::Active, QPalette::Highlight));
    setSelectionForegroundColor(palette().color(QPalette::Active, QPalette::HighlightedText));
}

void TMemo::styleLongLines(int position)
{
    // From the start of the first line not styled yet to the end of the line
    // that holds the position asked for.
    const long start = SendScintilla(
        SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETENDSTYLED)));
    const long lineAfter = SendScintilla(SCI_LINEFROMPOSITION, long(position)) + 1;
    const long end = lineAfter < SendScintilla(SCI_GETLINECOUNT)
                         ? SendScintilla(SCI_POSITIONFROMLINE, lineAfter)
                         : SendScintilla(SCI_GETLENGTH);
    if (end <= start)
        return;
    const auto *text = reinterpret_cast<const char *>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    QByteArray styles;
    for (qsizetype line = 0; line < end - start;) {
        const void *lf = std::memchr(text + line, '\n', std::size_t(end - start - line));
        const qsizetype next = lf ? static_cast<const char *>(lf) - text + 1 : end - start;
        if (next - line >= Long_Line) {
            // Short lines keep the style they have: one style, as inserted.
            styles.resize(next - line);
            stylePieces(text + line, next - line, styles.data());
            SendScintilla(SCI_STARTSTYLING, long(start + line));
            SendScintilla(SCI_SETSTYLINGEX, static_cast<unsigned long>(next - line),
                          styles.constData());
        }
        line = next;
    }
    // Styled up to here, short lines included, without writing their styles.
    SendScintilla(SCI_STARTSTYLING, end);
}

void TMemo::keepPlainKeyBindings()
{
    for (QsciCommand *command : standardCommands()->commands()) {
        if (!isPlain(command->command())) {
            command->setKey(0);
            command->setAlternateKey(0);
        }
    }
}

QByteArrayView TMemo::documentBytes() const
{
    // text() stops at the first NUL; the document's own bytes do not.
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto *bytes = reinterpret_cast<const char *>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return QByteArrayView(bytes, length);
}

QString TMemo::wholeText() const
{
    return QString::fromUtf8(documentBytes());
}

void TMemo::replaceDocument(const QByteArray &bytes)
{
    // Replacing the target takes a length, so a NUL in the text goes in too;
    // SCI_SETTEXT would stop at it.
    SendScintilla(SCI_SETSTATUS, SC_STATUS_OK);
    SendScintilla(SCI_SETTARGETRANGE, 0, SendScintilla(SCI_GETLENGTH));
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    // Scintilla keeps its own allocation failure to itself: ask, so a text the
    // area could not take is reported and not passed off as done.
    if (SendScintilla(SCI_GETSTATUS) >= SC_STATUS_FAILURE) {
        SendScintilla(SCI_SETSTATUS, SC_STATUS_OK);
        throwTooLarge();
    }
}

void TMemo::replaceWholeText(QString text)
{
    // The UTF-16 text goes before the document grows: a large text is then
    // held twice, not three times.
    replaceKeepingView(std::exchange(text, QString()).toUtf8());
}

bool TMemo::replaceChangedText(QString text)
{
    const QByteArray bytes = std::exchange(text, QString()).toUtf8();
    if (bytes == documentBytes())
        return false;
    replaceKeepingView(bytes);
    return true;
}

void TMemo::replaceKeepingView(const QByteArray &bytes)
{
    const long firstLine = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long xOffset = SendScintilla(SCI_GETXOFFSET);
    const long caretLine = SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS));

    beginUndoAction();
    try {
        replaceDocument(bytes);
    } catch (...) {
        endUndoAction();
        throw;
    }
    endUndoAction();

    // The caret goes to the start of its old line, without scrolling to it.
    const long caret = caretLine < SendScintilla(SCI_GETLINECOUNT)
                           ? SendScintilla(SCI_POSITIONFROMLINE, caretLine)
                           : SendScintilla(SCI_GETLENGTH);
    SendScintilla(SCI_SETEMPTYSELECTION, caret);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, firstLine);
    SendScintilla(SCI_SETXOFFSET, xOffset);
}

void TMemo::loadWholeText(QString text)
{
    const QByteArray bytes = std::exchange(text, QString()).toUtf8();
    // Not collected: undo must not lead back into the previous document, and
    // the old text need not be kept for it.
    SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    try {
        replaceDocument(bytes);
    } catch (...) {
        SendScintilla(SCI_SETUNDOCOLLECTION, 1);
        throw;
    }
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETEMPTYSELECTION, 0);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0);
    SendScintilla(SCI_SETXOFFSET, 0);
    // The horizontal range grows with the widest line seen; a new document
    // starts it afresh, so no blank width of the old one is left to scroll.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
}

void TMemo::contextMenuEvent(QContextMenuEvent *event)
{
    if (!contextMenu_)
        return;
    contextMenu_->popup(event->globalPos());
    event->accept();
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    // The menu key's twin, which Qt leaves to the widget: the menu opens at
    // the caret, as Qt opens it for the menu key.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint caret = inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, caret, mapToGlobal(caret),
                               event->modifiers());
        QCoreApplication::sendEvent(this, &menu);
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

bool TMemo::focusNextPrevChild(bool next)
{
    // Scintilla keeps Tab for itself; here it moves along the window's order,
    // as in a plain multi-line field.
    return QWidget::focusNextPrevChild(next);
}

} // namespace ui
