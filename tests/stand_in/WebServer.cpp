/*
 * Answers a request by running the sketch's handler and collecting the bytes it sends. begin()
 * registers the server as the one that answers; answer() then sets the current request, picks the
 * first matching route and calls it without arguments. Handlers therefore read the request and
 * write the reply through members of the server: the send calls append head and body to one
 * buffer, which answer() returns. Headers and a content length must be set before the send they
 * are meant for, since the head is written at once.
 */
#include "WebServer.h"

namespace {

WebServer *begun = nullptr;

std::string answerOfBegun(const stand_in::Request &request)
{
    return begun->answer(request);
}

// An unlisted method becomes HTTP_ANY, so only routes registered for any method can take it.
HTTPMethod methodNamed(const std::string &name)
{
    static const std::pair<const char *, HTTPMethod> methods[] = {
        {"GET", HTTP_GET},       {"HEAD", HTTP_HEAD},       {"POST", HTTP_POST},  {"PUT", HTTP_PUT},
        {"DELETE", HTTP_DELETE}, {"OPTIONS", HTTP_OPTIONS}, {"PATCH", HTTP_PATCH}};
    for (const auto &method : methods) {
        if (name == method.first)
            return method.second;
    }
    return HTTP_ANY;
}

} // namespace

WebServer::WebServer(int) {}

WebServer::~WebServer()
{
    if (begun == this)
        begun = nullptr;
}

void WebServer::begin()
{
    begun = this;
    stand_in::setAnswerer(answerOfBegun);
}

// Does nothing, as requests arrive through answer(); a sketch's loop may still call it.
void WebServer::handleClient() {}

void WebServer::on(const Uri &uri, THandlerFunction fn)
{
    on(uri, HTTP_ANY, fn);
}

void WebServer::on(const Uri &uri, HTTPMethod method, THandlerFunction fn)
{
    routes_.push_back({uri, method, fn});
}

void WebServer::onNotFound(THandlerFunction fn)
{
    notFound_ = fn;
}

// As the library's: the keys replace those collected before, but for
// Authorization.
void WebServer::collectHeaders(const char *headerKeys[], const size_t headerKeysCount)
{
    collected_.assign(1, "Authorization");
    for (size_t i = 0; i < headerKeysCount; ++i)
        collected_.push_back(headerKeys[i]);
}

// A header not named to collectHeaders() reads as empty even if the request has it. The same holds
// outside answer(), when request_ is null.
String WebServer::header(String name)
{
    for (const std::string &key : collected_) {
        if (stand_in::sameText(key, name.c_str())) {
            const std::string *value = request_ ? request_->header(key) : nullptr;
            return value ? String(*value) : String();
        }
    }
    return String();
}

// A collected header with an empty value counts as absent.
bool WebServer::hasHeader(String name)
{
    return header(name).length() > 0;
}

void WebServer::write(const char *bytes, size_t length)
{
    wire_.append(bytes, length);
}

// The library's header: the type first, the length as setContentLength left
// it (it does not reset it), the headers sent, which it then forgets.
void WebServer::head(int code, const char *type, size_t length)
{
    std::string out = stand_in::statusLine(code);
    out += std::string("Content-Type: ") + (type ? type : "text/html") + "\r\n";
    // Three cases: not set, the length of this body is announced; unknown, no length line is
    // written; otherwise the number set is announced, and the body is not cut to it.
    if (contentLength_ == CONTENT_LENGTH_NOT_SET)
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    else if (contentLength_ != CONTENT_LENGTH_UNKNOWN)
        out += "Content-Length: " + std::to_string(contentLength_) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto &field : responseHeaders_)
        out += field.first + ": " + field.second + "\r\n";
    out += "\r\n";
    // Without this, the headers of one answer would appear again in the next.
    responseHeaders_.clear();
    write(out.data(), out.size());
}

void WebServer::send(int code, const char *content_type, const String &content)
{
    head(code, content_type, content.length());
    write(content.c_str(), content.length());
}

void WebServer::send(int code, char *content_type, const String &content)
{
    send(code, (const char *)content_type, content);
}

void WebServer::send(int code, const String &content_type, const String &content)
{
    send(code, content_type.c_str(), content);
}

void WebServer::send(int code, const char *content_type, const char *content)
{
    send(code, content_type, String(content));
}

// Measures the content up to its first zero byte; binary data needs the overload with a length.
void WebServer::send_P(int code, PGM_P content_type, PGM_P content)
{
    send_P(code, content_type, content, strlen(content));
}

void WebServer::send_P(int code, PGM_P content_type, PGM_P content, size_t contentLength)
{
    head(code, content_type, contentLength);
    write(content, contentLength);
}

void WebServer::setContentLength(const size_t contentLength)
{
    contentLength_ = contentLength;
}

void WebServer::sendHeader(const String &name, const String &value, bool first)
{
    const std::pair<std::string, std::string> field(name.c_str(), value.c_str());
    // Puts the header before those already waiting, so of several sent this way the last comes out
    // first.
    if (first)
        responseHeaders_.insert(responseHeaders_.begin(), field);
    else
        responseHeaders_.push_back(field);
}

void WebServer::sendContent(const String &content)
{
    write(content.c_str(), content.length());
}

void WebServer::sendContent_P(PGM_P content, size_t size)
{
    write(content, size);
}

std::string WebServer::answer(const stand_in::Request &request)
{
    request_ = &request;
    method_ = methodNamed(request.method);
    // The query is dropped but the path is not decoded: "/a%20b?v=2" is matched as "/a%20b".
    uri_ = String(request.target.substr(0, request.target.find('?')));
    wire_.clear();
    const Route *route = nullptr;
    for (const Route &r : routes_) {
        if (r.uri.canHandle(uri_) && (r.method == HTTP_ANY || r.method == method_)) {
            route = &r;
            break;
        }
    }
    if (route)
        route->fn();
    else if (notFound_)
        notFound_();
    else
        send(404, "text/html", String("Not found: ") + uri_);
    // The request belongs to the caller, so the pointer must not be kept past this call.
    request_ = nullptr;
    return wire_;
}
