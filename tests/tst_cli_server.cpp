// --server as a board would run it, on the host: the real program writes
// headers with NAME_serve for each library, and each is built against the
// stand-in libraries of tests/stand_in (the documented calls, answering as
// the libraries do) by gcc and g++ in strict modes, two bundles in two
// translation units, then driven with requests: every file with its type,
// encoding, tag, cache and bytes; a folder's path; 304 for a matching
// If-None-Match; HEAD; the SPA fall-back. The sketches README and the
// manual page show are built and driven the same way.
#include "C_Build.h"
#include "Program_Run.h"
#include "Test_Support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

// engines() takes its compiler from a data column, and QTest keeps column values by their meta
// type, so the type is declared here, at global scope, before the anonymous namespace opens.
Q_DECLARE_METATYPE(C_Compiler)

namespace {

const QString Program = QStringLiteral(VERLINTA_BINARY_DIR "/verlinta");
const QString Stand_In = QStringLiteral(VERLINTA_SOURCE_DIR "/tests/stand_in");

// Pipes the bytes through the host's gzip -dc and remembers the result by its compressed bytes,
// because the same bodies come back for many requests and test rows. A failed run is remembered
// too, as "<not gzip>", which equals no site file and so fails the caller's comparison.
QByteArray gunzip(const QByteArray &member)
{
    static QHash<QByteArray, QByteArray> decoded;
    if (!decoded.contains(member)) {
        QProcess gzip;
        gzip.start(u"gzip"_s, {u"-dc"_s});
        gzip.write(member);
        // Closing the channel gives gzip its end of input. Without it gzip would wait for more and
        // waitForFinished() would run into its 60 seconds.
        gzip.closeWriteChannel();
        const bool done = gzip.waitForFinished(60000) && gzip.exitCode() == 0;
        decoded.insert(member, done ? gzip.readAllStandardOutput() : "<not gzip>");
    }
    return decoded.value(member);
}

// Works out the expected tag from the original bytes, before gzip: the first 16 bytes of their
// SHA-256 as 32 hex digits between quotes. It does not look at the generated header, so a wrong
// tag in the table shows up in engines().
QByteArray etagOf(const QByteArray &bytes)
{
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).first(16).toHex()
           + '"';
}

// One answer as the stand-in library put it on the wire.
struct Answer
{
    int status = 0;
    // A list rather than a map, so that a header sent twice stays visible and the order on the
    // wire is kept.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Gathers the values of a header in whatever case its name was sent. Comparing the result with
    // a one-element list checks presence, value and that it came once; an empty list means the
    // header was not sent.
    QByteArrayList values(const QByteArray &name) const
    {
        QByteArrayList found;
        for (const auto &[field, value] : headers) {
            if (field.compare(name, Qt::CaseInsensitive) == 0)
                found << value;
        }
        return found;
    }
};

// The stand-ins write each answer's byte count on a line, then its bytes.
QList<Answer> answersOf(const QByteArray &out)
{
    QList<Answer> answers;
    // The count frames the answer, so a body may hold newlines or blank lines. For
    // "5\nhello3\nabc" the newline is at 1, the size is 5, the wire is "hello" and the next turn
    // starts at 7, on the "3".
    for (qsizetype at = 0; at < out.size();) {
        const qsizetype line = out.indexOf('\n', at);
        const qsizetype size = out.sliced(at, line - at).toLongLong();
        const QByteArray wire = out.sliced(line + 1, size);
        at = line + 1 + size;
        Answer a;
        // The first blank line ends the head. If there is none, the head is taken as empty, the
        // status becomes 0 and the whole text becomes the body, so the answer is still counted but
        // fails the status checks.
        const qsizetype end = wire.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = wire.first(end < 0 ? 0 : end).split('\n');
        a.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at '\n' leaves the '\r' of the line end, which trimmed() removes. The
            // field is then cut at its first colon, so later colons stay in the value.
            const QByteArray field = lines[i].trimmed();
            const qsizetype colon = field.indexOf(':');
            a.headers.append({field.first(colon), field.sliced(colon + 1).trimmed()});
        }
        a.body = end < 0 ? wire : wire.sliced(end + 4);
        answers.append(a);
    }
    return answers;
}

