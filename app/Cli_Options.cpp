/*
 * Turns the command line into a Cli_Options value, or throws Usage_Error with the text to show.
 * parseCliOptions takes the arguments in order: each is split at its first '=', looked up in the
 * Options table, and handed to setFlag or setValue, which check one value at a time. The names
 * seen are kept in a set beside the result, because a field alone does not tell whether its option
 * was given. The rules between options run only after the last argument, so options and paths may
 * come in any order. wantsCommandLine uses the same split and lookup, but only to ask whether a
 * known option is there.
 */
#include "Cli_Options.h"

#include "Code_Page.h"
#include "File_Name.h"

#include <QSet>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

using workspace::Code_Page;
using workspace::qtKeepsName;

namespace app {

namespace {

enum class Takes { Nothing, Value };

// A row here makes the parser accept the name, and takes decides whether setFlag or setValue
// receives it. Those two compare names in if-chains with no final else, so a row without its
// branch there would be accepted and do nothing.
struct Option
{
    // Views a literal that lives as long as the program, which lets Given_Options keep these views
    // without copying them.
    QStringView name;
    Takes takes;
};

// Every option of the mode; -o and -h are the short forms of --output and --help.
constexpr Option Options[] = {
    {u"--convert", Takes::Nothing},   {u"--output", Takes::Value},
    {u"--line-start", Takes::Value},  {u"--line-end", Takes::Value},
    {u"--end", Takes::Value},         {u"--code-page", Takes::Value},
    {u"--settings", Takes::Nothing},  {u"--name", Takes::Value},
    {u"--progmem", Takes::Nothing},   {u"--length", Takes::Nothing},
    {u"--max-literal", Takes::Value}, {u"--check", Takes::Nothing},
    {u"--watch", Takes::Nothing},     {u"--help", Takes::Nothing},
    {u"--version", Takes::Nothing},   {u"--gzip", Takes::Nothing},
    {u"--bundle", Takes::Nothing},    {u"--root", Takes::Value},
    {u"--base-path", Takes::Value},   {u"--exclude", Takes::Value},
    {u"--max-size", Takes::Value},    {u"--max-flash", Takes::Value},
    {u"--quiet", Takes::Nothing},     {u"--server", Takes::Value},
    {u"--cache-html", Takes::Value},  {u"--cache-assets", Takes::Value},
    {u"--spa", Takes::Nothing},       {u"--depfile", Takes::Value},
};

// What only one mode takes.
constexpr QStringView Text_Options[] = {u"--line-start", u"--line-end", u"--end",
                                        u"--code-page",  u"--settings", u"--max-literal"};
// --server stands here, so it is refused without --bundle. The options in Server_Only_Options are
// left out, so that a lone --spa is told that it needs --server.
constexpr QStringView Bundle_Options[] = {u"--root",     u"--base-path", u"--exclude",
                                          u"--max-size", u"--max-flash", u"--quiet",
                                          u"--server"};
constexpr QStringView Server_Only_Options[] = {u"--cache-html", u"--cache-assets", u"--spa"};

// A cache of more than 2^31 seconds is read as 2^31 (68 years).
constexpr qint64 Longest_Cache = qint64(1) << 31;

// The short forms are rewritten first, so the entry returned carries the long name and the rest of
// the parser never compares with -o or -h. The pointer leads into the static table and is null for
// an unknown name.
const Option *findOption(QStringView name)
{
    if (name == u"-o")
        name = u"--output";
    else if (name == u"-h")
        name = u"--help";
    for (const Option &option : Options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// "--name=value" is "--name" with its value; anything else has no value in it.
struct Split_Argument
{
    // A view into the argument that was split, valid only while that string lives unchanged.
    QStringView name;
    // Empty and absent differ: "--name=" has an empty value, while "--name" has none and makes the
    // parser take the next argument.
    std::optional<QString> value;
};

Split_Argument splitAtEquals(const QString &argument)
{
    // The first '=' divides, so a value may hold more of them: "--end=a=b" is cut at index 5 into
    // "--end" and "a=b".
    const qsizetype equals = argument.indexOf(u'=');
    // An '=' at index 2 would leave "--" as the name, so "--=x" stays whole and is then an unknown
    // option. So does "-o=x", since short forms take their value only from the next argument.
    if (argument.startsWith(u"--") && equals > 2)
        return {QStringView(argument).first(equals), argument.sliced(equals + 1)};
    return {argument, std::nullopt};
}

// Digits only, no sign or space, within max: anything else is a bad number.
qint64 parseNumber(QStringView option, const QString &text, qint64 max)
{
    // toLongLong alone would also accept a sign and surrounding spaces, such as "+5" or " 5". The
    // test for empty text is needed because all_of is true of an empty range.
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    // Stays false when the digit test fails, and toLongLong leaves it false when the number does
    // not fit: 9223372036854775808 is all digits but one too large for qint64.
    bool ok = false;
    const qint64 number = digits ? text.toLongLong(&ok) : 0;
    // The limit itself is allowed: with Longest_Cache, 2147483648 passes and 2147483649 is
    // refused.
    if (!ok || number > max)
        throw Usage_Error(u"bad number for "_s + option + u": '"_s + text + u"'"_s);
    return number;
}

// A text goes into the literal character by character. Bytes that are not
// UTF-8 have no character (the arguments hold them as lone surrogates, see
// File_Name.h); U+FFFD in their place would silently be another text.
QString textValue(QStringView option, const QString &value)
{
    if (!qtKeepsName(value))
        throw Usage_Error(u"not UTF-8 text for "_s + option + u": '"_s + value + u"'"_s);
    return value;
}

// "/ui" as it is, "/ui/" without its last '/', "/" as nothing: a path of
// segments that a URL can hold and no server would take for another.
QString basePathValue(const QString &value)
{
    // "/ui/" becomes "/ui" and splits into "" and "ui"; the empty part before the first '/' is
    // skipped below. "/" becomes an empty path whose split still yields one empty part, so begin()
    // + 1 is the end and nothing is left to refuse. The leading '/' is therefore looked for in
    // value, not in path, which also refuses an empty value.
    QString path = textValue(u"--base-path", value);
    // Only one '/' is dropped: "/ui//" keeps an empty last segment and is refused.
    if (path.endsWith(u'/'))
        path.chop(1);
    const QStringList segments = path.split(u'/');
    // A '?' or '#' would end the path of any URL it stood in.
    const bool good = value.startsWith(u'/') && !path.contains(u'?') && !path.contains(u'#')
                      && std::none_of(segments.begin() + 1, segments.end(), [](const QString &s) {
                             return s.isEmpty() || s == u"." || s == u"..";
                         });
    if (!good)
        throw Usage_Error(u"--base-path: '"_s + value + u"' is not a path such as /ui"_s);
    return path;
}

// Checks that need only the value itself are made here; those between options wait for
// checkTogether. A repeated option overwrites its earlier value, except --exclude, which collects
// them all.
void setValue(Cli_Options &o, QStringView name, const QString &value)
{
    // Standard output is kept as an empty target, the same as no -o at all. The later checks for a
    // TARGET thus refuse "-o -" without a case of their own.
    if (name == u"--output")
        o.target = value == u"-" ? QString() : value;
    else if (name == u"--line-start")
        o.lineStart = textValue(name, value);
    else if (name == u"--line-end")
        o.lineEnd = textValue(name, value);
    else if (name == u"--end")
        o.end = textValue(name, value);
    else if (name == u"--name")
        o.name = value;
    else if (name == u"--max-literal")
        o.maxLiteral = qsizetype(parseNumber(name, value, std::numeric_limits<qsizetype>::max()));
    else if (name == u"--root")
        o.root = value;
    else if (name == u"--base-path")
        o.basePath = basePathValue(value);
    else if (name == u"--exclude")
        o.excludes.append(value);
    else if (name == u"--max-size")
        o.maxSize = parseNumber(name, value, std::numeric_limits<qint64>::max());
    else if (name == u"--max-flash")
        o.maxFlash = parseNumber(name, value, std::numeric_limits<qint64>::max());
    else if (name == u"--server") {
        o.server = literal::serverEngine(value);
        // An unset server means to the later checks that --server was not given, so an unknown
        // engine has to stop here.
        if (!o.server)
            throw Usage_Error(u"--server: '"_s + value
                              + u"' is none of async, webserver, espidf"_s);
    } else if (name == u"--cache-html")
        o.cacheHtml = parseNumber(name, value, Longest_Cache);
    else if (name == u"--cache-assets")
        o.cacheAssets = parseNumber(name, value, Longest_Cache);
    else if (name == u"--depfile") {
        // checkDepfile reads an empty name as no --depfile, so "--depfile=" would otherwise be
        // dropped without a word.
        if (value.isEmpty())
            throw Usage_Error(u"--depfile needs a file name"_s);
        o.depfile = value;
    } else if (name == u"--code-page") {
        // The limit is that of int, so the cast cannot change the number. Without it 4295032297,
        // which is 2^32 + 65001, would typically narrow to 65001 and pass as a known page.
        const int number = int(parseNumber(name, value, std::numeric_limits<int>::max()));
        // The settings fall back to UTF-8 for a page they do not know; asked
        // for by name here, that would silently write other bytes.
        if (Code_Page::fromNumber(number).number() != number)
            throw Usage_Error(u"unknown code page "_s + value);
        o.codePage = number;
    }
}

// Flags are only ever switched on, so repeating one changes nothing. The --convert flag goes to
// the caller's variable instead of into o, since only checkTogether needs it.
void setFlag(Cli_Options &o, QStringView name, bool &convert)
{
    if (name == u"--convert")
        convert = true;
    else if (name == u"--settings")
        o.settings = true;
    else if (name == u"--progmem")
        o.progmem = true;
    else if (name == u"--length")
        o.length = true;
    else if (name == u"--check")
        o.check = true;
    else if (name == u"--watch")
        o.watch = true;
    else if (name == u"--help")
        o.help = true;
    else if (name == u"--version")
        o.version = true;
    else if (name == u"--gzip")
        o.gzip = true;
    else if (name == u"--bundle")
        o.bundle = true;
    else if (name == u"--quiet")
        o.quiet = true;
    else if (name == u"--spa")
        o.spa = true;
}

// The options named on the command line, each once.
using Given_Options = QSet<QStringView>;

// The first of `options` given, or nothing.
template <size_t N>
QStringView firstGiven(const Given_Options &given, const QStringView (&options)[N])
{
    // The order of the array decides, not that of the command line: with --max-literal and
    // --line-start both given, the message names --line-start.
    for (const QStringView option : options) {
        if (given.contains(option))
            return option;
    }
    // An empty view can stand for "none" because no option has an empty name.
    return {};
}

// What --bundle and --gzip take and refuse.
void checkByteModes(const Cli_Options &o, const Given_Options &given)
{
    // This branch returns at its end, so --gzip with --bundle meets only the bundle rules and
    // never the --gzip ones further down.
    if (o.bundle) {
        if (o.name.isEmpty())
            throw Usage_Error(u"--bundle needs --name"_s);
        // parseCliOptions files a lone "-" among the paths, so it arrives here as an ordinary
        // source.
        if (o.sources.contains(u"-"_s))
            throw Usage_Error(u"--bundle cannot read standard input"_s);
        const QStringView text = firstGiven(given, Text_Options);
        if (!text.isEmpty())
            throw Usage_Error(text + u" does not go with --bundle"_s);
        // Refused apart from Text_Options because --gzip shares that list and does allow --length.
        if (o.length)
            throw Usage_Error(u"--length does not go with --bundle: the table has the sizes"_s);
        return;
    }
    // Reached only with --convert, as checkTogether has already refused a command line with
    // neither mode.
    const QStringView bundleOnly = firstGiven(given, Bundle_Options);
    if (!bundleOnly.isEmpty())
        throw Usage_Error(bundleOnly + u" needs --bundle"_s);
    if (o.gzip) {
        if (o.name.isEmpty())
            throw Usage_Error(u"--gzip needs --name"_s);
        const QStringView text = firstGiven(given, Text_Options);
        if (!text.isEmpty())
            throw Usage_Error(text
                              + u" does not go with --gzip: the file's own bytes are "_s
                                u"compressed"_s);
    }
}

// What only --server takes (--server itself needs --bundle).
void checkServerOptions(const Cli_Options &o, const Given_Options &given)
{
    // checkByteModes has run by now and refused --server without --bundle, so a set o.server also
    // means bundle mode.
    const QStringView serverOnly = firstGiven(given, Server_Only_Options);
    if (!o.server && !serverOnly.isEmpty())
        throw Usage_Error(serverOnly + u" needs --server"_s);
}

// A depfile lists what one run that wrote TARGET read.
void checkDepfile(const Cli_Options &o)
{
    if (o.depfile.isEmpty())
        return;
    if (o.check)
        throw Usage_Error(u"--check and --depfile do not go together"_s);
    if (o.watch)
        throw Usage_Error(u"--watch and --depfile do not go together"_s);
    // Also catches "-o -", whose target is empty.
    if (o.target.isEmpty())
        throw Usage_Error(u"--depfile needs -o TARGET"_s);
    // Bundle mode leaves o.source empty and has already refused "-" among its sources.
    if (!o.bundle && o.source == u"-")
        throw Usage_Error(u"--depfile cannot list standard input"_s);
}

// The combinations that cannot work, once every argument is read.
void checkTogether(const Cli_Options &o, bool convert, const Given_Options &given)
{
    // The order of the checks picks the message when several rules are broken. The mode is settled
    // first, since the checks after it rely on exactly one mode being on.
    if (convert && o.bundle)
        throw Usage_Error(u"--convert and --bundle do not go together"_s);
    if (!convert && !o.bundle) {
        if (!given.isEmpty())
            throw Usage_Error(u"the options need --convert or --bundle"_s);
        throw Usage_Error(u"no SOURCE given"_s);
    }
    // Each mode fills its own field, so only that one is looked at. An empty path given to
    // --convert counts as no source.
    if (o.bundle ? o.sources.isEmpty() : o.source.isEmpty())
        throw Usage_Error(u"no SOURCE given"_s);
    // An empty name means that none was given, so "--name=" goes on to the checks for a missing
    // name instead of failing as an identifier.
    if (!o.name.isEmpty() && !isCIdentifier(o.name))
        throw Usage_Error(u"--name: '"_s + o.name + u"' is not a C identifier"_s);
    // Runs before the general --name test, so --bundle --progmem without a name is told that
    // --bundle needs it.
    checkByteModes(o, given);
    checkServerOptions(o, given);
    // With both flags set and no name, the message speaks of --progmem.
    if (o.name.isEmpty() && (o.progmem || o.length))
        throw Usage_Error(o.progmem ? u"--progmem needs --name"_s : u"--length needs --name"_s);
    if (o.check && o.watch)
        throw Usage_Error(u"--check and --watch do not go together"_s);
    if (o.check && o.target.isEmpty())
        throw Usage_Error(u"--check needs -o TARGET"_s);
    if (o.watch && o.target.isEmpty())
        throw Usage_Error(u"--watch needs -o TARGET"_s);
    if (o.watch && o.source == u"-")
        throw Usage_Error(u"--watch cannot watch standard input"_s);
    checkDepfile(o);
}

} // namespace

// True at the first argument that is a known option. Unknown ones such as "--foo" are passed over
// and do not count. The value is cut off before the lookup, so "--gzip=1" counts too, and it is
// parseCliOptions that refuses it.
bool wantsCommandLine(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // What follows "--" is a path even if it looks like an option, so "-- --help" does not
        // count.
        if (argument == u"--")
            return false;
        if (findOption(splitAtEquals(argument).name))
            return true;
    }
    return false;
}

// Works in two steps: the loop fills o, paths and given, then the paths go to the field of the
// chosen mode and checkTogether judges the whole. A Usage_Error from any step leaves the caller
// with no partly filled options.
Cli_Options parseCliOptions(const QStringList &arguments)
{
    Cli_Options o;
    bool convert = false;
    Given_Options given;
    bool onlyPaths = false;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" is a path, standing for standard input. Once onlyPaths is set everything is a
        // path, even a second "--".
        const bool isOption = !onlyPaths && argument.startsWith(u'-') && argument != u"-";
        if (!isOption) {
            paths.append(argument);
            continue;
        }
        if (argument == u"--") {
            onlyPaths = true;
            continue;
        }
        const Split_Argument split = splitAtEquals(argument);
        const Option *option = findOption(split.name);
        if (!option)
            throw Usage_Error(u"unknown option '"_s + argument + u"'"_s);
        // The table's name, not split.name: it is the long form that setValue and setFlag compare
        // with, and given can hold it without depending on the argument's storage.
        const QStringView name = option->name;
        if (option->takes == Takes::Nothing) {
            // Tests for presence, not content, so "--gzip=" is refused as well.
            if (split.value)
                throw Usage_Error(u"option "_s + name + u" takes no value"_s);
            setFlag(o, name, convert);
        } else {
            // The next argument is taken whatever it looks like: "-o --check" names a target
            // "--check" and does not turn on checking. The ++i keeps the loop from reading that
            // value again as an argument of its own.
            QString value;
            if (split.value)
                value = *split.value;
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            else
                throw Usage_Error(u"option "_s + name + u" needs a value"_s);
            setValue(o, name, value);
        }
        // The two modes stay out so that a non-empty set means an option that needs a mode, which
        // is what checkTogether asks.
        if (name != u"--convert" && name != u"--bundle" && name != u"--help"
            && name != u"--version")
            given.insert(name);
    }
    // Leaves before the sources are set and the combinations checked, so --help works alone or
    // beside options that do not fit together. An unknown option or a bad value has already thrown
    // in the loop.
    if (o.help || o.version)
        return o;
    // Decided after the loop because --bundle may stand behind its paths.
    if (o.bundle) {
        o.sources = paths;
    } else if (!paths.isEmpty()) {
        if (paths.size() > 1)
            throw Usage_Error(u"more than one SOURCE: '"_s + paths.at(0) + u"' and '"_s
                              + paths.at(1) + u"'"_s);
        o.source = paths.constFirst();
    }
    checkTogether(o, convert, given);
    return o;
}

// Accepts ASCII letters, digits and '_', with no digit in front, and no keyword: "page_2" passes,
// "2page" fails on its first character and "class" on the keyword set. The set covers both
// languages, so a name accepted here is a keyword in neither.
bool isCIdentifier(const QString &name)
{
    // The keywords of C23 and C++23 that a declaration's name cannot be.
    static const QSet<QString> keywords = [] {
        // Built on the first call and kept, as the initializer of a static local runs once.
        QSet<QString> set;
        // clang-format off
        for (const char *word :
             {"alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool",
              "break", "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class",
              "compl", "concept", "const", "consteval", "constexpr", "constinit", "const_cast",
              "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
              "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
              "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
              "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator",
              "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
              "requires", "restrict", "return", "short", "signed", "sizeof", "static",
              "static_assert", "static_cast", "struct", "switch", "template", "this",
              "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
              "typeof", "typeof_unqual", "union", "unsigned", "using", "virtual", "void",
              "volatile", "wchar_t", "while", "xor", "xor_eq", "_Alignas", "_Alignof",
              "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32",
              "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
              "_Thread_local"})
            // clang-format on
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    // The test for an empty name must come first, because front() below needs at least one
    // character.
    if (name.isEmpty() || keywords.contains(name))
        return false;
    // Plain ranges rather than QChar::isLetter, which would also accept letters beyond ASCII such
    // as 'é'.
    const auto letter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    };
    if (!letter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](QChar c) { return letter(c) || (c >= u'0' && c <= u'9'); });
}

