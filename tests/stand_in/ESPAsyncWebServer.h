// Stand-in for ESPAsyncWebServer, for building generated server code and
// sketches on the host: the documented calls they use, with the library's
// signatures, answering as the library does (ESPAsyncWebServer.cpp). By
// default the ESP32Async library (it defines ASYNCWEBSERVER_FORK_ESP32Async;
// included after http_parser.h, as a sketch that also uses WebServer does,
// its methods leave the global names to http_parser); with
// STAND_IN_ASYNC_OLDER defined, the older library it was forked from.
#pragma once

#include <Arduino.h>

#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "Stand_In.h"

// The handler types below need only pointers to these classes, so declaring them is enough.
class AsyncWebServerRequest;
class AsyncWebServerResponse;
class AsyncCallbackWebHandler;

typedef std::function<void(AsyncWebServerRequest *request)> ArRequestHandlerFunction;
typedef std::function<void(AsyncWebServerRequest *request, const String &filename, size_t index,
                           uint8_t *data, size_t len, bool final)>
    ArUploadHandlerFunction;
typedef std::function<void(AsyncWebServerRequest *request, uint8_t *data, size_t len, size_t index,
                           size_t total)>
    ArBodyHandlerFunction;
// Accepted by the calls that make a response, but not applied to the content.
typedef std::function<String(const String &)> AwsTemplateProcessor;

#ifndef STAND_IN_ASYNC_OLDER

#define ASYNCWEBSERVER_FORK_ESP32Async

#if defined(HTTP_ANY) || defined(http_parser_h)
#define ASYNCWEBSERVER_HTTP_METHOD_INTEGRATION
#define ASYNCWEBSERVER_NO_GLOBAL_HTTP_METHODS
#endif

namespace AsyncWebRequestMethod {
// Each real method is one bit, so that several fit in one mask. HTTP_UNKNOWN has no bit and
// therefore matches nothing, not even itself.
enum AsyncWebRequestMethodType : uint32_t {
    HTTP_UNKNOWN = 0u,
    HTTP_DELETE = 1u << 0,
    HTTP_GET = 1u << 1,
    HTTP_HEAD = 1u << 2,
    HTTP_POST = 1u << 3,
    HTTP_PUT = 1u << 4,
    HTTP_OPTIONS = 1u << 6,
    HTTP_PATCH = 1u << 20,
    // No entry of the Methods table yields this bit, so a handler registered with it alone takes
    // no request.
    HTTP_INVALID = 1u << 31
};
} // namespace AsyncWebRequestMethod

typedef AsyncWebRequestMethod::AsyncWebRequestMethodType WebRequestMethod;

// A set of methods, one bit each. It converts implicitly from a single method, so on() takes
// either one method or several joined with "|".
class WebRequestMethodComposite
{
    uint32_t mask;
    // Private, so that code outside cannot pass a bare number as a mask; operator| uses it for the
    // joined bits.
    constexpr WebRequestMethodComposite(uint32_t m) : mask(m) {}

public:
    constexpr WebRequestMethodComposite() : mask(0) {}
    constexpr WebRequestMethodComposite(WebRequestMethod m) : mask(static_cast<uint32_t>(m)) {}
    constexpr WebRequestMethodComposite operator|(const WebRequestMethodComposite &r) const
    {
        return WebRequestMethodComposite(mask | r.mask);
    }
    // True when the method's bit is in the set. GET and HEAD give 2 | 4 = 6; HEAD leaves 6 & 4 = 4
    // and matches, POST leaves 6 & 8 = 0 and does not.
    constexpr bool matches(WebRequestMethod m) const
    {
        return (mask & static_cast<uint32_t>(m)) != 0;
    }
#ifdef ASYNCWEBSERVER_HTTP_METHOD_INTEGRATION
    // Lets a sketch pass http_parser's global HTTP_GET to on() when that header came first.
    constexpr WebRequestMethodComposite(http_method m) : mask(fromHttpMethod(m)) {}
    // http_parser numbers its methods in sequence instead of giving each a bit, so they must be
    // translated, not cast. Methods other than these five become HTTP_INVALID. The single return
    // expression keeps the function constexpr under C++11 too.
    static constexpr uint32_t fromHttpMethod(http_method m)
    {
        return m == ::HTTP_GET      ? uint32_t(AsyncWebRequestMethod::HTTP_GET)
               : m == ::HTTP_HEAD   ? uint32_t(AsyncWebRequestMethod::HTTP_HEAD)
               : m == ::HTTP_POST   ? uint32_t(AsyncWebRequestMethod::HTTP_POST)
               : m == ::HTTP_PUT    ? uint32_t(AsyncWebRequestMethod::HTTP_PUT)
               : m == ::HTTP_DELETE ? uint32_t(AsyncWebRequestMethod::HTTP_DELETE)
                                    : uint32_t(AsyncWebRequestMethod::HTTP_INVALID);
    }
#endif
};