// A C string literal's bytes: the escapes the bundle's header writes.
QByteArray cUnescaped(QByteArrayView literal)
{
    QByteArray out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\') {
            out += literal[i];
            continue;
        }
        // Steps over the backslash to the character that decides the escape; a backslash must
        // therefore have a character after it.
        const char c = literal[++i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            // At most three digits are read, as in C, so a digit that follows a full escape stays
            // text. For \320 the value is 3 * 64 + 2 * 8 + 0 = 208, the byte D0.
            for (int n = 0; n < 3 && i < literal.size() && literal[i] >= '0' && literal[i] <= '7';
                 ++n, ++i)
                value = value * 8 + (literal[i] - '0');
            // The digit loop stops one past the last digit and the outer loop will step once more,
            // so without this the character after the escape would be lost.
            --i;
            out += char(value);
        } else {
            // The letters stand in the order of their codes from 7 to 13: 'n' is at index 3 and
            // gives 10, 'r' at 6 gives 13. Other characters, such as a quote or a backslash, stand
            // for themselves.
            const qsizetype letter = QByteArrayView("abtnvfr").indexOf(c);
            out += letter >= 0 ? char(7 + letter) : c;
        }
    }
    return out;
}

// One row of the table NAME_files.
struct Table_Row
{
    QByteArray path;
    QByteArray type;
    // The number of bytes stored and sent, so the compressed size when gzip is set.
    qsizetype size = 0;
    bool gzip = false;
    // With its quotes, as the ETag header carries it.
    QByteArray etag;
};

