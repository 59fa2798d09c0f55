// The parts of a bundle: gzip members (decoded by gzip itself), tags, types
// from the shared MIME database, the model's choices (order, one array per
// content, compression only where it pays) and the header it becomes.
#include "Bundle.h"
#include "Bundle_Header.h"
#include "Bundle_Walk.h"
#include "Entity_Tag.h"
#include "Gzip_Member.h"
#include "Literal_Pages.h"
#include "Mime_Type.h"
#include "Test_Support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// Text that compresses well, of exactly `size` bytes.
QByteArray markup(qsizetype size)
{
    return literal_pages::generated(size).toUtf8().left(size);
}

QByteArray gunzip(const QByteArray &member)
{
    QProcess gzip;
    gzip.start(u"gzip"_s, {u"-dc"_s});
    gzip.write(member);
    gzip.closeWriteChannel();
    if (!gzip.waitForFinished(60000) || gzip.exitCode() != 0)
        return "<gzip -dc failed: " + gzip.readAllStandardError() + ">";
    return gzip.readAllStandardOutput();
}

const QByteArray Png_Magic("\x89PNG\r\n\x1A\n", 8);

} // namespace

class tst_Bundle : public QObject
{
    Q_OBJECT

private slots:
    void gzipRoundTrip_data();
    void gzipRoundTrip();
    void entityTag();
    void fileType_data();
    void fileType();
    void utf8Text_data();
    void utf8Text();
    void compressionPays_data();
    void compressionPays();
    void model();
    void pathMacro_data();
    void pathMacro();
    void macroCollision();
    void header();
};

void tst_Bundle::gzipRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    QTest::newRow("every byte") << every;
    QTest::newRow("random, zopfli's side") << randomBytes(5000, 1);
    QTest::newRow("random, libdeflate's side") << randomBytes(200 * 1024, 2);
    QTest::newRow("markup, last size for zopfli") << markup(literal::Zopfli_Below - 1);
    QTest::newRow("markup, first size for libdeflate") << markup(literal::Zopfli_Below);
    QTest::newRow("markup, a megabyte") << markup(1 << 20);
    // Real files of every kind: the program's own, and Debian's jQuery.
    for (const char *file : {"assets/about.html", "assets/verlinta.svg", "assets/verlinta.png",
                             "assets/Dial_picture.jpg", "assets/Audio/Snd_Rnd.wav", "LICENSE"})
        QTest::newRow(file) << readBytes(QStringLiteral(VERLINTA_SOURCE_DIR "/")
                                         + QString::fromLatin1(file));
    QTest::newRow("jquery.min.js") << readBytes(u"/usr/share/javascript/jquery/jquery.min.js"_s);
}

// Each member decodes to the bytes, by gzip itself; its header has no time,
// no name and the fixed system byte; and the same bytes give the same member.
void tst_Bundle::gzipRoundTrip()
{
    QFETCH(QByteArray, bytes);
    if (QByteArrayView(QTest::currentDataTag()).contains('.'))
        QVERIFY2(!bytes.isEmpty(), "the file is missing");
    const QByteArray member = literal::gzipMember(bytes);
    QCOMPARE(gunzip(member), bytes);
    QVERIFY(member.size() >= 18);
    QCOMPARE(member.first(4), QByteArray("\x1F\x8B\x08\x00", 4)); // no name, no extra
    QCOMPARE(member.sliced(4, 4), QByteArray(4, '\0'));           // no time
    QCOMPARE(member.at(9), literal::Gzip_System);
    const QByteArray size = member.last(4);
    QCOMPARE(qFromLittleEndian<quint32>(size.constData()), quint32(bytes.size()));
    QCOMPARE(literal::gzipMember(bytes), member);
}

void tst_Bundle::entityTag()
{
    QCOMPARE(literal::entityTag("abc"), QByteArray("\"ba7816bf8f01cfea414140de5dae2223\""));
    QCOMPARE(literal::entityTag(""), QByteArray("\"e3b0c44298fc1c149afbf4c8996fb924\""));
}

