/*
 * Builds the C or C++ text that serves a table of bundled files through one of three web server
 * libraries. serverCode runs the whole: it checks the options, makes the fills the templates
 * share, and appends the includes, the common helpers, the app-route test and the engine's part,
 * in that order. The templates hold $words that filled replaces in one pass, so a text with $words
 * of its own is filled before it goes into another. File numbers in the generated code are
 * positions in bundle.files, so the table $name_files has to keep that order.
 */
#include "Server_Code.h"

#include "Byte_Literal.h"
#include "Failure.h"

#include <QList>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

using workspace::Failure;

namespace literal {

namespace {

// The templates name the bundle $name; other $words are filled in per bundle.
using Fills = QList<std::pair<QByteArrayView, QByteArray>>;

// One pass, the longest word first: what is filled in (a path may hold a
// '$') is never read again.
QByteArray filled(QByteArrayView text, Fills fills)
{
    // Where one word begins another, the longer has to be tried first, or the shorter would match
    // and leave the rest of the longer one in the output. The sort is stable, so of two equal
    // words the one listed first wins. The list is taken by value because it is reordered here.
    std::stable_sort(fills.begin(), fills.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const QByteArrayView rest = text.sliced(i);
        const auto fill = rest.front() != '$'
                              ? fills.cend()
                              : std::find_if(fills.cbegin(), fills.cend(), [&](const auto &f) {
                                    return rest.startsWith(f.first);
                                });
        // No separator is needed after a word: with "web" for $name, "$name_send" becomes "web"
        // and then the copied "_send". A '$' that starts no listed word is copied as it stands, so
        // a word missing from the fills shows up in the generated code.
        if (fill != fills.cend()) {
            out += fill->second;
            i += fill->first.size();
        } else {
            out += rest.front();
            ++i;
        }
    }
    return out;
}

// C: what every engine's code uses. If-None-Match is a list of entity tags
// or "*"; for GET and HEAD a weak tag matches as a strong one.
constexpr char Common_Code[] = R"(
/* 1 when an If-None-Match field value names the tag: "*", or one of the
   entity tags it lists, compared weakly (W/"x" is "x") as for GET and HEAD. */
static inline int $name_tag_listed(const char *list, const char *etag)
{
    const size_t length = strlen(etag);
    while (*list != '\0') {
        const char *end;
        if (*list == ' ' || *list == '\t' || *list == ',') {
            ++list;
            continue;
        }
        if (list[0] == 'W' && list[1] == '/')
            list += 2;
        if (*list == '"') {
            end = strchr(list + 1, '"');
            if (end == NULL)
                return 0;
            ++end;
        } else {
            end = list + strcspn(list, " \t,");
        }
        if ((end - list == 1 && *list == '*')
            || ((size_t)(end - list) == length && memcmp(list, etag, length) == 0))
            return 1;
        list = end;
    }
    return 0;
}

/* Cache-Control: $cache_rule. */
static inline const char *$name_cache_control(const struct $name_file *file)
{
$cache_body}
)";

// C: with spa, which unknown paths get the page.
constexpr char App_Route_Code[] = R"(
/* 1 for a path the app routes itself: below the base path, and no '.' in
   its last segment, so that a missing file still gets 404. */
static inline int $name_app_route(const char *path, size_t length)
{
    static const char base[] = $base;
    size_t i;
    if (length < sizeof base - 1 || memcmp(path, base, sizeof base - 1) != 0)
        return 0;
    for (i = length; i > 0 && path[i - 1] != '/'; --i) {
        if (path[i - 1] == '.')
            return 0;
    }
    return 1;
}
)";

