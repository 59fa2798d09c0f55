/*
 * Compresses bytes with one of two encoders, picked by input size, and then overwrites one header
 * byte so that both encoders leave the same value there.
 */
#include "Gzip_Member.h"

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include <cstdlib>
#include <new>

namespace literal {

namespace {

// The header's fixed fields: magic, deflate, no flags, time 0, and then
// the extra flags and the system.
constexpr qsizetype System_Offset = 9;

QByteArray zopfliMember(QByteArrayView bytes)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = Zopfli_Iterations;
    // Zopfli appends to this buffer and grows it itself, so it has to start as null with size 0.
    unsigned char *out = nullptr;
    size_t outSize = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_GZIP,
                   reinterpret_cast<const unsigned char *>(bytes.data()), size_t(bytes.size()),
                   &out, &outSize);
    if (!out)
        throw std::bad_alloc();
    QByteArray member(reinterpret_cast<const char *>(out), qsizetype(outSize));
    // Zopfli allocates with malloc, so free releases it, once the bytes are copied.
    std::free(out);
    return member;
}

QByteArray libdeflateMember(QByteArrayView bytes)
{
    libdeflate_compressor *const compressor = libdeflate_alloc_compressor(Libdeflate_Level);
    if (!compressor)
        throw std::bad_alloc();
    const size_t bound = libdeflate_gzip_compress_bound(compressor, size_t(bytes.size()));
    QByteArray member;
    // The compressor is a plain C object without a destructor, so a throwing resize has to free it
    // by hand.
    try {
        member.resize(qsizetype(bound));
    } catch (...) {
        libdeflate_free_compressor(compressor);
        throw;
    }
    const size_t size = libdeflate_gzip_compress(compressor, bytes.data(), size_t(bytes.size()),
                                                 member.data(), bound);
    libdeflate_free_compressor(compressor);
    // The bound always fits; nothing written would mean a broken library.
    if (size == 0)
        throw std::bad_alloc();
    member.resize(qsizetype(size));
    return member;
}

} // namespace

QByteArray gzipMember(QByteArrayView bytes)
{
    QByteArray member = bytes.size() < Zopfli_Below ? zopfliMember(bytes) : libdeflateMember(bytes);
    // Offset 9 follows magic 2, method 1, flags 1, time 4 and extra flags 1. The trailer's
    // checksum covers the uncompressed data, so the change leaves it valid.
    member[System_Offset] = Gzip_System;
    return member;
}

} // namespace literal