// Reads the table back out of the generated header's text. A line that does not fit the pattern is
// passed over without a word, which is why the callers compare the number of rows with
// siteFiles().
QList<Table_Row> tableOf(const QByteArray &header)
{
    // Multiline mode lets ^ and $ match at line ends inside the text. A line such as {"/a.css",
    // "text/css", web_data_0, 15, 0, "\"ab12\""}, indented by four spaces, gives the path /a.css,
    // the type, 15 bytes, no gzip and the tag ab12.
    static const QRegularExpression row(
        uR"re(^    \{"((?:[^"\\]|\\.)*)", "([^"]*)", \w+_data_\d+, (\d+), ([01]), "\\"(\w+)\\""\},$)re"_s,
        QRegularExpression::MultilineOption);
    QList<Table_Row> rows;
    // Latin-1 maps a byte to one character and back unchanged, so toLatin1() on a capture returns
    // the header's own bytes.
    const QString text = QString::fromLatin1(header);
    for (auto m = row.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch r = m.next();
        rows.append({cUnescaped(r.captured(1).toLatin1()), r.captured(2).toLatin1(),
                     r.captured(3).toLongLong(), r.captured(4) == u"1",
                     '"' + r.captured(5).toLatin1() + '"'});
    }
    return rows;
}

// The site: a page, a style too small to gzip, a script, a picture, a
// folder with its own page, and names a URL must percent-encode, or that
// hold what the code writer fills in.
const QList<std::pair<QString, QByteArray>> &siteFiles()
{
    // Built once and handed out by reference, so the files written by init() and the bytes
    // expected later are the same.
    static const QList<std::pair<QString, QByteArray>> files = [] {
        QByteArray page = "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" "
                          "href=\"css/app.css\"><script src=\"js/app.js\"></script></head>\n";
        // Thirty similar lines give gzip something to shrink, and the Cyrillic text puts
        // multi-byte characters into the bytes that are compared.
        for (int i = 1; i <= 30; ++i)
            page += "<p>Канал " + QByteArray::number(i) + ": <a href=\"/toggle?ch="
                    + QByteArray::number(i) + "\">переключить</a></p>\n";
        QByteArray script;
        for (int i = 0; i < 30; ++i)
            script += "document.getElementById('c" + QByteArray::number(i)
                      + "').onclick = () => fetch('/toggle?ch=" + QByteArray::number(i) + "');\n";
        return QList<std::pair<QString, QByteArray>>{
            {u"index.html"_s, page + "</html>\n"},
            {u"css/app.css"_s, "body{margin:0}\n"},
            {u"js/app.js"_s, script},
            {u"img/logo.png"_s,
             readBytes(QStringLiteral(VERLINTA_SOURCE_DIR "/assets/verlinta.png"))},
            {u"docs/index.html"_s, "<p>docs</p>\n"},
            {u"docs/my page.html"_s, "<p>a space</p>\n"},
            {u"docs/страница.html"_s, "<p>страница</p>\n"},
            {u"$name x/index.html"_s, "<p>a '$' the code must not take for its own</p>\n"},
        };
    }();
    return files;
}

// Finds the original bytes by the path inside the site, with its leading slash and without a base
// path. The answer for an unknown path matches no file, so a wrong path fails a comparison instead
// of stopping the test.
QByteArray siteFile(const QByteArray &path) // "/css/app.css"
{
    for (const auto &[name, bytes] : siteFiles()) {
        if ('/' + name.toUtf8() == path)
            return bytes;
    }
    return "<no such file>";
}

// Turns a table path into what goes on the request line: /docs/my page.html becomes
// /docs/my%20page.html, while /$name x/ keeps its '$' and becomes /$name%20x/. Cyrillic names
// become the escapes of their UTF-8 bytes.
QByteArray requestTarget(const QByteArray &path)
{
    // What a browser leaves as it is in a path: the sub-delimiters, ':' and '@'.
    return QUrl::toPercentEncoding(QString::fromUtf8(path), "/!$&'()*+,;=:@");
}

// What a library needs built beside the program, and what includes it.
struct Library
{
    // Written between angle brackets in this order and found through the -I that
    // buildWithStandIns() adds.
    QStringList includes;
    QStringList sources; // of tests/stand_in
    // The global server object of an Arduino sketch; empty for espidf, where app_main() starts its
    // own server.
    QByteArray declaration;
};

// Maps the name given to --server to what must be built with it. A name other than async and
// webserver is taken as espidf, so callers pass one of the three.
Library libraryOf(const QString &engine, bool withWebServer)
{
    if (engine == u"async") {
        Library async{{u"ESPAsyncWebServer.h"_s},
                      {u"Arduino.cpp"_s, u"ESPAsyncWebServer.cpp"_s},
                      "AsyncWebServer server(80);\n"};
        // The order is what this case tries: WebServer.h goes in front, so the async header and
        // the generated ones are compiled after it. Its sources are added because the header's
        // definitions have to be linked.
        if (withWebServer) {
            async.includes.prepend(u"WebServer.h"_s);
            async.sources << u"WebServer.cpp"_s << u"WiFi.cpp"_s;
        }
        return async;
    }
    if (engine == u"webserver")
        return {{u"WebServer.h"_s},
                {u"Arduino.cpp"_s, u"WebServer.cpp"_s, u"WiFi.cpp"_s},
                "WebServer server(80);\n"};
    return {{u"esp_http_server.h"_s}, {u"esp_http_server.c"_s, u"Idf_Main.c"_s}, {}};
}

QByteArray includesOf(const QStringList &includes)
{
    QByteArray text;
    for (const QString &include : includes)
        text += "#include <" + include.toLatin1() + ">\n";
    return text;
}

// Builds the sources with the stand-ins the library needs; the program, or
// empty with the compiler's words logged.
QString buildWithStandIns(const C_Compiler &compiler, const QString &folder,
                          QList<C_Source> sources, const Library &library,
                          const QStringList &defines)
{
    for (const QString &name : library.sources) {
        const QByteArray text = readBytes(Stand_In + u'/' + name);
        if (text.isEmpty())
            return {};
        // WebServer.cpp becomes stand_in_WebServer; the prefix keeps these names apart from main,
        // other and sketch in the same build folder. The suffix goes because the compiler's
        // description carries its own.
        sources.append({u"stand_in_"_s + name.section(u'.', 0, 0), text});
    }
    return buildProgram(compiler, folder, sources, QStringList{u"-I"_s + Stand_In} + defines);
}

// Describes g++ for one standard, given as the whole option, for example "-std=c++11". With
// -Werror a mere warning in a generated header fails the test.
C_Compiler cxx(const char *standard)
{
    return {
        "g++",
        ".cpp",
        {QString::fromLatin1(standard), u"-pedantic"_s, u"-Wall"_s, u"-Wextra"_s, u"-Werror"_s}};
}

} // namespace

// QTest runs a test's _data function first and then init() before each of its rows, so the rows
// start from a fresh site and share nothing but the results gunzip() remembers.
class tst_cli_server : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void usageErrors_data();
    void usageErrors();
    void engines_data();
    void engines();
    void sketches_data();
    void sketches();

private:
    QString makeHeader(const QString &name, const QString &engine, const QStringList &options);

    // Held by pointer so that init() can replace it; the old QTemporaryDir removes its folder when
    // it is destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
    // The site's folder inside dir_, valid until init() runs again.
    QString site_;
};

