/*
 * Turns a code page number into a pair of lookup tables, byte to character and character to byte,
 * and decodes bytes through them. A table is built on first request and kept in a cache for the
 * whole process; each Code_Page made from that number shares it. A null table stands for UTF-8
 * throughout, so a page that cannot be built ends up as UTF-8.
 */
#include "Code_Page.h"

#include "Break_Writer.h"
#include "Coding_Sizes.h"
#include "Page_Table.h"
#include "Surrogates.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <mutex>

using namespace Qt::StringLiterals;

namespace workspace {

namespace {

struct Page_Name
{
    int number;
    const char *name;
};

// Windows' single-byte pages that ICU knows. Multi-byte pages (932, 936, 949,
// 950 ...) are deliberately absent: they fall back to UTF-8.
constexpr Page_Name Single_Byte_Pages[] = {
    {437, "cp437"},         {737, "cp737"},         {775, "cp775"},
    {850, "cp850"},         {852, "cp852"},         {855, "cp855"},
    {857, "cp857"},         {858, "cp858"},         {860, "cp860"},
    {861, "cp861"},         {862, "cp862"},         {863, "cp863"},
    {865, "cp865"},         {866, "IBM866"},        {869, "cp869"},
    {874, "windows-874"},   {1250, "windows-1250"}, {1251, "windows-1251"},
    {1252, "windows-1252"}, {1253, "windows-1253"}, {1254, "windows-1254"},
    {1255, "windows-1255"}, {1256, "windows-1256"}, {1257, "windows-1257"},
    {1258, "windows-1258"}, {10000, "macintosh"},   {10007, "x-mac-cyrillic"},
    {20866, "KOI8-R"},      {21866, "KOI8-U"},      {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
};

std::shared_ptr<const Single_Byte_Table> buildTable(const char *name)
{
    if (!QStringDecoder(name).isValid())
        return nullptr;
    auto table = std::make_shared<Single_Byte_Table>();
    table->fromUnicode.fill('?');
    std::array<bool, 65536> taken{};
    std::array<bool, 256> defined{};
    for (int b = 0; b < 256; ++b) {
        // Windows keeps 0x00-0x7F as ASCII in every one of these pages; ICU's
        // IBM tables move some control codes around, which Windows does not.
        char16_t u = char16_t(b);
        if (b >= 0x80) {
            const char byte = char(b);
            // A fresh decoder for each byte, so that hasError() speaks of this byte alone.
            QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            if (decoder.hasError() || s.size() != 1 || s[0] == QChar::ReplacementCharacter
                || isSurrogate(s[0].unicode()))
                continue;
            u = s[0].unicode();
        }
        if (taken[u])
            continue;
        taken[u] = true;
        defined[b] = true;
        table->toUnicode[b] = u;
        table->fromUnicode[u] = char(b);
    }
    // An undefined byte reads as U+00xx, as Windows does, so it survives a
    // load and save. Should that character be taken, a private-use one serves.
    for (int b = 0; b < 256; ++b) {
        if (defined[b])
            continue;
        char16_t u = char16_t(b);
        // If U+0081 already belongs to another byte, an undefined 0x81 becomes U+F781, or U+F782
        // should that be taken too.
        for (char16_t spare = char16_t(0xF700 + b); taken[u]; ++spare)
            u = spare;
        taken[u] = true;
        table->toUnicode[b] = u;
        table->fromUnicode[u] = char(b);
    }
    return table;
}

} // namespace

std::shared_ptr<const Single_Byte_Table> tableFor(int number)
{
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const Single_Byte_Table>> cache;
    // Held while a table is built, so two threads never build the same page twice. Finished tables
    // are const and are read without the lock.
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find(number); found != cache.end())
        return found->second;
    for (const Page_Name &page : Single_Byte_Pages) {
        if (page.number == number) {
            auto table = buildTable(page.name);
            // A null result is cached as well, so a page Qt does not know is tried only once.
            cache.emplace(number, table);
            return table;
        }
    }
    return nullptr;
}

void decodeTableBlocks(const Single_Byte_Table &table, QByteArrayView bytes, Break_Writer &writer)
{
    using text_coding::Decode_Block;
    const auto scratch = std::make_unique_for_overwrite<char16_t[]>(Decode_Block);
    for (qsizetype start = 0; start < bytes.size(); start += Decode_Block) {
        const QByteArrayView block =
            bytes.sliced(start, std::min(Decode_Block, bytes.size() - start));
        char16_t *out = scratch.get();
        // Plain char may be signed: without the cast, bytes from 0x80 up would index before the
        // table.
        for (const char byte : block)
            *out++ = table.toUnicode[static_cast<unsigned char>(byte)];
        writer.put(scratch.get(), out);
    }
}

Code_Page::Code_Page() = default;

Code_Page Code_Page::fromNumber(int number)
{
    Code_Page page;
    // Number and table are set together or not at all: 932 has no table, so number() stays 65001
    // and isUtf8() is true.
    if (auto table = tableFor(number)) {
        page.number_ = number;
        page.table_ = std::move(table);
    }
    return page;
}

int Code_Page::number() const noexcept
{
    return number_;
}

bool Code_Page::isUtf8() const noexcept
{
    return table_ == nullptr;
}

} // namespace workspace