// The handlers capture a pointer into $name_files, so the table has to live as long as the server.
// A 304 carries no Content-Encoding, as it has no body, but it repeats ETag and Cache-Control.
// $aliases and $not_found stand directly before the closing brace: each is either empty or ends
// with its own line break.
constexpr char Async_Code[] = R"(
/* Answers a GET or HEAD of the file; 304 where the client holds it. */
static inline void $name_send(AsyncWebServerRequest *request, const struct $name_file *file)
{
    const bool fresh = $name_tag_listed(request->header("If-None-Match").c_str(), file->etag);
    AsyncWebServerResponse *response;
#ifdef ASYNCWEBSERVER_FORK_ESP32Async
    if (fresh || strcmp(request->methodToString(), "HEAD") == 0) {
        /* No body: the GET's length, set before the library would put 0. */
        char length[24];
        snprintf(length, sizeof length, "%lu", file->size);
        response = request->beginResponse(fresh ? 304 : 200, fresh ? "" : file->type);
        response->addHeader("Content-Length", length);
    } else {
        response = request->beginResponse(200, file->type, file->data, file->size);
    }
#else
    if (fresh)
        response = request->beginResponse(304);
    else
        response = request->beginResponse_P(200, file->type, file->data, file->size);
#endif
    if (file->gzip && !fresh)
        response->addHeader("Content-Encoding", "gzip");
    response->addHeader("ETag", file->etag);
    response->addHeader("Cache-Control", $name_cache_control(file));
    request->send(response);
}

/* Registers each file at its path, and each index.html at its folder's
   too ("/", "/docs/"). Call it before server.begin(), after your own
   handlers of the same paths if any (the first one that matches answers). */
static inline void $name_serve(AsyncWebServer &server)
{
#ifdef ASYNCWEBSERVER_FORK_ESP32Async
    const WebRequestMethodComposite methods =
        WebRequestMethodComposite(HTTP_GET) | WebRequestMethodComposite(HTTP_HEAD);
#else
    /* The older library sends a body to HEAD too: GET only. */
    const WebRequestMethodComposite methods = HTTP_GET;
#endif
    for (unsigned i = 0; i < $name_count; ++i) {
        const struct $name_file *file = &$name_files[i];
        server.on(file->path, methods,
                  [file](AsyncWebServerRequest *request) { $name_send(request, file); });
    }
$aliases$not_found}
)";

// Goes into $name_serve after its loop and uses the names server and methods from there. The file
// is written as a constant index, so the lambda captures nothing.
constexpr char Async_Alias[] = R"(    server.on($uri, methods, [](AsyncWebServerRequest *request) {
        $name_send(request, &$name_files[$file]);
    });
)";

// Uses server from $name_serve, and $name_app_route, which serverCode emits under the same spa
// option. A missing "/logo.png" gets 404 because of its dot, while "/settings" gets the page. A
// HEAD of an app path gets 404 too, since the test asks for GET.
constexpr char Async_Not_Found[] =
    R"(    /* Paths the app routes get the page; other unknown ones 404. */
    server.onNotFound([](AsyncWebServerRequest *request) {
        const String &url = request->url();
        if (strcmp(request->methodToString(), "GET") == 0
            && $name_app_route(url.c_str(), url.length()))
            $name_send(request, &$name_files[$index]);
        else
            request->send(404);
    });
)";

// The order in $name_send matters: send writes the head, so the headers and the length have to be
// set before it. Without setContentLength the empty string passed to send would give a length of
// 0. The last line takes the fixed length back, or the server's next answer from another handler
// would carry this file's size. The lambdas hold the server by reference, so it has to outlive its
// handlers.
constexpr char Webserver_Code[] = R"(
/* Answers a GET or HEAD of the file; 304 where the client holds it. */
static inline void $name_send(WebServer &server, const struct $name_file *file)
{
    const bool fresh = $name_tag_listed(server.header("If-None-Match").c_str(), file->etag);
    server.sendHeader("ETag", file->etag);
    server.sendHeader("Cache-Control", $name_cache_control(file));
    if (file->gzip && !fresh)
        server.sendHeader("Content-Encoding", "gzip");
    /* The GET's length, also for HEAD and 304, which send no body. */
    server.setContentLength(file->size);
    server.send(fresh ? 304 : 200, file->type, "");
    if (!fresh && server.method() != HTTP_HEAD)
        server.sendContent_P((PGM_P)file->data, file->size);
    server.setContentLength(CONTENT_LENGTH_NOT_SET);
}

static inline void $name_on(WebServer &server, const char *uri, const struct $name_file *file)
{
    server.on(uri, HTTP_GET, [&server, file]() { $name_send(server, file); });
    server.on(uri, HTTP_HEAD, [&server, file]() { $name_send(server, file); });
}

/* Registers each file at its path, and each index.html at its folder's
   too ("/", "/docs/"), and has the server collect If-None-Match. Call it
   before server.begin(), after your own handlers of the same paths if any
   (the first one that matches answers). */