QString cliVersionText()
{
    // The version is joined in by the compiler as adjacent string literals, so VERLINTA_VERSION
    // must be a string literal; the u prefix of the first piece covers the whole.
    return u"verlinta " VERLINTA_VERSION "\n"_s;
}

// The three usage lines also open cliHelpText, so a change to one belongs in both.
QString cliUsageText()
{
    return u"Usage: verlinta --convert SOURCE [-o TARGET] [options]\n"
           u"       verlinta --bundle SOURCE... --name NAME [-o TARGET] [options]\n"
           u"       verlinta [FILE]\n"
           u"Try 'verlinta --help' for more.\n"_s;
}

// Plain text with no tie to the Options table or to the defaults it quotes, so an option that is
// added or changed must be edited here by hand as well.
QString cliHelpText()
{
    return u"Usage: verlinta --convert SOURCE [-o TARGET] [options]\n"
           u"       verlinta --bundle SOURCE... --name NAME [-o TARGET] [options]\n"
           u"       verlinta [FILE]\n"
           u"\n"
           u"Without --convert or --bundle, opens the window, with FILE loaded as the\n"
           u"source.\n"
           u"With --convert, turns SOURCE (- for standard input) into C string literals\n"
           u"as the window's one-step conversion does, and writes them to TARGET (or to\n"
           u"standard output) in the bytes the window writes.\n"
           u"With --bundle, makes the files and folders SOURCE... into one C header: a\n"
           u"byte array for each content and a table NAME_files[] of their paths, types,\n"
           u"sizes and tags, for a web server on a board.\n"
           u"\n"
           u"  -o, --output TARGET   write to TARGET, replaced atomically and only when its\n"
           u"                        bytes change (- is standard output)\n"
           u"      --line-start TEXT the text before each line (default \")\n"
           u"      --line-end TEXT   the text after each line (default \\n\\r\")\n"
           u"      --end TEXT        the text after the last line (default ;)\n"
           u"      --code-page N     the code page of SOURCE without a byte-order mark and\n"
           u"                        of TARGET: 65001 (UTF-8, default), 1251, 1252, 866 ...\n"
           u"      --settings        take the three texts and the code page from the\n"
           u"                        window's settings file (never written)\n"
           u"      --name NAME       declare const char NAME[] = the literal\n"
           u"      --progmem         put PROGMEM before = (flash on AVR and ESP boards)\n"
           u"      --length          add const unsigned long NAME_len = sizeof(NAME) - 1;\n"
           u"      --max-literal N   split a literal longer than N bytes into adjacent\n"
           u"                        literals on consecutive lines\n"
           u"      --gzip            --convert: the file's own bytes as one gzip member in\n"
           u"                        const unsigned char NAME[]; --bundle: each file stored\n"
           u"                        gzip where that saves 5 % and 32 bytes\n"
           u"      --bundle          make the files and folders SOURCE... into one header\n"
           u"      --root DIR        --bundle: paths relative to DIR (default: to each\n"
           u"                        folder named, and a file named at /its-name)\n"
           u"      --base-path PATH  --bundle: serve every path under PATH, such as /ui\n"
           u"      --exclude GLOB    --bundle: leave out each file or folder whose name or\n"
           u"                        path below the root GLOB matches (repeatable)\n"
           u"      --max-size N      --bundle: fail when a data array, its closing NUL\n"
           u"                        counted, is larger than N bytes (AVR: 32767)\n"
           u"      --max-flash N     --bundle: fail when all stored data is more than N\n"
           u"                        bytes\n"
           u"      --quiet           --bundle: no report of the files on standard error\n"
           u"      --server ENGINE   --bundle: add NAME_serve(server), serving the table\n"
           u"                        with ESPAsyncWebServer (async), Arduino-ESP32's\n"
           u"                        WebServer (webserver) or ESP-IDF's esp_http_server\n"
           u"                        (espidf): types, gzip, tags and 304, Cache-Control\n"
           u"      --cache-html N    --server: pages may be cached N seconds (max-age=N;\n"
           u"                        default no-cache: asked again each time)\n"
           u"      --cache-assets N  --server: the same for every other file\n"
           u"      --spa             --server: a GET of an unknown path without a '.' in\n"
           u"                        its last segment gets the index.html at the base\n"
           u"      --depfile FILE    after writing TARGET, list in FILE what was read (files,\n"
           u"                        bundled folders) as a Make rule, for Make and Ninja\n"
           u"      --check           write nothing; exit 0 when TARGET is up to date, else 1\n"
           u"      --watch           convert again each time SOURCE changes (for --bundle:\n"
           u"                        any of its files, or a file added or removed), until\n"
           u"                        interrupted\n"
           u"  -h, --help            show this help\n"
           u"      --version         show the version\n"
           u"\n"
           u"Exit status: 0 done, 1 the conversion failed (or --check: TARGET out of\n"
           u"date; or a budget exceeded), 2 a usage error. See verlinta(1).\n"_s;
}

} // namespace app
