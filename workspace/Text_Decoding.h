// The one decoder of text files, for the loader, the settings file and the
// command line: bytes become the program's text by their byte-order mark, or
// else as UTF-8 (valid by the rule of Utf8_Rule.h, or else read in 1251 so
// that no byte is lost) or in a single-byte page, with every line break made
// CR LF in the same step, into one buffer of the final size where it can.
// It reports which way it went, so that a test can tell the fast path's text
// from a slower path's equal one.
#pragma once

#include "Byte_Order_Mark.h"
#include "Code_Page.h"
#include "Memo_Capacity.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace workspace {

// Bytes that decoding turned into U+FFFD, one each: bytes after a UTF-8 mark
// that are not UTF-8, or the odd last byte of a UTF-16 file. Bytes without a
// mark are read whole in a page and never replaced.
struct Replaced_Bytes
{
    qsizetype count = 0;
    qsizetype firstLine = 0; // counted from 1, a CR LF, lone CR or lone LF ending each
    QStringView encoding;    // u"UTF-8" or u"UTF-16"
};

// Which way of the decoder gave the text.
enum class Decode_Path {
    Fast_Path,     // UTF-8 of ASCII and two-byte characters only
    Utf8_Rule,     // UTF-8 with longer characters, which the rule decodes beside the fast path
    Qt_Decoder,    // UTF-16, or UTF-8 after its mark holding bytes that are not UTF-8
    Page_Table,    // the single-byte page asked for
    Fallback_1251, // bytes without a mark that are not UTF-8
};

// How Load_Text read the file.
enum class File_Read {
    Whole,          // in one piece, then decoded: also where reading in blocks gave up
    Blocks,         // decoded block by block as it was read
    Counted_Blocks, // counted in blocks first, as a file that could exceed the capacity, then so
};

// How the bytes were read: by their mark, or without one in `page` (1251
// where UTF-8 was asked for and they are not UTF-8), the way that gave the
// text, and what of them was replaced.
struct Text_Reading
{
    Byte_Order_Mark mark = Byte_Order_Mark::None;
    int page = Code_Page::Utf8_Number;
    Replaced_Bytes replaced;
    Decode_Path path = Decode_Path::Fast_Path;
    File_Read read = File_Read::Whole;
};

// The whole bytes of a file decoded by its byte-order mark (FF FE, FE FF,
// EF BB BF, tested in that order, the mark skipped) or else in the page, with
// every CR LF, lone CR and lone LF made CR LF. Byte encodings are decoded and
// mended in one pass into a buffer of the final size, to keep the peak low.
// How it read them goes to `reading`, where given; only bytes that proved
// not to be valid are looked at a second time, to count them.
// Throws Failure("Text exceeds memo capacity") as soon as the text proves
// longer than capacity, before a buffer for it is made.
[[nodiscard]] QString decodeText(QByteArray bytes, const Code_Page &page,
                                 qsizetype capacity = Memo_Capacity,
                                 Text_Reading *reading = nullptr);

} // namespace workspace