static inline void $name_serve(WebServer &server)
{
    static const char *keys[] = {"If-None-Match"};
    server.collectHeaders(keys, 1);
    for (unsigned i = 0; i < $name_count; ++i)
        $name_on(server, $name_files[i].path, &$name_files[i]);
$aliases$not_found}
)";

// Goes through $name_on, so an alias answers both GET and HEAD, as the file's own path does.
constexpr char Webserver_Alias[] = "    $name_on(server, $uri, &$name_files[$file]);\n";

// The lambda needs the server for the method, the URI and the answer, hence the capture by
// reference. It sends the page through $name_send, so an app path gets the page's ETag and can be
// answered with 304 as well.
constexpr char Webserver_Not_Found[] =
    R"(    /* Paths the app routes get the page; other unknown ones 404. */
    server.onNotFound([&server]() {
        const String uri = server.uri();
        if (server.method() == HTTP_GET && $name_app_route(uri.c_str(), uri.length()))
            $name_send(server, &$name_files[$index]);
        else
            server.send(404, "text/plain", "Not found");
    });
)";

// $name_find searches by halves, so $name_files has to be sorted by path in strcmp order. Its
// buffer holds the longest path and a NUL: with "/docs/index.html" as the longest, 16 bytes, it
// has 17, and "/docs/" plus the 11 bytes of index_name just fits. A longer path can match no file
// and gives NULL, as does a decoded %00. $name_send_head loops because httpd_send may take part of
// the data, and it fails rather than send a cut head. An If-None-Match of 256 bytes or more counts
// as no match, so the client gets the whole file.
constexpr char Espidf_Code[] = R"(
static inline int $name_hex(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

/* The file a request's URI names: up to its query, %XX decoded, a path
   ending in '/' as its index.html; NULL for none. */
static inline const struct $name_file *$name_find(const char *uri)
{
    static const char index_name[] = "index.html";
    char path[$path_size]; /* the longest path and its NUL */
    size_t n = 0;
    size_t low = 0;
    size_t high = $name_count;
    for (; *uri != '\0' && *uri != '?' && *uri != '#'; ++uri) {
        int c = (unsigned char)*uri;
        if (c == '%' && $name_hex(uri[1]) >= 0 && $name_hex(uri[2]) >= 0) {
            c = $name_hex(uri[1]) * 16 + $name_hex(uri[2]);
            uri += 2;
        }
        if (c == '\0' || n + 1 >= sizeof path)
            return NULL;
        path[n++] = (char)c;
    }
    if (n > 0 && path[n - 1] == '/') {
        if (n + sizeof index_name > sizeof path)
            return NULL;
        memcpy(path + n, index_name, sizeof index_name);
    } else {
        path[n] = '\0';
    }
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const int order = strcmp(path, $name_files[middle].path);
        if (order == 0)
            return &$name_files[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return NULL;
}

/* A head without a body, written as it is: the answer to HEAD and every
   304 (httpd_resp_send would say Content-Length: 0). */
static inline esp_err_t $name_send_head(httpd_req_t *req, const struct $name_file *file, int fresh)
{
    char head[$head_size];
    int length;
    int sent = 0;
    if (fresh)
        length = snprintf(head, sizeof head,
                          "HTTP/1.1 304 Not Modified\r\nETag: %s\r\nCache-Control: %s\r\n\r\n",
                          file->etag, $name_cache_control(file));
    else
        length = snprintf(head, sizeof head,
                          "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lu\r\n%s"
                          "ETag: %s\r\nCache-Control: %s\r\n\r\n",
                          file->type, file->size, file->gzip ? "Content-Encoding: gzip\r\n" : "",
                          file->etag, $name_cache_control(file));
    if (length < 0 || (size_t)length >= sizeof head)
        return ESP_FAIL;
    while (sent < length) {
        const int n = httpd_send(req, head + sent, (size_t)(length - sent));
        if (n <= 0)
            return ESP_FAIL;
        sent += n;
    }
    return ESP_OK;
}

/* GET and HEAD of every path the wildcard takes. */
static inline esp_err_t $name_answer(httpd_req_t *req)
{
    const struct $name_file *file = $name_find(req->uri);
    char tags[256];
    int fresh;
$fallback    if (file == NULL)
        return httpd_resp_send_err(req, HTTPD_404_NOT_FOUND, NULL);
    /* Read first: the library drops the request's headers once it answers. */
    fresh = httpd_req_get_hdr_value_len(req, "If-None-Match") < sizeof tags
            && httpd_req_get_hdr_value_str(req, "If-None-Match", tags, sizeof tags) == ESP_OK
            && $name_tag_listed(tags, file->etag);
    if (fresh || req->method == HTTP_HEAD)
        return $name_send_head(req, file, fresh);
    httpd_resp_set_type(req, file->type);
    if (file->gzip)
        httpd_resp_set_hdr(req, "Content-Encoding", "gzip");
    httpd_resp_set_hdr(req, "ETag", file->etag);
    httpd_resp_set_hdr(req, "Cache-Control", $name_cache_control(file));
    return httpd_resp_send(req, (const char *)file->data, (ssize_t)file->size);
}

/* Registers the wildcard for GET and HEAD: ESP_OK, or the first error. */
static inline esp_err_t $name_serve(httpd_handle_t server)
{
    httpd_uri_t handler;
    esp_err_t error;
    memset(&handler, 0, sizeof handler);
    handler.uri = $wildcard;
    handler.method = HTTP_GET;
    handler.handler = $name_answer;
    error = httpd_register_uri_handler(server, &handler);
    if (error != ESP_OK)
        return error;
    handler.method = HTTP_HEAD;
    return httpd_register_uri_handler(server, &handler);
}
)";

// Stands between the lookup and the 404 test in $name_answer, so a file of the bundle wins over
// the app's page. strcspn ends the path at its query: of "/settings?tab=1" the first 9 characters
// are tested. After it the page takes the usual way, with its tag compared and its headers set.
constexpr char Espidf_Fallback[] = R"(    if (file == NULL && req->method == HTTP_GET
        && $name_app_route(req->uri, strcspn(req->uri, "?#")))
        file = &$name_files[$index];
)";

