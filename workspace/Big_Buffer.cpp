#include "Big_Buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace workspace::big_buffer {

namespace {

// The mapping glibc made for the block that holds data .. data + bytes, when
// the block has one of its own: such a block starts its first page with the
// chunk header (no padding before it, the size with the "mmapped" bit), and
// the data lies a header or two past it. Empty otherwise (a block of the heap).
struct Mapping
{
    std::uintptr_t begin = 0;
    std::size_t length = 0;
};

Mapping ownMapping(const void *data, qsizetype bytes)
{
#ifdef __GLIBC__
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = at & ~(page - 1);
    // glibc's chunk header, then Qt's array header: well within a page.
    if (at - begin > 64)
        return {};
    std::size_t header[2];
    std::memcpy(header, reinterpret_cast<const void *>(begin), sizeof header);
    constexpr std::size_t Mmapped = 2;
    const std::size_t size = header[1] & ~std::size_t(7);
    if (header[0] != 0 || !(header[1] & Mmapped) || size % page != 0
        || size < at - begin + std::size_t(bytes))
        return {};
    return {begin, size};
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
    return {};
#endif
}

} // namespace

void adviseHugePages(const void *data, qsizetype bytes)
{
#ifdef MADV_HUGEPAGE
    // Below this, glibc's heap serves and reuses the memory anyway.
    constexpr qsizetype Big = qsizetype(8) << 20;
    if (!data || bytes < Big)
        return;
    // The whole mapping or nothing: advising a part splits it, and glibc can
    // then no longer grow the block where it lies (mremap refuses a range of
    // several mappings), so every realloc would copy the text.
    const Mapping mapping = ownMapping(data, bytes);
    // Only advice: where huge pages are off, the call fails and nothing changes.
    if (mapping.length != 0)
        ::madvise(reinterpret_cast<void *>(mapping.begin), mapping.length, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

QString bigString(qsizetype size)
{
    QString s(size, Qt::Uninitialized);
    adviseHugePages(s.constData(), size * qsizetype(sizeof(QChar)));
    return s;
}

void reserveBig(QString &s, qsizetype size)
{
    s.reserve(size);
    // Grown in place or moved, the block's mapping is advised whole again,
    // the part the text has not touched yet included.
    adviseHugePages(s.constData(), s.capacity() * qsizetype(sizeof(QChar)));
}

} // namespace workspace::big_buffer