void tst_cli_server::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    site_ = dir_->filePath(u"site"_s);
    // makeHeader() writes its headers here and engines() builds here, so the folder has to exist
    // before either.
    QVERIFY(QDir(dir_->path()).mkpath(u"build"_s));
    for (const auto &[name, bytes] : siteFiles()) {
        // The picture is read from the source tree. If that gave nothing, the body checks for it
        // would compare empty with empty.
        QVERIFY(!bytes.isEmpty());
        // For css/app.css this makes site/css; for index.html the path is ".", which makes the
        // site folder itself.
        QVERIFY(QDir(site_).mkpath(QFileInfo(name).path()));
        writeBytes(site_ + u'/' + name, bytes);
    }
}

// Runs the real program on the site and returns the header's path, or an empty string if it
// failed. The file and the C names share one name, so "web" gives build/web.h with web_serve().
// Extra options go last.
QString tst_cli_server::makeHeader(const QString &name, const QString &engine,
                                   const QStringList &options)
{
    const QString header = dir_->filePath(u"build/"_s + name + u".h"_s);
    const Program_Run r =
        runToEnd(Program, QStringList{u"--bundle"_s, site_, u"--name"_s, name, u"-o"_s, header,
                                      u"--quiet"_s, u"--server"_s, engine}
                              + options);
    // The caller can see only that the path is empty, so the program's own message is logged here.
    if (r.code != 0) {
        qWarning("verlinta: %s", r.err.constData());
        return {};
    }
    return header;
}

void tst_cli_server::usageErrors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The rows are made before init() has set site_, so they carry %site and usageErrors() puts
    // the real path in.
    const QStringList b{u"--bundle"_s, u"%site"_s, u"--name"_s, u"web"_s};
    const QStringList s = b + QStringList{u"--server"_s, u"async"_s};
    const auto row = [](const char *name, const QStringList &options, int code, const QString &m) {
        QTest::newRow(name) << options << code << m;
    };
    row("an engine nobody knows", b + QStringList{u"--server"_s, u"psychic"_s}, 2,
        u"--server: 'psychic' is none of async, webserver, espidf"_s);
    row("--server without --bundle",
        {u"--convert"_s, u"%site/index.html"_s, u"--server"_s, u"async"_s}, 2,
        u"--server needs --bundle"_s);
    row("--cache-html without --server", b + QStringList{u"--cache-html"_s, u"60"_s}, 2,
        u"--cache-html needs --server"_s);
    // Joined to its value with '=', where the row above gives the value as a separate argument, so
    // both spellings are run.
    row("--cache-assets without --server", b + QStringList{u"--cache-assets=60"_s}, 2,
        u"--cache-assets needs --server"_s);
    row("--spa without --server", b + QStringList{u"--spa"_s}, 2, u"--spa needs --server"_s);
    // Both --bundle and --server are absent here, and the message expected is the one about
    // --server.
    row("--spa without --bundle", {u"--convert"_s, u"%site/index.html"_s, u"--spa"_s}, 2,
        u"--spa needs --server"_s);
    row("a cache that is no number", s + QStringList{u"--cache-assets"_s, u"1h"_s}, 2,
        u"bad number for --cache-assets: '1h'"_s);
    // 2^31 is 2147483648, so this is the smallest number past it.
    row("a cache past 2^31 seconds", s + QStringList{u"--cache-html"_s, u"2147483649"_s}, 2,
        u"bad number for --cache-html: '2147483649'"_s);
    // Code 1 and not 2: the options are well formed, and what makes --spa impossible is the
    // content of the bundle once index.html is left out.
    row("--spa and no page at the base",
        s + QStringList{u"--spa"_s, u"--base-path"_s, u"/ui"_s, u"--exclude"_s, u"index.html"_s}, 1,
        u"--spa: the bundle has no /ui/index.html to answer the app's paths"_s);
}

void tst_cli_server::usageErrors()
{
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, message);
    for (QString &option : options)
        option.replace(u"%site"_s, site_);
    const QString target = dir_->filePath(u"web.h"_s);
    // An output file is named for these commands too, so that the last check can show a refused
    // command leaves none behind.
    const Program_Run r = runToEnd(Program, options + QStringList{u"-o"_s, target});
    QCOMPARE(r.code, code);
    // The first line is compared and the rest left open, so the program may add further lines
    // after its message.
    QCOMPARE(QString::fromUtf8(r.err.split('\n').constFirst()), u"verlinta: "_s + message);
    QVERIFY(!QFile::exists(target));
}

