#include "Bundle_Header.h"

#include "Bundle_Walk.h"
#include "Byte_Literal.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace literal {

namespace {

bool isAsciiAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QByteArray number(qsizetype n)
{
    return QByteArray::number(n);
}

// Marks static data that a program may leave unused (it uses the table, or
// only the server code): C warns of an unused static const under -Wall.
constexpr char Unused_Start[] = "#if defined(__GNUC__)\n"
                                "#define VERLINTA_UNUSED __attribute__((unused))\n"
                                "#else\n"
                                "#define VERLINTA_UNUSED\n"
                                "#endif\n";
constexpr char Unused_End[] = "#undef VERLINTA_UNUSED\n";

void appendDefines(QByteArray &out, const Bundle &bundle, const QByteArray &macro)
{
    out += "#ifndef " + macro + "_BUNDLE_H\n#define " + macro + "_BUNDLE_H\n";
    out += "#define " + macro + "_COUNT " + number(bundle.files.size()) + '\n';
    out += "#define " + macro + "_FLASH_SIZE " + number(bundle.flashSize()) + '\n';
    for (const Bundle_Entry &entry : bundle.files)
        out += "#define " + macro + "_HAS_" + pathMacro(entry.path).toLatin1() + " 1\n";
}

void appendFileType(QByteArray &out, const QByteArray &name)
{
    out += "struct " + name
           + "_file {\n"
             "    const char *path; /* \"/index.html\" */\n"
             "    const char *type; /* \"text/html; charset=utf-8\" */\n"
             "    const unsigned char *data;\n"
             "    unsigned long size; /* bytes of data */\n"
             "    unsigned char gzip; /* 1 when data is one gzip member */\n"
             "    const char *etag; /* quoted, for ETag and If-None-Match */\n"
             "};\n";
}

void appendTable(QByteArray &out, const Bundle &bundle, const QByteArray &name)
{
    out += "static const struct " + name + "_file " + name + "_files[] VERLINTA_UNUSED = {\n";
    for (const Bundle_Entry &entry : bundle.files) {
        out += "    {" + stringLiteral(entry.path.toUtf8()) + ", "
               + stringLiteral(entry.type.toUtf8()) + ", " + name + "_data_" + number(entry.data)
               + ", " + number(bundle.storedSize(entry)) + ", " + (entry.gzip ? "1" : "0") + ", "
               + stringLiteral(entry.etag) + "},\n";
    }
    out += "};\n";
}

} // namespace

QString pathMacro(const QString &path)
{
    QString macro;
    bool gap = false;
    for (const QChar c : path) {
        if (isAsciiAlphanumeric(c)) {
            if (gap && !macro.isEmpty())
                macro += u'_';
            macro += c.toUpper();
            gap = false;
        } else {
            gap = true;
        }
    }
    return macro;
}

void checkPathMacros(const Bundle &bundle, const QString &name)
{
    QHash<QString, QString> pathOf;
    for (const Bundle_Entry &entry : bundle.files) {
        const QString macro = pathMacro(entry.path);
        const auto found = pathOf.constFind(macro);
        if (found != pathOf.cend())
            throw Bundle_Names_Error(u"'"_s + *found + u"' and '"_s + entry.path
                                     + u"' give one macro, "_s + name.toUpper() + u"_HAS_"_s
                                     + macro);
        pathOf.insert(macro, entry.path);
    }
}

QByteArray bundleHeader(const Bundle &bundle, const QString &name, bool progmem,
                        QByteArrayView serverCode)
{
    const QByteArray id = name.toLatin1();
    const QByteArray macro = name.toUpper().toLatin1();
    const qsizetype count = bundle.files.size();
    QByteArray out;
    out += "/* " + id + ": " + number(count) + (count == 1 ? " file" : " files")
           + " made into C by verlinta --bundle; do not edit. */\n";
    appendDefines(out, bundle, macro);
    appendFileType(out, id);
    out += Unused_Start;
    out += Long_Strings_Allowed;
    const QByteArray attributes =
        progmem ? "[] VERLINTA_UNUSED PROGMEM =\n" : "[] VERLINTA_UNUSED =\n";
    for (qsizetype i = 0; i < bundle.data.size(); ++i) {
        out += "static const unsigned char " + id + "_data_" + number(i) + attributes;
        appendByteLiteral(out, bundle.data.at(i), ";");
    }
    out += Long_Strings_Checked;
    appendTable(out, bundle, id);
    out += Unused_End;
    out += "enum { " + id + "_count = " + number(count) + " };\n";
    out += serverCode;
    out += "#endif\n";
    return out;
}

} // namespace literal
