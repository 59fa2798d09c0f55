#include "Profile.h"

#include "Code_Page.h"
#include "Failure.h"
#include "File_Io.h"
#include "File_Name.h"
#include "File_Replace.h"
#include "Path_Status.h"
#include "Program_Place.h"
#include "Text_Decoding.h"
#include "Text_Encoding.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::Byte_Order_Mark;
using workspace::Byte_Sink;
using workspace::Code_Page;
using workspace::decodeText;
using workspace::encodeBlocks;
using workspace::Failure;
using workspace::File_Reader;
using workspace::fitsPage;
using workspace::markLength;
using workspace::Memo_Capacity;
using workspace::nameFromBytes;
using workspace::nameToBytes;
using workspace::openRegularFile;
using workspace::pathExists;
using workspace::readAllBytes;
using workspace::replaceFile;
using workspace::Text_Reading;
using workspace::Unique_Fd;

namespace settings {

namespace {

// One line of the file with its own terminator ("\r\n", "\n", "\r", or "" for a
// last line without one), so a rewrite keeps every untouched line's text and
// ending.
struct Line
{
    QString text;
    QString eol;
    // The text's own bytes in the file, written back as they were while the
    // text stays the same: another program's lines keep every byte, even
    // those that did not decode.
    QByteArray bytes;
    bool kept = false;
};

// The DOS end-of-file mark, which editors of that line put after the last line.
constexpr char16_t End_Of_File_Mark = 0x1A;

struct Profile_Text
{
    QList<Line> lines;
    QString newline = u"\n"_s; // the file's style, used for lines we add
    // How the file was read, and so how it is written back: by its mark, or
    // without one as UTF-8 or, not being UTF-8, in code page 1251.
    Byte_Order_Mark mark = Byte_Order_Mark::None;
    int page = Code_Page::Utf8_Number;
    bool endMark = false; // the file ended in ^Z, which stays at its end
};

// White space as the classic profile services see it: space, TAB, LF, VT, FF,
// CR and the ^Z mark. No other character, a no-break space included, is
// trimmed from names and values.
bool isProfileSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r') || u == End_Of_File_Mark;
}

QStringView profileTrimmed(QStringView v)
{
    while (!v.isEmpty() && isProfileSpace(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isProfileSpace(v.back()))
        v.chop(1);
    return v;
}

bool isUtf16(Byte_Order_Mark mark)
{
    return mark == Byte_Order_Mark::Utf16_Little || mark == Byte_Order_Mark::Utf16_Big;
}

// One line of the file's bytes: its text, and its break as text.
struct Byte_Line
{
    QByteArrayView text;
    QString eol;
};

// The body cut into lines where its decoded text is: at a CR LF, a lone CR or
// a lone LF, units of two bytes in UTF-16 and of one byte otherwise (0x0D and
// 0x0A are whole characters in UTF-8 and in 1251). An odd last byte of UTF-16
// belongs to the last line's text.
QList<Byte_Line> splitBytes(QByteArrayView body, Byte_Order_Mark mark)
{
    const qsizetype width = isUtf16(mark) ? 2 : 1;
    const auto *const p = reinterpret_cast<const unsigned char *>(body.data());
    const auto unit = [&](qsizetype i) -> char16_t {
        if (width == 1)
            return p[i];
        const unsigned a = p[2 * i];
        const unsigned b = p[2 * i + 1];
        return char16_t(mark == Byte_Order_Mark::Utf16_Big ? a << 8 | b : b << 8 | a);
    };
    const qsizetype units = body.size() / width;
    QList<Byte_Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u != u'\r' && u != u'\n')
            continue;
        const bool crlf = u == u'\r' && i + 1 < units && unit(i + 1) == u'\n';
        lines.append({body.sliced(start * width, (i - start) * width),
                      crlf ? u"\r\n"_s : QString(QChar(u))});
        i += crlf ? 1 : 0;
        start = i + 1;
    }
    if (start * width < body.size())
        lines.append({body.sliced(start * width), QString()});
    return lines;
}

