#include "Profile.h"

#include "Code_Page.h"
#include "Failure.h"
#include "File_Io.h"
#include "File_Name.h"
#include "File_Replace.h"
#include "Path_Status.h"
#include "Text_Coding.h"

#include <QList>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// One line of the file with its own terminator ("\r\n", "\n", "\r", or "" for a
// last line without one), so a rewrite keeps every untouched line's text and
// ending (the file itself is written in UTF-8, whatever it was read in).
struct Line
{
    QString text;
    QString eol;
};

// The DOS end-of-file mark, which editors of that line put after the last line.
constexpr char16_t End_Of_File_Mark = 0x1A;

struct Profile_Text
{
    QList<Line> lines;
    QString newline = u"\n"_s; // the file's style, used for lines we add
    bool utf8Bom = false;
    bool endMark = false; // the file ended in ^Z, which stays at its end
};

// White space as the classic profile services see it: space, TAB, LF, VT, FF,
// CR and the ^Z mark. No other character, a no-break space included, is
// trimmed from names and values.
bool Is_Profile_Space(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r') || u == End_Of_File_Mark;
}

QStringView Profile_Trimmed(QStringView v)
{
    while (!v.isEmpty() && Is_Profile_Space(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && Is_Profile_Space(v.back()))
        v.chop(1);
    return v;
}

QString Decode_Bytes(const QByteArray &bytes, bool &utf8Bom)
{
    const Byte_Order_Mark mark = byteOrderMark(bytes);
    utf8Bom = mark == Byte_Order_Mark::Utf8;
    const QByteArrayView body = QByteArrayView(bytes).sliced(markLength(mark));
    switch (mark) {
    case Byte_Order_Mark::Utf16_Little:
        return QStringDecoder(QStringDecoder::Utf16LE).decode(body);
    case Byte_Order_Mark::Utf16_Big:
        return QStringDecoder(QStringDecoder::Utf16BE).decode(body);
    case Byte_Order_Mark::None:
    case Byte_Order_Mark::Utf8:
        break;
    }
    return Code_Page().decode(body);
}

// Lines end, as for the classic services, at a CR LF, a lone CR or a lone LF,
// so files with CR line ends and stray CRs read as other programs read them.
Profile_Text Parse_Text(QStringView text)
{
    Profile_Text result;
    if (text.endsWith(QChar(End_Of_File_Mark))) {
        result.endMark = true;
        text.chop(1);
    }
    bool styleKnown = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        if (end == text.size()) {
            result.lines.append({text.sliced(pos).toString(), QString()});
            break;
        }
        const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
        const qsizetype eolSize = crlf ? 2 : 1;
        result.lines.append(
            {text.sliced(pos, end - pos).toString(), text.sliced(end, eolSize).toString()});
        if (!styleKnown) {
            result.newline = result.lines.last().eol;
            styleKnown = true;
        }
        pos = end + eolSize;
    }
    return result;
}

enum class Read_Result { Read, Missing, Failed };

// Far more than the seven values at their longest, and whatever else a file
// beside them may sensibly hold.
constexpr qint64 Profile_File_Limit = qint64(4) << 20;

// The file's bytes, when it is a regular file of at most Profile_File_Limit
// bytes (File_Io.h says why). Anything else is Failed, so nothing is written
// over it.
Read_Result Read_Bytes(const QString &file, QByteArray &bytes)
{
    int error = 0;
    const int fd = openRegularFile(file, error);
    if (fd < 0)
        return error == ENOENT || error == ENOTDIR ? Read_Result::Missing : Read_Result::Failed;
    File_Reader reader(fd);
    const bool fits = readAllBytes(reader, bytes, Profile_File_Limit);
    return fits && reader.error() == 0 ? Read_Result::Read : Read_Result::Failed;
}

Read_Result Read_Profile(const QString &file, Profile_Text &profile)
{
    QByteArray bytes;
    const Read_Result result = Read_Bytes(file, bytes);
    if (result != Read_Result::Read)
        return result;
    bool bom = false;
    profile = Parse_Text(Decode_Bytes(bytes, bom));
    profile.utf8Bom = bom;
    return Read_Result::Read;
}

// The name of a section header line, or a null string if the line is none.
QString Section_Name(const QString &line)
{
    const QStringView t = Profile_Trimmed(line);
    if (!t.startsWith(u'['))
        return QString();
    const qsizetype close = t.lastIndexOf(u']');
    if (close < 1)
        return QString();
    const QString name = Profile_Trimmed(t.sliced(1, close - 1)).toString();
    return name.isNull() ? u""_s : name;
}

bool Same_Name(QStringView a, QStringView b)
{
    return Profile_Trimmed(a).compare(Profile_Trimmed(b), Qt::CaseInsensitive) == 0;
}

// Index of the first header line of section, or -1.
qsizetype Find_Section(const Profile_Text &profile, QStringView section)
{
    for (qsizetype i = 0; i < profile.lines.size(); ++i) {
        const QString name = Section_Name(profile.lines.at(i).text);
        if (!name.isNull() && Same_Name(name, section))
            return i;
    }
    return -1;
}