void tst_Bundle::fileType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("compressed");
    const auto row = [](const char *tag, const char *name, const QByteArray &bytes,
                        const char *type, bool compressed) {
        QTest::newRow(tag) << QString::fromUtf8(name) << bytes << QString::fromUtf8(type)
                           << compressed;
    };
    const QByteArray page = "<!DOCTYPE html><p>Привет</p>\n";
    row("HTML", "index.html", page, "text/html; charset=utf-8", false);
    row("HTML not UTF-8", "index.html", "<p>\xCF\xF0</p>", "text/html", false);
    row("CSS", "app.css", "body{margin:0}", "text/css; charset=utf-8", false);
    row("JavaScript", "app.js", "let a = 1;", "application/javascript; charset=utf-8", false);
    row("JSON", "data.json", "{\"a\": 1}", "application/json; charset=utf-8", false);
    row("SVG", "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
        "image/svg+xml; charset=utf-8", false);
    row("empty text", "notes.txt", "", "text/plain; charset=utf-8", false);
    row("icon", "favicon.ico", QByteArray("\0\0\1\0", 4), "image/vnd.microsoft.icon", false);
    row("PNG", "logo.png", Png_Magic, "image/png", true);
    row("WOFF2", "font.woff2", "wOF2", "font/woff2", true);
    row("gzip", "app.js.gz", "\x1F\x8B\x08", "application/gzip", true);
    row("JPEG", "photo.jpg", "\xFF\xD8\xFF", "image/jpeg", true);
    row("no extension, text by content", "LICENSE", "GNU GENERAL PUBLIC LICENSE\n",
        "text/plain; charset=utf-8", false);
    row("no extension, PNG by content", "picture", Png_Magic + "rest", "image/png", true);
    row("no extension, binary", "blob", QByteArray("\x01\x02\xFE\xFF\0\x10", 6),
        "application/octet-stream", false);
}

void tst_Bundle::fileType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(bool, compressed);
    const literal::File_Type found = literal::fileType(name, bytes);
    QCOMPARE(found.type, type);
    QCOMPARE(found.compressed, compressed);
}

void tst_Bundle::utf8Text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("abc") << true;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80") << true;
    QTest::newRow("overlong") << QByteArray("\xC0\x80") << false;
    QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("cut short at the end") << QByteArray("a\xE2\x82") << false;
    QTest::newRow("a lone continuation byte") << QByteArray("a\x80z") << false;
}

void tst_Bundle::utf8Text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(literal::isUtf8Text(bytes), valid);
}

void tst_Bundle::compressionPays_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("compressed");
    QTest::addColumn<bool>("pays");
    QTest::newRow("5 % exactly") << qsizetype(1000) << qsizetype(950) << true;
    QTest::newRow("a byte under 5 %") << qsizetype(1000) << qsizetype(951) << false;
    QTest::newRow("32 bytes exactly") << qsizetype(100) << qsizetype(68) << true;
    QTest::newRow("31 bytes") << qsizetype(100) << qsizetype(69) << false;
    QTest::newRow("bigger") << qsizetype(20) << qsizetype(40) << false;
}

void tst_Bundle::compressionPays()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, compressed);
    QFETCH(bool, pays);
    QCOMPARE(literal::compressionPays(size, compressed), pays);
}

// Sorted by the bytes of their paths; identical contents share an array
// (unless one is stored gzip and one as it is); compressed where it pays and
// the type is not compressed already; tags from the files' own bytes.
void tst_Bundle::model()
{
    const QByteArray page = markup(4000);
    const QByteArray picture = Png_Magic + QByteArray(4000, 'p');
    const QByteArray noise = randomBytes(3000, 3);
    const QList<literal::Bundle_Input> inputs{
        {u"/\uFFFD.html"_s, page}, {u"/\U0001F600.html"_s, page}, {u"/a.png"_s, picture},
        {u"/a.txt"_s, picture},    {u"/Z.bin"_s, noise},          {u"/small.css"_s, "a{}"},
    };
    const literal::Bundle bundle = literal::makeBundle(inputs, true);
    QStringList paths;
    for (const literal::Bundle_Entry &entry : bundle.files)
        paths << entry.path;
    // U+FFFD is EF BF BD in UTF-8 and comes before F0 9F 98 80; in UTF-16
    // the emoji's D83D would come first.
    QCOMPARE(paths, QStringList({u"/Z.bin"_s, u"/a.png"_s, u"/a.txt"_s, u"/small.css"_s,
                                 u"/\uFFFD.html"_s, u"/\U0001F600.html"_s}));
    const auto &f = bundle.files;
    QCOMPARE(f[0].gzip, false); // noise: no gain
    QCOMPARE(f[1].gzip, false); // a PNG stays as it is
    QCOMPARE(f[2].gzip, true);  // the same bytes as text pay
    QCOMPARE(f[3].gzip, false); // too small to gain 32 bytes
    QCOMPARE(f[4].gzip, true);
    QCOMPARE(f[4].data, f[5].data);
    QVERIFY(f[1].data != f[2].data);
    QCOMPARE(f[1].etag, f[2].etag);
    QCOMPARE(f[4].etag, literal::entityTag(page));
    QCOMPARE(f[4].fileSize, page.size());
    QCOMPARE(gunzip(bundle.data.at(f[4].data)), page);
    QCOMPARE(bundle.data.at(f[1].data), picture);
    QCOMPARE(bundle.data.size(), 5);
    qsizetype flash = 0;
    for (const QByteArray &data : bundle.data)
        flash += data.size();
    QCOMPARE(bundle.flashSize(), flash);
    // Arrays are numbered as the sorted files first use them.
    for (qsizetype i = 0, next = 0; i < f.size(); ++i) {
        QVERIFY(f[i].data <= next);
        if (f[i].data == next)
            ++next;
    }

    const literal::Bundle plain = literal::makeBundle(inputs, false);
    for (const literal::Bundle_Entry &entry : plain.files)
        QVERIFY(!entry.gzip);
    QCOMPARE(plain.data.size(), 4);
}