// Without this overload, two plain enum values would be joined into an integer, which the
// composite's private constructor does not let callers pass on.
constexpr inline WebRequestMethodComposite operator|(WebRequestMethod l, WebRequestMethod r)
{
    return WebRequestMethodComposite(l) | r;
}

#if !defined(ASYNCWEBSERVER_NO_GLOBAL_HTTP_METHODS)
using namespace AsyncWebRequestMethod;
#endif

#else // the older library

// Again one bit a method, but with other values than the newer library's, so code must use the
// names. HTTP_ANY is the seven bits together.
typedef enum {
    HTTP_GET = 0x01,
    HTTP_POST = 0x02,
    HTTP_DELETE = 0x04,
    HTTP_PUT = 0x08,
    HTTP_PATCH = 0x10,
    HTTP_HEAD = 0x20,
    HTTP_OPTIONS = 0x40,
    HTTP_ANY = 0x7F,
} WebRequestMethod;
// A plain integer: HTTP_GET | HTTP_POST gives 3 and converts without a cast, and all seven bits
// fit in it.
typedef uint8_t WebRequestMethodComposite;

#endif

// Keeps the name as it was written; the searches ignore case, but the wire shows the original
// letters.
class AsyncWebHeader
{
public:
    AsyncWebHeader(const String &name, const String &value) : name_(name), value_(value) {}
    const String &name() const { return name_; }
    const String &value() const { return value_; }

private:
    String name_;
    String value_;
};

// Collects status, type, body and headers, and becomes text only in wire(). It can be changed
// freely between beginResponse() and send(), and not to any effect after that.
class AsyncWebServerResponse
{
public:
    AsyncWebServerResponse(int code, const String &contentType, std::string content);
    virtual ~AsyncWebServerResponse() {}
#ifndef STAND_IN_ASYNC_OLDER
    void setCode(int code);
    int code() const
    {
        return code_;
    }
    void setContentLength(size_t len);
    void setContentType(const char *type);
    // By default a second header of the same name takes the place of the first; pass false to keep
    // the first.
    bool addHeader(const char *name, const char *value, bool replaceExisting = true);
    bool addHeader(const String &name, const String &value, bool replaceExisting = true)
    {
        return addHeader(name.c_str(), value.c_str(), replaceExisting);
    }
#else
    virtual void setCode(int code);
    virtual void setContentLength(size_t len);
    virtual void setContentType(const String &type);
    virtual void addHeader(const String &name, const String &value);
#endif

    // The stand-in's own: the bytes the library writes for it.
    std::string wire() const;

private:
    int code_;
    // Empty means that no Content-Type line is made from it.
    String contentType_;
    // A std::string, so a body made with a length may hold zero bytes.
    std::string content_;
    // Must stay declared after content_, whose size it is initialised from. Once
    // setContentLength() is called, the two may differ.
    size_t contentLength_;
    // In the order in which they go on the wire.
    std::list<AsyncWebHeader> headers_;
};