// The file's text, read as the loader reads a text file (decodeText), in the
// lines the classic services see: lines end at a CR LF, a lone CR or a lone
// LF, so files with CR line ends and stray CRs read as other programs read
// them. False should the text's lines and the bytes' lines not pair up.
bool parseFile(const QByteArray &file, Profile_Text &profile)
{
    Profile_Text result;
    Text_Reading reading;
    QString text = decodeText(file, Code_Page(), Memo_Capacity, &reading);
    result.mark = reading.mark;
    result.page = reading.page;
    QByteArrayView body = QByteArrayView(file).sliced(markLength(reading.mark));
    if (text.endsWith(QChar(End_Of_File_Mark))) {
        result.endMark = true;
        text.chop(1);
        body.chop(isUtf16(reading.mark) ? 2 : 1);
    }
    const QList<Byte_Line> byteLines = splitBytes(body, reading.mark);
    // Every break of the decoded text is a CR LF, one for each of the bytes'.
    const QList<QStringView> textLines = QStringView(text).split(u"\r\n");
    const qsizetype count = textLines.size() - (text.endsWith(u"\r\n") || text.isEmpty() ? 1 : 0);
    if (count != byteLines.size())
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        const Byte_Line &bytes = byteLines.at(i);
        result.lines.append(
            {textLines.at(i).toString(), bytes.eol, bytes.text.toByteArray(), true});
        if (i == 0 && !bytes.eol.isEmpty())
            result.newline = bytes.eol;
    }
    profile = std::move(result);
    return true;
}

enum class Read_Result { Read, Missing, Failed };

// Far more than the seven values at their longest, and whatever else a file
// beside them may sensibly hold.
constexpr qint64 Profile_File_Limit = qint64(4) << 20;

// The file's bytes, when it is a regular file of at most Profile_File_Limit
// bytes (File_Io.h says why). Anything else is Failed, so nothing is written
// over it.
Read_Result readBytes(const QString &file, QByteArray &bytes)
{
    int error = 0;
    Unique_Fd fd = openRegularFile(file, error);
    if (!fd.isOpen())
        return error == ENOENT || error == ENOTDIR ? Read_Result::Missing : Read_Result::Failed;
    File_Reader reader(std::move(fd));
    const bool fits = readAllBytes(reader, bytes, Profile_File_Limit);
    return fits && reader.error() == 0 ? Read_Result::Read : Read_Result::Failed;
}

Read_Result readProfile(const QString &file, Profile_Text &profile)
{
    QByteArray bytes;
    const Read_Result result = readBytes(file, bytes);
    if (result != Read_Result::Read)
        return result;
    return parseFile(bytes, profile) ? Read_Result::Read : Read_Result::Failed;
}

// The name of a section header line, or a null string if the line is none.
QString sectionName(const QString &line)
{
    const QStringView t = profileTrimmed(line);
    if (!t.startsWith(u'['))
        return QString();
    const qsizetype close = t.lastIndexOf(u']');
    if (close < 1)
        return QString();
    const QString name = profileTrimmed(t.sliced(1, close - 1)).toString();
    return name.isNull() ? u""_s : name;
}

bool sameName(QStringView a, QStringView b)
{
    return profileTrimmed(a).compare(profileTrimmed(b), Qt::CaseInsensitive) == 0;
}

// Index of the first header line of section, or -1.
qsizetype findSection(const Profile_Text &profile, QStringView section)
{
    for (qsizetype i = 0; i < profile.lines.size(); ++i) {
        const QString name = sectionName(profile.lines.at(i).text);
        if (!name.isNull() && sameName(name, section))
            return i;
    }
    return -1;
}

// Index of the first line of key in the section whose header is at index
// header, or -1. Lines without '=' are not keys.
qsizetype findKey(const Profile_Text &profile, qsizetype header, QStringView key)
{
    for (qsizetype i = header + 1; i < profile.lines.size(); ++i) {
        const QString &text = profile.lines.at(i).text;
        if (!sectionName(text).isNull())
            break;
        const qsizetype eq = text.indexOf(u'=');
        if (eq >= 0 && sameName(QStringView(text).first(eq), key))
            return i;
    }
    return -1;
}

bool isEnclosedInQuotes(QStringView v)
{
    return v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\'');
}

// A line of ours, in the file's style.
Line madeLine(const QString &text, const Profile_Text &profile)
{
    return {text, profile.newline, QByteArray(), false};
}

