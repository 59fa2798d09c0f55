// Stand-in for ESPAsyncWebServer: the documented calls the compared generated code
// makes, declared only, so that the bundle benchmark can compile it.
#pragma once
#include <Arduino.h>
#include <functional>
enum WebRequestMethod : uint32_t { HTTP_GET = 1u << 1, HTTP_HEAD = 1u << 2 };
class AsyncWebHeader
{
    String v_;

public:
    // The reference is to the header's own member and must not outlive the header object.
    const String &value() const { return v_; }
};
class AsyncWebServerResponse
{
public:
    bool addHeader(const char *name, const char *value, bool replaceExisting = true);
};
class AsyncWebServerRequest
{
public:
    bool hasHeader(const char *name) const;
    const AsyncWebHeader *getHeader(const char *name) const;
    const String &header(const char *name) const;
    const String &url() const;
    void send(int code, const char *contentType = "", const char *content = "");
    void send(AsyncWebServerResponse *response);
    // The length comes with the bytes, so the content may hold zero bytes, which the plain string
    // given to send cannot.
    AsyncWebServerResponse *beginResponse(int code, const char *contentType, const uint8_t *content,
                                          size_t len);
};
typedef std::function<void(AsyncWebServerRequest *request)> ArRequestHandlerFunction;
class AsyncCallbackWebHandler
{
};
class AsyncWebServer
{
public:
    explicit AsyncWebServer(uint16_t port);
    AsyncCallbackWebHandler &on(const char *uri, WebRequestMethod method,
                                ArRequestHandlerFunction onRequest);
    void onNotFound(ArRequestHandlerFunction fn);
    void begin();
};