// One request and the answer being built for it. A handler reads the method, path and headers,
// gets a response from beginResponse(), and hands it to send(), which adds its bytes to wire_. The
// request owns the responses it made and frees them when it is destroyed.
class AsyncWebServerRequest
{
public:
    // Keeps a reference to its argument, which must therefore outlive this object.
    explicit AsyncWebServerRequest(const stand_in::Request &request);
    ~AsyncWebServerRequest();

#ifndef STAND_IN_ASYNC_OLDER
    // Zero, equal to HTTP_UNKNOWN, when the request's method is not in the table.
    WebRequestMethod method() const
    {
        return method_;
    }
#else
    // The mask type here, not the enum, so that it can be tested with "&" against a handler's
    // methods.
    WebRequestMethodComposite method() const
    {
        return method_;
    }
#endif
    const char *methodToString() const;
    // The decoded path without its query, the form that handler URIs are compared with.
    const String &url() const
    {
        return url_;
    }

    const String &header(const char *name) const;
#ifndef STAND_IN_ASYNC_OLDER
    bool hasHeader(const char *name) const;
    const AsyncWebHeader *getHeader(const char *name) const;

    void send(AsyncWebServerResponse *response);
    // Makes the response and sends it in one step. With the defaults, send(404) gives
    // "Content-Length: 0", no Content-Type and no body.
    void send(int code, const char *contentType = "", const char *content = "",
              AwsTemplateProcessor callback = nullptr)
    {
        send(beginResponse(code, contentType, content, callback));
    }

    // The overloads taking a String all end in this one or in the one with a length, so a change
    // to how responses are made belongs in those two.
    AsyncWebServerResponse *beginResponse(int code, const char *contentType = "",
                                          const char *content = "",
                                          AwsTemplateProcessor callback = nullptr);
    AsyncWebServerResponse *beginResponse(int code, const String &contentType,
                                          const char *content = "",
                                          AwsTemplateProcessor callback = nullptr)
    {
        return beginResponse(code, contentType.c_str(), content, callback);
    }
    // Passes the content on as a C string, which ends at the first zero byte. Use the overload
    // with a length for binary data.
    AsyncWebServerResponse *beginResponse(int code, const String &contentType,
                                          const String &content,
                                          AwsTemplateProcessor callback = nullptr)
    {
        return beginResponse(code, contentType.c_str(), content.c_str(), callback);
    }
    AsyncWebServerResponse *beginResponse(int code, const char *contentType, const uint8_t *content,
                                          size_t len, AwsTemplateProcessor callback = nullptr);
    AsyncWebServerResponse *beginResponse(int code, const String &contentType,
                                          const uint8_t *content, size_t len,
                                          AwsTemplateProcessor callback = nullptr)
    {
        return beginResponse(code, contentType.c_str(), content, len, callback);
    }
    // Deprecated there, an error under -Werror.
    __attribute__((deprecated)) AsyncWebServerResponse *
    beginResponse_P(int code, const String &contentType, const uint8_t *content, size_t len,
                    AwsTemplateProcessor callback = nullptr)
    {
        return beginResponse(code, contentType.c_str(), content, len, callback);
    }
#else
    bool hasHeader(const String &name) const;
    AsyncWebHeader *getHeader(const String &name) const;

    void send(AsyncWebServerResponse *response);
    void send(int code, const String &contentType = String(), const String &content = String());

    AsyncWebServerResponse *beginResponse(int code, const String &contentType = String(),
                                          const String &content = String());
    // The way to send binary data here, since beginResponse() takes its content only up to a zero
    // byte.
    AsyncWebServerResponse *beginResponse_P(int code, const String &contentType,
                                            const uint8_t *content, size_t len);
#endif