// The members point to string literals, so a copy is cheap and nothing has to be freed.
struct Engine_Text
{
    const char *option;  // --server's value
    const char *library; // as the header's first comment names it
    const char *include;
    const char *notes; // what a program using it must know
};

// Both the option parser and the generated header comment read from here, so the name a user types
// and the name the comment shows cannot differ.
Engine_Text engineText(Server_Engine engine)
{
    switch (engine) {
    case Server_Engine::Async:
        return {"async", "ESPAsyncWebServer", "#include <ESPAsyncWebServer.h>",
                "   C++. HEAD is answered with the ESP32Async library\n"
                "   (ASYNCWEBSERVER_FORK_ESP32Async); the older one answers GET only.\n"};
    case Server_Engine::Webserver:
        return {"webserver", "Arduino-ESP32's WebServer", "#include <WebServer.h>",
                "   C++. WebServer keeps only the request headers it is told to collect:\n"
                "   $name_serve calls server.collectHeaders with If-None-Match, and a call\n"
                "   of yours after it must name If-None-Match too.\n"};
    // The counts in these notes come from Espidf_Code: two registrations, GET and HEAD, and three
    // httpd_resp_set_hdr calls, for Content-Encoding, ETag and Cache-Control. A handler or header
    // added there has to be counted here too.
    case Server_Engine::Espidf:
        return {"espidf", "ESP-IDF's esp_http_server", "#include <esp_http_server.h>",
                "   C or C++. One handler looks every path up in the table: start the\n"
                "   server with config.uri_match_fn = httpd_uri_match_wildcard (URIs\n"
                "   without '*' or '?' still match exactly); it takes 2 of\n"
                "   config.max_uri_handlers (8 by default) and 3 of max_resp_headers (8).\n"
                "   The first handler that matches answers, and a URI the wildcard already\n"
                "   covers cannot be registered after it: register your own handlers\n"
                "   first.\n"};
    }
    // A value that no case names gets null pointers in all members.
    return {};
}

// No value gives "no-cache", which lets a client keep the file but makes it ask again before each
// use, where the ETag can save the body. Zero is a value of its own: 0 gives "max-age=0" and 3600
// gives "max-age=3600".
QByteArray cacheValue(const std::optional<qint64> &seconds)
{
    return seconds ? "max-age=" + QByteArray::number(*seconds) : QByteArray("no-cache");
}

