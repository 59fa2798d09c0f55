#pragma once
// The code that serves a bundle from a board: one function NAME_serve(server)
// for a web server library, after the table of the bundle's header. Each
// file answers GET (and HEAD where the library can send a head alone) with
// its Content-Type, Content-Encoding, ETag and Cache-Control, and 304 to a
// matching If-None-Match. All of it static inline, so that two bundles, or
// one header in several translation units, never collide.
#include "Bundle.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace literal {

enum class Server_Engine {
    Async,     // ESPAsyncWebServer, the ESP32Async library or the older one (C++)
    Webserver, // the WebServer library of Arduino-ESP32 (C++)
    Espidf,    // ESP-IDF's esp_http_server (C or C++)
};

// The engine an option's value names ("async", "webserver", "espidf").
[[nodiscard]] std::optional<Server_Engine> serverEngine(QStringView name);

struct Server_Options
{
    Server_Engine engine = Server_Engine::Async;
    QString basePath;                  // the bundle's --base-path: "" or "/ui"
    std::optional<qint64> cacheHtml;   // max-age of text/html; none: no-cache
    std::optional<qint64> cacheAssets; // of every other type
    bool spa = false;                  // unknown paths that are no files get the index.html
};

// The path as a browser puts it into a request: each byte that a URL's path
// cannot hold as it is ('%' included), percent-encoded ("/my page.html" ->
// "/my%20page.html"). A server that does not decode paths matches this form.
[[nodiscard]] QByteArray requestPath(QByteArrayView path);

// NAME_serve and the static inline functions it uses, for a bundle whose
// header names it NAME. Throws Failure when spa finds no index.html at the
// base of the bundle's paths.
[[nodiscard]] QByteArray serverCode(const Bundle &bundle, const QString &name,
                                    const Server_Options &options);

} // namespace literal