void setValue(Profile_Text &profile, QStringView section, QStringView key, const QString &value)
{
    const QString keyLine = profileTrimmed(key).toString() + u'=' + encodeProfileValue(value);
    QList<Line> &lines = profile.lines;
    const qsizetype header = findSection(profile, section);
    if (header < 0) {
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = profile.newline;
        lines.append(madeLine(u'[' + profileTrimmed(section).toString() + u']', profile));
        lines.append(madeLine(keyLine, profile));
        return;
    }
    const qsizetype at = findKey(profile, header, key);
    if (at >= 0) {
        // Keep the key as the file spells it; only the value changes.
        Line &line = lines[at];
        const QString text =
            line.text.first(line.text.indexOf(u'=') + 1) + encodeProfileValue(value);
        if (text != line.text) {
            line.text = text;
            line.kept = false;
        }
        return;
    }
    // A new key goes after the section's last non-blank line, so the blank lines
    // that part it from the next section stay where they are.
    qsizetype last = header;
    for (qsizetype i = header + 1; i < lines.size() && sectionName(lines.at(i).text).isNull();
         ++i) {
        if (!profileTrimmed(lines.at(i).text).isEmpty())
            last = i;
    }
    if (lines[last].eol.isEmpty())
        lines[last].eol = profile.newline;
    lines.insert(last + 1, madeLine(keyLine, profile));
}

QByteArray encodeIn(QStringView text, const Profile_Text &profile)
{
    switch (profile.mark) {
    case Byte_Order_Mark::Utf16_Little:
        return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    case Byte_Order_Mark::Utf16_Big:
        return QStringEncoder(QStringConverter::Utf16BE).encode(text);
    case Byte_Order_Mark::Utf8:
    case Byte_Order_Mark::None:
        break;
    }
    QByteArray bytes;
    encodeBlocks(text, Code_Page::fromNumber(profile.page), [&bytes](QByteArrayView block) {
        bytes += block;
        return true;
    });
    return bytes;
}

QByteArray markBytes(Byte_Order_Mark mark)
{
    switch (mark) {
    case Byte_Order_Mark::Utf16_Little:
        return QByteArray("\xFF\xFE");
    case Byte_Order_Mark::Utf16_Big:
        return QByteArray("\xFE\xFF");
    case Byte_Order_Mark::Utf8:
        return QByteArray("\xEF\xBB\xBF");
    case Byte_Order_Mark::None:
        break;
    }
    return QByteArray();
}

bool inSingleBytePage(const Profile_Text &profile)
{
    return profile.mark == Byte_Order_Mark::None && !Code_Page::fromNumber(profile.page).isUtf8();
}

// Whether the lines we made or changed fit the file's single-byte page.
bool fitsItsPage(const Profile_Text &profile)
{
    const Code_Page page = Code_Page::fromNumber(profile.page);
    for (const Line &line : profile.lines) {
        if (!line.kept && !fitsPage(line.text, page))
            return false;
    }
    return true;
}

// Bytes without a mark that are valid UTF-8 are read as UTF-8, not in the page.
bool readBackInPage(const QByteArray &bytes)
{
    Text_Reading reading;
    (void)decodeText(bytes, Code_Page(), Memo_Capacity, &reading);
    return reading.page != Code_Page::Utf8_Number;
}

QByteArray assemble(const Profile_Text &profile)
{
    QByteArray bytes = markBytes(profile.mark);
    const qsizetype unit = isUtf16(profile.mark) ? 2 : 1;
    for (const Line &line : profile.lines) {
        // The odd last byte of UTF-16 cannot stay where more bytes now follow.
        const bool last = &line == &profile.lines.constLast() && line.eol.isEmpty();
        const bool keep = line.kept && (line.bytes.size() % unit == 0 || last);
        bytes += keep ? line.bytes : encodeIn(line.text, profile);
        bytes += encodeIn(line.eol, profile);
    }
    if (profile.endMark)
        bytes += encodeIn(QStringView(&End_Of_File_Mark, 1), profile);
    return bytes;
}

