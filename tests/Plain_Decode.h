// The plain reference the loader's decoder is tested against: bytes without
// a mark decoded whole, no break mended. UTF-8 by Qt's decoder, and bytes
// that are not UTF-8 in the fallback page; a single-byte page byte by byte,
// each byte as the loader reads a file of that byte alone (CR and LF, which
// it would mend, are themselves in every page).
#pragma once

#include "Text_Decoding.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <map>

inline QString plainDecodeInPage(QByteArrayView bytes, int number)
{
    static std::map<int, std::array<char16_t, 256>> tables;
    auto [at, made] = tables.try_emplace(number);
    std::array<char16_t, 256> &table = at->second;
    if (made) {
        const workspace::Code_Page page = workspace::Code_Page::fromNumber(number);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            table[b] = byte == '\r' || byte == '\n'
                           ? char16_t(b)
                           : workspace::decodeText(QByteArray(1, byte), page).front().unicode();
        }
    }
    QString text(bytes.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes)
        *out++ = table[static_cast<unsigned char>(byte)];
    return text;
}

inline QString plainDecode(QByteArrayView bytes,
                           const workspace::Code_Page &page = workspace::Code_Page())
{
    if (!page.isUtf8())
        return plainDecodeInPage(bytes, page.number());
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? plainDecodeInPage(bytes, workspace::Code_Page::Fallback_Number)
                              : text;
}