// What NAME_cache_control returns, and the rule its comment gives.
std::pair<QByteArray, QByteArray> cacheCode(const Server_Options &options)
{
    const QByteArray html = cacheValue(options.cacheHtml);
    const QByteArray assets = cacheValue(options.cacheAssets);
    // With equal rules the generated function does not look at the file, and the cast to void
    // keeps the compiler from warning of an unused parameter.
    if (html == assets)
        return {"    (void)file;\n    return \"" + html + "\";\n", html + " for every file"};
    // The 9 is the length of "text/html", so the comparison also takes "text/html; charset=utf-8".
    // Each body ends with a line break because the template puts the closing brace right after it.
    return {"    return strncmp(file->type, \"text/html\", 9) == 0 ? \"" + html + "\" : \"" + assets
                + "\";\n",
            html + " for pages (text/html), " + assets + " for the rest"};
}

// The position is used as the index into $name_files in the generated code. Paths are compared
// exactly, case included.
qsizetype indexOfPath(const Bundle &bundle, const QString &path)
{
    for (qsizetype i = 0; i < bundle.files.size(); ++i) {
        if (bundle.files.at(i).path == path)
            return i;
    }
    // No such file; serverCode turns this into a failure when the spa option needs the page.
    return -1;
}

// One registration of each other URI a file answers at: a folder's path
// for its index.html, and for servers that match the path as the request
// writes it (percent-encoded), that form.
QByteArray aliasCode(const Bundle &bundle, const char *pattern, bool encoded, const Fills &fills)
{
    // The leading slash keeps a name such as "/myindex.html" from counting as a folder's index.
    const QByteArray index = "/index.html";
    QByteArray code;
    for (qsizetype i = 0; i < bundle.files.size(); ++i) {
        const QByteArray path = bundle.files.at(i).path.toUtf8();
        QByteArrayList uris;
        // The loop in the generated $name_serve already registers the path as it is, so the
        // encoded form is added where it differs: "/a b.txt" also gets "/a%20b.txt".
        if (encoded && requestPath(path) != path)
            uris << requestPath(path);
        if (path.endsWith(index)) {
            // Cutting one character less than the suffix keeps the slash: "/docs/index.html" loses
            // 10 characters and leaves "/docs/", and "/index.html" leaves "/".
            const QByteArray folder = path.chopped(index.size() - 1);
            uris << (encoded ? requestPath(folder) : folder);
        }
        // A file can have no alias, one or two: encoded, "/my docs/index.html" gets
        // "/my%20docs/index.html" and "/my%20docs/". The pattern has no quotes around $uri, so
        // stringLiteral has to supply them.
        for (const QByteArray &uri : uris)
            code += filled(
                pattern,
                fills + Fills{{"$uri", stringLiteral(uri)}, {"$file", QByteArray::number(i)}});
    }
    return code;
}

// The pointer to member lets one loop measure paths and types alike. It counts UTF-8 bytes,
// because the sizes are for C char arrays: "é" is one unit in a QString but takes two bytes there.
// An empty bundle gives 0.
qsizetype longest(const Bundle &bundle, QString Bundle_Entry::*member)
{
    qsizetype most = 0;
    for (const Bundle_Entry &entry : bundle.files)
        most = std::max(most, (entry.*member).toUtf8().size());
    return most;
}

// The inner pieces are filled with the shared fills first, since what is inserted is not read
// again. Aliases are written as they are for Async and percent-encoded for Webserver. Without spa
// the place of the fallback is filled with nothing, which also removes the $word.
QByteArray engineCode(const Bundle &bundle, const Server_Options &options, const Fills &fills)
{
    switch (options.engine) {
    case Server_Engine::Async:
        return filled(Async_Code,
                      fills
                          + Fills{{"$aliases", aliasCode(bundle, Async_Alias, false, fills)},
                                  {"$not_found",
                                   options.spa ? filled(Async_Not_Found, fills) : QByteArray()}});
    case Server_Engine::Webserver:
        return filled(Webserver_Code,
                      fills
                          + Fills{{"$aliases", aliasCode(bundle, Webserver_Alias, true, fills)},
                                  {"$not_found", options.spa ? filled(Webserver_Not_Found, fills)
                                                             : QByteArray()}});
    // No aliases are needed here: $name_find decodes the URI and adds index.html to a folder's
    // path itself.
    case Server_Engine::Espidf: {
        // The head's fixed text is under 128 bytes, a tag 34, a length 20.
        const qsizetype cache =
            std::max(cacheValue(options.cacheHtml).size(), cacheValue(options.cacheAssets).size());
        // 128 + 34 + 20 is 182, so 192 leaves room for the closing NUL. Type and cache rule vary,
        // so their longest are added: with "text/html; charset=utf-8", 24 bytes, and "no-cache", 8
        // bytes, the buffer gets 224. A header line added to $name_send_head has to be counted
        // here, or the head no longer fits and the request fails.
        const qsizetype head = 192 + longest(bundle, &Bundle_Entry::type) + cache;
        return filled(
            Espidf_Code,
            fills
                + Fills{
                    {"$fallback", options.spa ? filled(Espidf_Fallback, fills) : QByteArray()},
                    {"$path_size", QByteArray::number(longest(bundle, &Bundle_Entry::path) + 1)},
                    {"$head_size", QByteArray::number(head)},
                    {"$wildcard", stringLiteral(QByteArray(options.basePath.toUtf8() + "/*"))}});
    }
    }
    return {};
}

} // namespace

