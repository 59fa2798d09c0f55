#pragma once
// The command line's literal made as the page is read: the page in blocks,
// checked and converted bytes to bytes, the literal shaped as it goes and
// handed out in blocks, never the whole text in memory. Its bytes are those of
// Load_Text, Convert_All, shapeLiteral and the save's encoding, and so are its
// decisions: UTF-8 only when all of the page is, else 1251; a mark decides by
// itself; the same capacity refusal at the same size.
#include "Code_Page.h"
#include "File_Replace.h"
#include "Literal_Shape.h"
#include "Memo_Capacity.h"

#include <QByteArray>

#include <memory>

namespace literal {

// The page's bytes, read at any offset from its start.
class Byte_Input
{
public:
    virtual ~Byte_Input() = default;
    // Up to max bytes from offset, fewer only at the end; negative on a
    // failure, with errno set.
    virtual qint64 readAt(qint64 offset, char *into, qint64 max) = 0;
    // The bytes it has, or -1 where only reading to the end tells.
    [[nodiscard]] virtual qint64 size() const = 0;
};

// A read of the page that failed, with errno.
struct Read_Failure
{
    int error;
};

struct Stream_Sizes
{
    qsizetype block = 256 * 1024;
    qsizetype capacity = workspace::Memo_Capacity;
};

class Literal_Stream
{
public:
    Literal_Stream(Byte_Input &input, const Literal_Texts &texts, const Literal_Shape &shape,
                   const workspace::Code_Page &page, Stream_Sizes sizes = {});
    ~Literal_Stream();
    Literal_Stream(const Literal_Stream &) = delete;
    Literal_Stream &operator=(const Literal_Stream &) = delete;

    // Reads the page as far as it must to decide how to read it and whether
    // its literal fits the capacity, before a byte is written. False for a
    // page only the whole-text path reads: UTF-16, UTF-8 after a mark that
    // holds bytes that are not UTF-8, or one that could be too large after a
    // mark in a single-byte page. Throws Failure("Text exceeds memo
    // capacity") and Read_Failure.
    [[nodiscard]] bool prepare();

    // Hands the literal to the sink in blocks, the same bytes at every call;
    // false when the sink stopped it. Throws Read_Failure. `extraUnits`, where
    // given, takes the units the texts have beyond their bytes (a pair
    // written as one '?').
    bool write(const workspace::Byte_Sink &sink, qint64 *extraUnits = nullptr);

private:
    struct Plan;
    qint64 pageSize();
    [[nodiscard]] bool decideReading(qint64 size);
    void checkCapacity(qint64 size);
    [[nodiscard]] qsizetype blockFor(qint64 size) const;
    [[nodiscard]] long double literalBound(qint64 size, qint64 breaks) const;

    Byte_Input &input_;
    const Literal_Texts &texts_;
    const Literal_Shape &shape_;
    workspace::Code_Page page_;
    Stream_Sizes sizes_;
    std::unique_ptr<Plan> plan_;
};

} // namespace literal