    // The stand-in's own: what was sent.
    std::string wire() const
    {
        return wire_;
    }

private:
    const stand_in::Request &request_;
    WebRequestMethod method_;
    String url_;
    // Filled in the constructor and not changed later; the references and pointers given out by
    // header() and getHeader() depend on that.
    std::vector<AsyncWebHeader> headers_;
    // Empty until the first send(), which is how send() notices a second one.
    std::string wire_;
    // Owned: each was made with new by a beginResponse call, and the destructor deletes it.
    std::vector<AsyncWebServerResponse *> responses_;
};

#ifndef STAND_IN_ASYNC_OLDER
// Wraps a handler's URI. Its constructors are implicit, so on("/a", ...) works with a literal or a
// String.
class AsyncURIMatcher
{
public:
    // The modifiers are accepted and ignored; matching depends on the text of the URI alone.
    AsyncURIMatcher(const char *uri, uint16_t modifiers = 0) : uri_(uri) { (void)modifiers; }
    AsyncURIMatcher(String uri, uint16_t modifiers = 0) : uri_(uri) { (void)modifiers; }
    bool matches(AsyncWebServerRequest *request) const;

private:
    String uri_;
};
#endif

// A route: canHandle() tests method and URI, and handleRequest() is called only for the first
// route that passes.
class AsyncCallbackWebHandler
{
public:
#ifndef STAND_IN_ASYNC_OLDER
    AsyncCallbackWebHandler(AsyncURIMatcher uri, WebRequestMethodComposite method,
                            ArRequestHandlerFunction onRequest)
        : uri_(uri), method_(method), onRequest_(onRequest)
    {
    }
#else
    AsyncCallbackWebHandler(const char *uri, WebRequestMethodComposite method,
                            ArRequestHandlerFunction onRequest)
        : uri_(uri), method_(method), onRequest_(onRequest)
    {
    }
#endif
    bool canHandle(AsyncWebServerRequest *request) const;
    // Calls the function without testing it, so on() must be given one; an empty std::function
    // throws when called.
    void handleRequest(AsyncWebServerRequest *request) const
    {
        onRequest_(request);
    }

private:
#ifndef STAND_IN_ASYNC_OLDER
    AsyncURIMatcher uri_;
#else
    String uri_;
#endif
    WebRequestMethodComposite method_;
    ArRequestHandlerFunction onRequest_;
};

// Holds the handlers and the not-found function, and answers one request at a time through
// answer(). begin() makes it the server that gets the test's requests.
class AsyncWebServer
{
public:
    // The port is not used: requests come through the answerer, not from a socket.
    AsyncWebServer(uint16_t port);
    ~AsyncWebServer();

    void begin();

#ifndef STAND_IN_ASYNC_OLDER
    AsyncCallbackWebHandler &on(AsyncURIMatcher uri, ArRequestHandlerFunction onRequest);
    AsyncCallbackWebHandler &on(AsyncURIMatcher uri, WebRequestMethodComposite method,
                                ArRequestHandlerFunction onRequest,
                                ArUploadHandlerFunction onUpload = nullptr,
                                ArBodyHandlerFunction onBody = nullptr);
#else
    AsyncCallbackWebHandler &on(const char *uri, ArRequestHandlerFunction onRequest);
    AsyncCallbackWebHandler &on(const char *uri, WebRequestMethodComposite method,
                                ArRequestHandlerFunction onRequest);
    AsyncCallbackWebHandler &on(const char *uri, WebRequestMethodComposite method,
                                ArRequestHandlerFunction onRequest,
                                ArUploadHandlerFunction onUpload);
#endif
    // Holds one function; a later call replaces the earlier one.
    void onNotFound(ArRequestHandlerFunction fn);

    // The stand-in's own: the answer to one request.
    std::string answer(const stand_in::Request &request);

private:
    std::list<AsyncCallbackWebHandler> handlers_;
    // While it is empty, unmatched requests get a bare 404.
    ArRequestHandlerFunction notFound_;
};