// Index of the first line of key in the section whose header is at index
// header, or -1. Lines without '=' are not keys.
qsizetype Find_Key(const Profile_Text &profile, qsizetype header, QStringView key)
{
    for (qsizetype i = header + 1; i < profile.lines.size(); ++i) {
        const QString &text = profile.lines.at(i).text;
        if (!Section_Name(text).isNull())
            break;
        const qsizetype eq = text.indexOf(u'=');
        if (eq >= 0 && Same_Name(QStringView(text).first(eq), key))
            return i;
    }
    return -1;
}

bool Is_Enclosed_In_Quotes(QStringView v)
{
    return v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\'');
}

void Set_Value(Profile_Text &profile, QStringView section, QStringView key, const QString &value)
{
    const QString keyLine = Profile_Trimmed(key).toString() + u'=' + Encode_Profile_Value(value);
    QList<Line> &lines = profile.lines;
    const qsizetype header = Find_Section(profile, section);
    if (header < 0) {
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = profile.newline;
        lines.append({u'[' + Profile_Trimmed(section).toString() + u']', profile.newline});
        lines.append({keyLine, profile.newline});
        return;
    }
    const qsizetype at = Find_Key(profile, header, key);
    if (at >= 0) {
        // Keep the key as the file spells it; only the value changes.
        Line &line = lines[at];
        line.text = line.text.first(line.text.indexOf(u'=') + 1) + Encode_Profile_Value(value);
        return;
    }
    // A new key goes after the section's last non-blank line, so the blank lines
    // that part it from the next section stay where they are.
    qsizetype last = header;
    for (qsizetype i = header + 1; i < lines.size() && Section_Name(lines.at(i).text).isNull();
         ++i) {
        if (!Profile_Trimmed(lines.at(i).text).isEmpty())
            last = i;
    }
    if (lines[last].eol.isEmpty())
        lines[last].eol = profile.newline;
    lines.insert(last + 1, {keyLine, profile.newline});
}

QByteArray Serialize(const Profile_Text &profile)
{
    QString text;
    for (const Line &line : profile.lines)
        text += line.text + line.eol;
    if (profile.endMark)
        text += QChar(End_Of_File_Mark);
    QByteArray bytes = profile.utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += text.toUtf8();
    return bytes;
}

[[noreturn]] void unableToWrite(const QString &file)
{
    throw Failure(u"Unable to write to "_s + file);
}

} // namespace

QString Encode_Profile_Value(const QString &value)
{
    // The value is one field of one line: a line break in it is written as a
    // space rather than refused, so closing the window never fails over it.
    QString v = value;
    v.replace(u"\r\n"_s, u" "_s);
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    const bool changedByReading =
        !v.isEmpty()
        && (Is_Profile_Space(v.front()) || Is_Profile_Space(v.back()) || Is_Enclosed_In_Quotes(v));
    return changedByReading ? u'"' + v + u'"' : v;
}

QString Decode_Profile_Value(QStringView raw)
{
    QStringView v = Profile_Trimmed(raw);
    if (Is_Enclosed_In_Quotes(v))
        v = v.sliced(1, v.size() - 2);
    if (v.size() > Profile_Value_Limit) {
        v = v.first(Profile_Value_Limit);
        // Never give back half of a surrogate pair.
        if (v.back().isHighSurrogate())
            v.chop(1);
    }
    return v.toString();
}

QString Get_Profile_String(const QString &file, QStringView section, QStringView key,
                           const QString &defaultValue)
{
    Profile_Text profile;
    if (Read_Profile(file, profile) != Read_Result::Read)
        return defaultValue;
    const qsizetype header = Find_Section(profile, section);
    if (header < 0)
        return defaultValue;
    const qsizetype at = Find_Key(profile, header, key);
    if (at < 0)
        return defaultValue;
    const QString &text = profile.lines.at(at).text;
    return Decode_Profile_Value(QStringView(text).sliced(text.indexOf(u'=') + 1));
}

void Write_Profile_String_From(const QString &source, const QString &target, QStringView section,
                               QStringView key, const QString &value)
{
    Profile_Text profile;
    // A settings file we cannot read is not replaced by one holding only this
    // key; a different source (the first per-user copy) is merely a start.
    if (Read_Profile(source, profile) == Read_Result::Failed && source == target)
        unableToWrite(target);
    Set_Value(profile, section, key, value);

    const QByteArray bytes = Serialize(profile);
    const QString reason =
        replaceFile(target, [&bytes](const Byte_Sink &sink) { return sink(bytes); });
    if (!reason.isEmpty())
        unableToWrite(target);
}

void Write_Profile_String(const QString &file, QStringView section, QStringView key,
                          const QString &value)
{
    Write_Profile_String_From(file, file, section, key, value);
}

QString User_Settings_File()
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

bool Program_Dir_Writable(const QString &programDir)
{
    // As this process may (root held to the permission bits, too): a new file
    // can be made there, so the settings file can be replaced.
    const std::optional<QByteArray> folder = nameToBytes(programDir);
    return folder && ::faccessat(AT_FDCWD, folder->constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

QString Settings_File(const QString &programDir)
{
    const QString own = programDir + Settings_File_Name;
    if (Program_Dir_Writable(programDir))
        return own;
    const QString user = User_Settings_File();
    return !user.isEmpty() && pathExists(user) ? user : own;
}
