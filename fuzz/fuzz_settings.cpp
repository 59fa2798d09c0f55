// The settings layer on files of any content: reading never fails or gives
// more than 2,047 units; a value written comes back as written (line breaks
// as spaces, cut at the limit), and every other value of the file, in any
// section, reads as it did before.
//
// Input, cut at 0xFF bytes: two bytes choosing the section and the key, the
// value (as fuzz::text says), then the file's bytes, 0xFF bytes and all.
#include "Fuzz_Input.h"

#include "Failure.h"
#include "Profile.h"

#include <QStringList>

using workspace::Failure;

using settings::getProfileString;
using settings::Profile_Value_Limit;
using settings::writeProfileString;

namespace {

const QStringList Sections = {QStringLiteral("Setup"), QStringLiteral(" setup "),
                              QStringLiteral("Other"), QString()};
const QStringList Keys = {QStringLiteral("open_file"), QStringLiteral("win1"),
                          QStringLiteral("WIN1"),      QStringLiteral(" win5 "),
                          QStringLiteral("code_page"), QStringLiteral("x")};

bool hasLoneSurrogate(const QString &t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate())
            ++i;
        else if (t[i].isSurrogate())
            return true;
    }
    return false;
}

// What reading gives back of a value written: breaks as spaces, at most the
// limit, never half of a pair.
QString expectedBack(QString v)
{
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    if (v.size() > Profile_Value_Limit) {
        v.truncate(Profile_Value_Limit);
        if (v.back().isHighSurrogate())
            v.chop(1);
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArrayView> f = fuzz::fields(data, size, 3);
    if (f[0].size() < 2)
        return 0;
    const QString section = Sections[static_cast<unsigned char>(f[0][0]) % Sections.size()];
    const QString key = Keys[static_cast<unsigned char>(f[0][1]) % Keys.size()];
    const QString value = fuzz::text(f[1]);
    // Lone surrogates cannot be written as UTF-8: they come back as '?'.
    if (hasLoneSurrogate(value))
        return 0;
    const QString file = fuzz::scratch() + QStringLiteral("/Qel_html.ini");
    fuzz::writeFile(file, f[2]);

    const auto valueOf = [&](const QString &s, const QString &k) {
        const QString v = getProfileString(file, s, k, QStringLiteral("\x01missing"));
        fuzz::check(v.size() <= Profile_Value_Limit, "a value past the limit was read");
        return v;
    };
    // Every other value before, where it can come back exactly.
    struct Seen
    {
        QString section, key, value;
    };
    QList<Seen> others;
    for (const QString &s : Sections) {
        for (const QString &k : Keys) {
            const bool same = s.trimmed().compare(section.trimmed(), Qt::CaseInsensitive) == 0
                              && k.trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0;
            const QString v = valueOf(s, k);
            if (!same && !hasLoneSurrogate(v))
                others << Seen{s, k, v};
        }
    }
    try {
        writeProfileString(file, section, key, value);
    } catch (const Failure &) {
        fuzz::fail("writing a regular file in a private folder failed");
    }
    fuzz::check(valueOf(section, key) == expectedBack(value), "a value written does not come back");
    for (const Seen &o : others)
        fuzz::check(valueOf(o.section, o.key) == o.value, "writing one value changed another");
    return 0;
}