// The name has to match exactly, case included. A new engine needs an entry in this list as well
// as a case in engineText and engineCode; without the entry its option is not recognized.
std::optional<Server_Engine> serverEngine(QStringView name)
{
    for (const Server_Engine engine :
         {Server_Engine::Async, Server_Engine::Webserver, Server_Engine::Espidf}) {
        if (name == QLatin1StringView(engineText(engine).option))
            return engine;
    }
    return std::nullopt;
}

// Works byte by byte on UTF-8 and leaves '/' alone, so the path keeps its segments.
QByteArray requestPath(QByteArrayView path)
{
    // What WHATWG URLs percent-encode in a path, as browsers send it, and '%'.
    constexpr QByteArrayView Encoded = " \"#<>?`{}%";
    QByteArray out;
    for (const char c : path) {
        // A plain char may be signed, and a byte such as 0xC3 would then be negative and not print
        // as its two hex digits.
        const auto b = static_cast<unsigned char>(c);
        // The '%' is encoded too, so a file name that holds "%20" as text becomes "%2520" and
        // decodes to itself again. Bytes from 0x7F on cover all of non-ASCII UTF-8: "é" becomes
        // "%C3%A9".
        if (b < 0x20 || b >= 0x7F || Encoded.contains(c)) {
            out += '%';
            // Padding gives a small byte two digits, 0x09 as "%09". The case of the digits counts,
            // because the encoded path is matched as text.
            out += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// The text returned uses struct $name_file, $name_files and $name_count without declaring them, so
// it has to follow the table in the written file.
QByteArray serverCode(const Bundle &bundle, const QString &name, const Server_Options &options)
{
    const QString indexPath = options.basePath + u"/index.html"_s;
    const qsizetype index = indexOfPath(bundle, indexPath);
    // Without spa a missing page is no error: index stays -1, but the templates that use $index
    // are then left out.
    if (options.spa && index < 0)
        throw Failure(u"--spa: the bundle has no "_s + indexPath + u" to answer the app's paths"_s);
    const Engine_Text text = engineText(options.engine);
    const auto [cacheBody, cacheRule] = cacheCode(options);
    // These words mean the same in every template; the calls below add their own to a copy.
    const Fills fills{{"$name", name.toLatin1()},
                      {"$index", QByteArray::number(index)},
                      {"$base", stringLiteral(QByteArray(options.basePath.toUtf8() + '/'))}};
    // The notes hold $name themselves, so they are filled before they are inserted. They end with
    // a line break, which puts the comment's end on a line of its own.
    QByteArray code = filled("/* $name_serve(server): the table served by $library\n"
                             "   (verlinta --server $option).\n$notes*/\n"
                             "#include <stdio.h>\n#include <string.h>\n$include\n",
                             fills
                                 + Fills{{"$library", text.library},
                                         {"$option", text.option},
                                         {"$notes", filled(text.notes, fills)},
                                         {"$include", text.include}});
    // The helpers come before the engine's part because C needs a function declared before its
    // first call.
    code +=
        filled(Common_Code, fills + Fills{{"$cache_body", cacheBody}, {"$cache_rule", cacheRule}});
    // The fallback snippets are the callers of this test and depend on the same option. Its base
    // ends with a slash, so with "/app/" the path "/app" is too short and gets 404.
    if (options.spa)
        code += filled(App_Route_Code, fills);
    code += engineCode(bundle, options, fills);
    return code;
}

} // namespace literal