// The file stays in the encoding it was read in while our lines fit it and
// it reads back in it. Otherwise a file in a single-byte page becomes UTF-16
// LE with its mark, which every profile reader reads as it was meant: where
// a line of ours is not in the page, or where our bytes have made the whole
// valid UTF-8, which we would read back as UTF-8.
QByteArray serialize(Profile_Text &profile)
{
    if (!inSingleBytePage(profile))
        return assemble(profile);
    QByteArray bytes;
    if (fitsItsPage(profile)) {
        bytes = assemble(profile);
        if (readBackInPage(bytes))
            return bytes;
    }
    profile.mark = Byte_Order_Mark::Utf16_Little;
    for (Line &line : profile.lines)
        line.kept = false;
    return assemble(profile);
}

[[noreturn]] void unableToWrite(const QString &file)
{
    throw Failure(u"Unable to write to "_s + file);
}

} // namespace

QString encodeProfileValue(const QString &value)
{
    // The value is one field of one line: a line break in it is written as a
    // space rather than refused, so closing the window never fails over it.
    QString v = value;
    v.replace(u"\r\n"_s, u" "_s);
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    const bool changedByReading =
        !v.isEmpty()
        && (isProfileSpace(v.front()) || isProfileSpace(v.back()) || isEnclosedInQuotes(v));
    return changedByReading ? u'"' + v + u'"' : v;
}

QString decodeProfileValue(QStringView raw)
{
    QStringView v = profileTrimmed(raw);
    if (isEnclosedInQuotes(v))
        v = v.sliced(1, v.size() - 2);
    if (v.size() > Profile_Value_Limit) {
        v = v.first(Profile_Value_Limit);
        // Never give back half of a surrogate pair.
        if (v.back().isHighSurrogate())
            v.chop(1);
    }
    return v.toString();
}

QString getProfileString(const QString &file, QStringView section, QStringView key,
                         const QString &defaultValue)
{
    Profile_Text profile;
    if (readProfile(file, profile) != Read_Result::Read)
        return defaultValue;
    const qsizetype header = findSection(profile, section);
    if (header < 0)
        return defaultValue;
    const qsizetype at = findKey(profile, header, key);
    if (at < 0)
        return defaultValue;
    const QString &text = profile.lines.at(at).text;
    return decodeProfileValue(QStringView(text).sliced(text.indexOf(u'=') + 1));
}

void writeProfileStringFrom(const QString &source, const QString &target, QStringView section,
                            QStringView key, const QString &value)
{
    Profile_Text profile;
    // A settings file we cannot read is not replaced by one holding only this
    // key; a different source (the first per-user copy) is merely a start.
    if (readProfile(source, profile) == Read_Result::Failed && source == target)
        unableToWrite(target);
    setValue(profile, section, key, value);

    const QByteArray bytes = serialize(profile);
    const QString reason =
        replaceFile(target, [&bytes](const Byte_Sink &sink) { return sink(bytes); });
    if (!reason.isEmpty())
        unableToWrite(target);
}

void writeProfileString(const QString &file, QStringView section, QStringView key,
                        const QString &value)
{
    writeProfileStringFrom(file, file, section, key, value);
}

QString userSettingsFile()
{
    // The XDG rule, from the environment's bytes: QStandardPaths decodes them
    // its own way, which makes a home whose name is not UTF-8 another folder.
    QString base = nameFromBytes(qgetenv("XDG_CONFIG_HOME"));
    if (!base.startsWith(u'/')) {
        const QString home = nameFromBytes(qgetenv("HOME"));
        base = (home.isEmpty() ? u"/"_s : home) + u"/.config"_s;
    }
    return absolutePath(base) + u"/Verlinta/"_s + Settings_File_Name;
}

bool programDirWritable(const QString &programDir)
{
    // As this process may (root held to the permission bits, too): a new file
    // can be made there, so the settings file can be replaced.
    const std::optional<QByteArray> folder = nameToBytes(programDir);
    return folder && ::faccessat(AT_FDCWD, folder->constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool settingsBesideProgram(const QString &programDir)
{
    return !installedCopy(programDir) && programDirWritable(programDir);
}

QString settingsFile(const QString &programDir)
{
    const QString own = programDir + Settings_File_Name;
    if (settingsBesideProgram(programDir))
        return own;
    const QString user = userSettingsFile();
    return !user.isEmpty() && pathExists(user) ? user : own;
}

} // namespace settings