void tst_Bundle::pathMacro_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("macro");
    QTest::newRow("index") << u"/index.html"_s << u"INDEX_HTML"_s;
    QTest::newRow("folders and dots") << u"/ui/css/app.min.css"_s << u"UI_CSS_APP_MIN_CSS"_s;
    QTest::newRow("a run of others") << u"/a--b_.js"_s << u"A_B_JS"_s;
    QTest::newRow("not ASCII") << u"/Привет-мир.html"_s << u"HTML"_s;
    QTest::newRow("a digit first") << u"/1.png"_s << u"1_PNG"_s;
}

void tst_Bundle::pathMacro()
{
    QFETCH(QString, path);
    QFETCH(QString, macro);
    QCOMPARE(literal::pathMacro(path), macro);
}

void tst_Bundle::macroCollision()
{
    const literal::Bundle bundle =
        literal::makeBundle({{u"/a.b"_s, "1"}, {u"/a_b"_s, "2"}, {u"/c"_s, "3"}}, false);
    try {
        literal::checkPathMacros(bundle, u"web"_s);
        QFAIL("no collision found");
    } catch (const literal::Bundle_Names_Error &error) {
        QCOMPARE(error.message(), u"'/a.b' and '/a_b' give one macro, WEB_HAS_A_B"_s);
    }
    literal::checkPathMacros(literal::makeBundle({{u"/a.b"_s, "1"}}, false), u"web"_s);
}

// The whole header of a small bundle, as other tools and the server code
// take it.
void tst_Bundle::header()
{
    const literal::Bundle bundle = literal::makeBundle(
        {{u"/index.html"_s, "<p>Hi</p>\n"}, {u"/app.css"_s, "body{margin:0}\n"}}, false);
    const QByteArray expected =
        "/* web: 2 files made into C by verlinta --bundle; do not edit. */\n"
        "#ifndef WEB_BUNDLE_H\n"
        "#define WEB_BUNDLE_H\n"
        "#define WEB_COUNT 2\n"
        "#define WEB_FLASH_SIZE 25\n"
        "#define WEB_HAS_APP_CSS 1\n"
        "#define WEB_HAS_INDEX_HTML 1\n"
        "struct web_file {\n"
        "    const char *path; /* \"/index.html\" */\n"
        "    const char *type; /* \"text/html; charset=utf-8\" */\n"
        "    const unsigned char *data;\n"
        "    unsigned long size; /* bytes of data */\n"
        "    unsigned char gzip; /* 1 when data is one gzip member */\n"
        "    const char *etag; /* quoted, for ETag and If-None-Match */\n"
        "};\n"
        "#if defined(__GNUC__)\n"
        "#define VERLINTA_UNUSED __attribute__((unused))\n"
        "#else\n"
        "#define VERLINTA_UNUSED\n"
        "#endif\n"
        "#if defined(__GNUC__)\n"
        "#pragma GCC diagnostic push\n"
        "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
        "#endif\n"
        "static const unsigned char web_data_0[] VERLINTA_UNUSED PROGMEM =\n"
        "\"body{margin:0}\\n\";\n"
        "static const unsigned char web_data_1[] VERLINTA_UNUSED PROGMEM =\n"
        "\"<p>Hi</p>\\n\";\n"
        "#if defined(__GNUC__)\n"
        "#pragma GCC diagnostic pop\n"
        "#endif\n"
        "static const struct web_file web_files[] VERLINTA_UNUSED = {\n"
        "    {\"/app.css\", \"text/css; charset=utf-8\", web_data_0, 15, 0, "
        "\"\\\"6d6068180a5c710c68c8ee0e290cb9b3\\\"\"},\n"
        "    {\"/index.html\", \"text/html; charset=utf-8\", web_data_1, 10, 0, "
        "\"\\\"f50ba8de88576a0392fed692709d6fd1\\\"\"},\n"
        "};\n"
        "#undef VERLINTA_UNUSED\n"
        "enum { web_count = 2 };\n"
        "#endif\n";
    QCOMPARE(literal::bundleHeader(bundle, u"web"_s, true), expected);
}

QTEST_GUILESS_MAIN(tst_Bundle)
#include "tst_bundle.moc"