void tst_cli_server::engines_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<C_Compiler>("compiler");
    QTest::addColumn<QStringList>("defines");
    QTest::addColumn<bool>("withWebServer"); // http_parser.h's methods are global
    QTest::addColumn<bool>("head");          // the library can send a head alone
    const C_Compiler c11 = strictCompilers().at(0);
    for (const char *standard : {"-std=c++11", "-std=c++17"}) {
        const C_Compiler c = cxx(standard);
        // Cuts off "-std=", leaving for example c++11 for the row's name.
        const QByteArray s = QByteArray(standard).sliced(5);
        QTest::newRow(QByteArray("async, ESP32Async, " + s).constData())
            << u"async"_s << c << QStringList() << false << true;
        QTest::newRow(QByteArray("async, ESP32Async after WebServer.h, " + s).constData())
            << u"async"_s << c << QStringList() << true << true;
        QTest::newRow(QByteArray("async, the older library, " + s).constData())
            << u"async"_s << c << QStringList{u"-DSTAND_IN_ASYNC_OLDER"_s} << false << false;
        QTest::newRow(QByteArray("webserver, " + s).constData())
            << u"webserver"_s << c << QStringList() << false << true;
        QTest::newRow(QByteArray("espidf, " + s).constData())
            << u"espidf"_s << c << QStringList() << false << true;
    }
    // The same espidf header has to build as C too, not just with g++ as in the rows above.
    QTest::newRow("espidf, C11") << u"espidf"_s << c11 << QStringList() << false << true;
}

