// Stand-in for the WebServer library of Arduino-ESP32 (core 2.x and 3.x),
// for building generated server code and sketches on the host: the
// documented calls they use, with the library's signatures, answering as
// the library does (WebServer.cpp): handlers matched by exact path and
// method, the first registered winning; only collected request headers
// seen; the response's length as setContentLength left it; a body sent
// whatever the method.
#pragma once

#include <Arduino.h>
#include <WiFi.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "HTTP_Method.h"
#include "Stand_In.h"

#define CONTENT_LENGTH_UNKNOWN ((size_t)-1)
#define CONTENT_LENGTH_NOT_SET ((size_t)-2)

class Uri
{
public:
    Uri(const char *uri) : uri_(uri) {}
    Uri(const String &uri) : uri_(uri) {}
    virtual ~Uri() {}
    virtual bool canHandle(const String &requestUri) const { return uri_ == requestUri; }

private:
    String uri_;
};

class WebServer
{
public:
    WebServer(int port = 80);
    virtual ~WebServer();

    virtual void begin();
    virtual void handleClient();

    typedef std::function<void(void)> THandlerFunction;
    void on(const Uri &uri, THandlerFunction fn);
    void on(const Uri &uri, HTTPMethod method, THandlerFunction fn);
    void onNotFound(THandlerFunction fn);

    String uri() { return uri_; }
    HTTPMethod method() { return method_; }

    void collectHeaders(const char *headerKeys[], const size_t headerKeysCount);
    String header(String name);
    bool hasHeader(String name);

    void send(int code, const char *content_type = NULL, const String &content = String(""));
    void send(int code, char *content_type, const String &content);
    void send(int code, const String &content_type, const String &content);
    void send(int code, const char *content_type, const char *content);
    void send_P(int code, PGM_P content_type, PGM_P content);
    void send_P(int code, PGM_P content_type, PGM_P content, size_t contentLength);

    void setContentLength(const size_t contentLength);
    void sendHeader(const String &name, const String &value, bool first = false);
    void sendContent(const String &content);
    void sendContent_P(PGM_P content, size_t size);

    // The stand-in's own: the answer to one request.
    std::string answer(const stand_in::Request &request);

private:
    struct Route
    {
        Uri uri;
        HTTPMethod method;
        THandlerFunction fn;
    };
    void write(const char *bytes, size_t length);
    void head(int code, const char *type, size_t length);

    std::vector<Route> routes_;
    THandlerFunction notFound_;
    std::vector<std::string> collected_{"Authorization"};
    const stand_in::Request *request_ = nullptr;
    String uri_;
    HTTPMethod method_ = HTTP_GET;
    size_t contentLength_ = CONTENT_LENGTH_NOT_SET;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
    std::string wire_;
};