// Makes two headers, reads their tables back, builds them into one program, sends it the whole
// list of requests in a single run and compares the answers by position. The expected values come
// from the tables and, independently, from the site's own bytes.
void tst_cli_server::engines()
{
    QFETCH(QString, engine);
    QFETCH(C_Compiler, compiler);
    QFETCH(QStringList, defines);
    QFETCH(bool, withWebServer);
    QFETCH(bool, head);
    // web at the root as it comes; app under /ui, an SPA with caches.
    const QString webHeader = makeHeader(u"web"_s, engine, {u"--gzip"_s});
    // The two cache times differ so that a page given the assets' time, or the reverse, is
    // noticed.
    const QString appHeader =
        makeHeader(u"app"_s, engine,
                   {u"--gzip"_s, u"--base-path"_s, u"/ui"_s, u"--spa"_s, u"--cache-html"_s, u"60"_s,
                    u"--cache-assets"_s, u"86400"_s});
    QVERIFY(!webHeader.isEmpty() && !appHeader.isEmpty());
    // The cases below keep pointers into these two lists, so the lists must stay unchanged until
    // the answers are checked.
    const QList<Table_Row> web = tableOf(readBytes(webHeader));
    const QList<Table_Row> app = tableOf(readBytes(appHeader));
    QCOMPARE(web.size(), siteFiles().size());
    QCOMPARE(app.size(), siteFiles().size());

    // app first: the first handler that matches answers, and web's take "/".
    const Library library = libraryOf(engine, withWebServer);
    const QByteArray headers =
        includesOf(library.includes) + "#include \"app.h\"\n#include \"web.h\"\n";
    // Both programs call abort() when the two translation units disagree on the file counts, and
    // the espidf one also when a call fails; the exit code checked after the run shows it.
    const QByteArray start =
        engine == u"espidf" ? QByteArray(
            "void app_main(void)\n"
            "{\n"
            "    httpd_handle_t server = NULL;\n"
            "    httpd_config_t config = HTTPD_DEFAULT_CONFIG();\n"
            "    config.uri_match_fn = httpd_uri_match_wildcard;\n"
            "    if (httpd_start(&server, &config) != ESP_OK || app_serve(server) != ESP_OK\n"
            "        || web_serve(server) != ESP_OK || files() != web_count + app_count)\n"
            "        abort();\n"
            "}\n")
                            : library.declaration
                                  + "void setup()\n"
                                    "{\n"
                                    "    app_serve(server);\n"
                                    "    web_serve(server);\n"
                                    "    server.begin();\n"
                                    "    if (files() != web_count + app_count)\n"
                                    "        abort();\n"
                                    "}\n"
                                    "void loop() {}\n";
    const QByteArray main = "#include <stdlib.h>\n" + headers + "unsigned files(void);\n" + start;
    // The second translation unit includes both headers again. Linking it with main shows that a
    // header may be included in several sources without defining a symbol twice.
    const QByteArray other =
        headers + "unsigned files(void)\n{\n    return web_count + app_count;\n}\n";
    const QString folder = dir_->filePath(u"build"_s);
    const QString program = buildWithStandIns(
        compiler, folder, {{u"main"_s, main}, {u"other"_s, other}}, library, defines);
    QVERIFY(!program.isEmpty());

    // File is a 200 with its body, Head the same headers without a body, Fresh a 304, and Missing
    // an answer that is not a file: 404, or 405 for POST.
    enum Kind { File, Head, Fresh, Missing };
    struct Case
    {
        QByteArray request;
        Kind kind;
        // Null for requests without an expected file. The checks read it after Missing has been
        // dealt with.
        const Table_Row *row;
        QByteArray cache;
    };
    QList<Case> cases;
    const auto rowOf = [](const QList<Table_Row> &rows,
                          const QByteArray &path) -> const Table_Row * {
        for (const Table_Row &r : rows) {
            if (r.path == path)
                return &r;
        }
        return nullptr;
    };
    for (const bool isApp : {false, true}) {
        const QList<Table_Row> &rows = isApp ? app : web;
        const QByteArray base = isApp ? "/ui" : "";
        // web was made without cache options and so is expected to say no-cache; app has one time
        // for pages and one for the rest. The prefix test still holds if the type goes on with a
        // charset.
        const auto cacheOf = [&](const Table_Row &r) -> QByteArray {
            if (!isApp)
                return "no-cache";
            return r.type.startsWith("text/html") ? "max-age=60" : "max-age=86400";
        };
        // Takes the path inside the site and adds the base itself. An unknown path fails the test
        // here rather than leaving a null row to be read later.
        const auto add = [&](const QByteArray &request, Kind kind, const QByteArray &path = {}) {
            const Table_Row *r = path.isEmpty() ? nullptr : rowOf(rows, base + path);
            QVERIFY2(path.isEmpty() || r, path.constData());
            cases.append({request, kind, r, r ? cacheOf(*r) : QByteArray()});
        };
        // Requests the files by their own encoded paths; slicing turns /ui/css/app.css back into
        // /css/app.css for add().
        for (const Table_Row &r : rows)
            add("GET " + requestTarget(r.path), File, r.path.sliced(base.size()));
        add("GET " + base + "/", File, "/index.html");
        add("GET " + base + "/docs/", File, "/docs/index.html");
        add("GET " + base + "/$name%20x/", File, "/$name x/index.html");
        // The query, even with an encoded slash in it, must not take part in finding the file.
        add("GET " + base + "/index.html?v=2&x=%2F", File, "/index.html");
        for (const QByteArray path : {"/css/app.css", "/js/app.js"}) {
            const QByteArray tag = rowOf(rows, base + path)->etag;
            const QByteArray get = "GET " + base + path + "\tIf-None-Match: ";
            add(get + tag, Fresh, path);
            // If-None-Match is compared weakly in HTTP, so a W/ in front of the tag makes no
            // difference. The next two lines try the tag at the end of a list with uneven spaces,
            // and the star.
            add(get + "W/" + tag, Fresh, path);
            add(get + "\"nope\", W/\"x\",  " + tag, Fresh, path);
            add(get + "*", Fresh, path);
            add(get + "\"nope\"", File, path);
            // The tag without its closing quote must not count as a match, nor must the tag of
            // another file on the next line; both get the whole file.
            add(get + tag.chopped(1), File, path);
            add(get + rowOf(rows, base + "/index.html")->etag, File, path);
            // replace() changes the array it is called on, so it works on a copy of get.
            add(QByteArray(get).replace("GET", "HEAD") + tag, head ? Fresh : Missing, path);
            add("HEAD " + base + path, head ? Head : Missing, path);
        }
        // For app this also holds the fall-back to its limits: a script that is absent stays a 404
        // and is not answered with the page.
        add("GET " + base + "/missing.js", Missing);
        add("POST " + base + "/index.html", Missing);
    }
    // Outside /ui and unknown to web, which has no fall-back, so the app's page must not answer
    // it.
    cases.append({"GET /settings", Missing, nullptr, {}});
    // A path the app handles itself gets the page at the base, with that page's type, tag and
    // cache time.
    cases.append({"GET /ui/settings/wifi?tab=2", File, rowOf(app, "/ui/index.html"), "max-age=60"});
    cases.append({"GET /ui/", File, rowOf(app, "/ui/index.html"), "max-age=60"});
    // The fall-back is expected for GET; HEAD on such a path stays missing, whichever library is
    // used.
    cases.append({"HEAD /ui/settings", Missing, nullptr, {}});

    QByteArray requests;
    for (const Case &c : cases)
        requests += c.request + '\n';
    const Program_Run r = runToEnd(program, {}, requests, folder);
    QVERIFY2(r.code == 0, r.err.constData());
    const QList<Answer> answers = answersOf(r.out);
    // Answers are matched to requests by position, so one too few or too many would set the rest
    // against the wrong case.
    QCOMPARE(answers.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const Answer &a = answers[i];
        const QByteArray what =
            c.request + " -> " + QByteArray::number(a.status) + ' ' + a.headers.value(0).second;
        const QByteArrayList length = a.values("Content-Length");
        if (c.kind == Missing) {
            QVERIFY2(a.status == 404 || (a.status == 405 && c.request.startsWith("POST")),
                     what.constData());
            // What a file's answer left behind must not frame the next one.
            QVERIFY2(length == QByteArrayList{QByteArray::number(a.body.size())}, what.constData());
            continue;
        }
        const Table_Row &row = *c.row;
        QVERIFY2(a.status == (c.kind == Fresh ? 304 : 200), what.constData());
        // Checked twice: against the hash of the site's bytes and then against the table. The 3
        // takes "/ui" off the path, which siteFile() does not know.
        QVERIFY2(a.values("ETag")
                     == QByteArrayList{etagOf(
                         siteFile(row.path.sliced(row.path.startsWith("/ui/") ? 3 : 0)))},
                 what.constData());
        QVERIFY2(a.values("ETag") == QByteArrayList{row.etag}, what.constData());
        QVERIFY2(a.values("Cache-Control") == QByteArrayList{c.cache}, what.constData());
        if (c.kind == Fresh) {
            QVERIFY2(a.body.isEmpty() && a.values("Content-Encoding").isEmpty(), what.constData());
            // Content-Length in a 304 is the 200's if given; the older
            // library's own 0 is what it says of every answer without body.
            QVERIFY2(length.isEmpty() || length == QByteArrayList{QByteArray::number(row.size)}
                         || defines.contains(u"-DSTAND_IN_ASYNC_OLDER"_s),
                     what.constData());
            continue;
        }
        QVERIFY2(a.values("Content-Type") == QByteArrayList{row.type}, what.constData());
        QVERIFY2(a.values("Content-Encoding")
                     == (row.gzip ? QByteArrayList{"gzip"} : QByteArrayList()),
                 what.constData());
        // Holds for HEAD as well: the length is that of the body a GET would bring, though none is
        // sent.
        QVERIFY2(length == QByteArrayList{QByteArray::number(row.size)}, what.constData());
        if (c.kind == Head) {
            QVERIFY2(a.body.isEmpty(), what.constData());
            continue;
        }
        QVERIFY2(a.body.size() == row.size, what.constData());
        const QByteArray original = siteFile(row.path.sliced(row.path.startsWith("/ui/") ? 3 : 0));
        QVERIFY2((row.gzip ? gunzip(a.body) : a.body) == original, what.constData());
    }
}

// Each sketch of README and of the manual page: its verlinta command run on
// the site, then built against the stand-ins and asked for the page, a
// script and a style its browser already holds.
void tst_cli_server::sketches_data()
{
    QTest::addColumn<QByteArray>("sketch");
    const QByteArray readme = readBytes(QStringLiteral(VERLINTA_SOURCE_DIR "/README.md"));
    // Takes the text of a block fenced as cpp or c. The lazy match stops at the nearest closing
    // fence, so two blocks are not read as one.
    static const QRegularExpression fence(uR"(```(?:cpp|c)\n(.*?)```)"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    int found = 0;
    for (auto m = fence.globalMatch(QString::fromUtf8(readme)); m.hasNext();) {
        const QByteArray block = m.next().captured(1).toUtf8();
        if (block.contains("verlinta --bundle")) {
            QTest::newRow(QByteArray("README: " + block.first(block.indexOf('\n'))).constData())
                << block;
            ++found;
        }
    }
    // The manual page's: troff escapes undone.
    const QByteArray man = readBytes(QStringLiteral(VERLINTA_SOURCE_DIR "/packaging/verlinta.1"));
    for (qsizetype at = 0; (at = man.indexOf(".nf\n", at)) >= 0;) {
        const qsizetype end = man.indexOf(".fi\n", at);
        QByteArray block = man.sliced(at + 4, end - at - 4);
        at = end;
        // Other literal blocks of the page, such as command lines, are no programs to build.
        if (!block.contains("setup()") && !block.contains("app_main"))
            continue;
        // For example, \(dqweb.h\(dq becomes "web.h" in quotes, and \- a plain minus.
        block.replace("\\-", "-").replace("\\(dq", "\"").replace("\\e", "\\").replace("\\&", "");
        QTest::newRow(QByteArray("manual page: " + block.first(block.indexOf('\n'))).constData())
            << block;
        ++found;
    }
    // Without this, a change in how the texts mark their code would drop sketches from the test
    // unnoticed.
    QVERIFY2(found >= 4, "README shows three sketches and the manual page one");
}

void tst_cli_server::sketches()
{
    QFETCH(QByteArray, sketch);
    const QString folder = dir_->filePath(u"sketch"_s);
    QVERIFY(QDir().mkpath(folder));
    // "verlinta --bundle data -o web.h ..." in its opening comment, data the site.
    static const QRegularExpression command(uR"(verlinta (--bundle [^\n]*))"_s);
    const QRegularExpressionMatch m = command.match(QString::fromUtf8(sketch));
    QVERIFY(m.hasMatch());
    QStringList arguments = m.captured(1).split(u' ', Qt::SkipEmptyParts);
    // The arguments begin with --bundle and the folder, so index 1 is the sketch's data folder; it
    // gives way to the test site.
    arguments.replace(1, site_);
    // Run inside the sketch's folder, so that a relative -o web.h lands where the sketch is built
    // and where the table is read below.
    const Program_Run made = runToEnd(Program, arguments + QStringList{u"--quiet"_s}, {}, folder);
    QVERIFY2(made.code == 0, made.err.constData());

    const bool idf = sketch.contains("esp_http_server.h");
    const QString engine = idf                                      ? u"espidf"_s
                           : sketch.contains("ESPAsyncWebServer.h") ? u"async"_s
                                                                    : u"webserver"_s;
    Library library = libraryOf(engine, false);
    // A sketch may bring up WiFi itself. The test for the name keeps the source from being linked
    // twice, since webserver lists it already.
    if (!idf && !library.sources.contains(u"WiFi.cpp"_s))
        library.sources << u"WiFi.cpp"_s;
    const QString program = buildWithStandIns(idf ? strictCompilers().at(0) : cxx("-std=c++11"),
                                              folder, {{u"sketch"_s, sketch}}, library, {});
    QVERIFY(!program.isEmpty());

    const QList<Table_Row> table = tableOf(readBytes(folder + u"/web.h"_s));
    QCOMPARE(table.size(), siteFiles().size());
    const QByteArray styleTag = etagOf(siteFile("/css/app.css"));
    const Program_Run r = runToEnd(
        program, {}, "GET /\nGET /js/app.js\nGET /css/app.css\tIf-None-Match: " + styleTag + '\n',
        folder);
    QVERIFY2(r.code == 0, r.err.constData());
    const QList<Answer> answers = answersOf(r.out);
    QCOMPARE(answers.size(), 3);
    for (int i = 0; i < 2; ++i) {
        const QByteArray path = i == 0 ? "/index.html" : "/js/app.js";
        QCOMPARE(answers[i].status, 200);
        // Whether a sketch asks for gzip is up to its own command, so the answer's header decides
        // how the body is read.
        const bool gzip = answers[i].values("Content-Encoding") == QByteArrayList{"gzip"};
        QCOMPARE(gzip ? gunzip(answers[i].body) : answers[i].body, siteFile(path));
        QCOMPARE(answers[i].values("ETag"), QByteArrayList{etagOf(siteFile(path))});
    }
    QCOMPARE(answers[2].status, 304);
    QCOMPARE(answers[2].body, QByteArray());
}

QTEST_GUILESS_MAIN(tst_cli_server)
#include "tst_cli_server.moc"
