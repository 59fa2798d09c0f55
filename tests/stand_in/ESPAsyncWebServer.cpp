// The stand-in ESPAsyncWebServer on the host, answering as the library
// does: the path decoded and without its query; handlers tried in the order
// they were registered, a URI matching itself and what lies below it
// ("/a" takes "/a/b"), "/x*" a prefix and "/*.ext" an extension; then the
// not-found handler, else 404. A response's head is assembled as the
// library assembles it: the ESP32Async library adds its own Content-Length
// and Content-Type only where none was added, and replaces a header added
// twice; the older one always adds its own and keeps both. Neither leaves
// out the body of an answer to HEAD.
#include "ESPAsyncWebServer.h"

namespace {

// Set by begin() and cleared by the destructor of the same server. With several servers, the last
// one begun answers.
AsyncWebServer *begun = nullptr;

// A stand_in::Answerer is a plain function pointer and cannot carry a server with it, so the
// server is reached through begun, which must not be null when this is called.
std::string answerOfBegun(const stand_in::Request &request)
{
    return begun->answer(request);
}

// Read in both directions: the request's constructor goes from name to value, methodToString()
// from value to name. Names are compared exactly, so "get" is not found.
const std::pair<const char *, WebRequestMethod> Methods[] = {
#ifndef STAND_IN_ASYNC_OLDER
    {"GET", AsyncWebRequestMethod::HTTP_GET},
    {"HEAD", AsyncWebRequestMethod::HTTP_HEAD},
    {"POST", AsyncWebRequestMethod::HTTP_POST},
    {"PUT", AsyncWebRequestMethod::HTTP_PUT},
    {"DELETE", AsyncWebRequestMethod::HTTP_DELETE},
    {"OPTIONS", AsyncWebRequestMethod::HTTP_OPTIONS},
    {"PATCH", AsyncWebRequestMethod::HTTP_PATCH},
#else
    {"GET", HTTP_GET},       {"HEAD", HTTP_HEAD},       {"POST", HTTP_POST},   {"PUT", HTTP_PUT},
    {"DELETE", HTTP_DELETE}, {"OPTIONS", HTTP_OPTIONS}, {"PATCH", HTTP_PATCH},
#endif
};

// The forms are tried from the most special to the plainest. "/a*" compares its first two
// characters, so it takes "/abc"; "/a" takes "/a" and "/a/b" but not "/ab", because a slash is
// added before the prefix test. By the same step "/" looks for "//" and so does not take "/a". A
// lone "*" compares nothing and takes every path.
bool uriMatches(const String &uri, const String &url)
{
    const std::string u = uri.c_str();
    const std::string path = url.c_str();
    if (u.compare(0, 3, "/*.") == 0)
        return url.endsWith(String(u.substr(u.rfind('.')).c_str()));
    if (!u.empty() && u.back() == '*')
        return path.compare(0, u.size() - 1, u, 0, u.size() - 1) == 0;
    return u == path || url.startsWith(String((u + "/").c_str()));
}

// header() returns a reference, so its answer for an absent header must be a String that outlives
// the call.
const String Empty;

} // namespace

// The length is taken from the member content_, not from the parameter, which has been moved from
// by then. This relies on content_ being declared before contentLength_.
AsyncWebServerResponse::AsyncWebServerResponse(int code, const String &contentType,
                                               std::string content)
    : code_(code), contentType_(contentType), content_(std::move(content)),
      contentLength_(content_.size())
{
}

void AsyncWebServerResponse::setCode(int code)
{
    code_ = code;
}

// Changes both the announced length and where wire() cuts the body. For "hello", a length of 3
// sends "hel"; a length of 10 announces 10 but still sends five bytes, as nothing is padded.
void AsyncWebServerResponse::setContentLength(size_t len)
{
    contentLength_ = len;
}

#ifndef STAND_IN_ASYNC_OLDER

// Gives way in wire() to a Content-Type set through addHeader().
void AsyncWebServerResponse::setContentType(const char *type)
{
    contentType_ = type;
}

// Keeps at most one header of a name, in any case of letters. A replaced header goes to the end of
// the list, so its place on the wire changes too. False means that the name was there and was left
// as it was.
bool AsyncWebServerResponse::addHeader(const char *name, const char *value, bool replaceExisting)
{
    for (auto i = headers_.begin(); i != headers_.end(); ++i) {
        if (i->name().equalsIgnoreCase(name)) {
            if (!replaceExisting)
                return false;
            // Erasing ends the life of the iterator, so the loop must be left before it is
            // advanced. One removal is enough, since no name is held twice.
            headers_.erase(i);
            break;
        }
    }
    headers_.emplace_back(name, value);
    return true;
}

// Works on a copy of the headers, so the defaults added here are not kept and a second call gives
// the same bytes.
std::string AsyncWebServerResponse::wire() const
{
    std::list<AsyncWebHeader> headers = headers_;
    const auto absent = [&](const char *name) {
        for (const AsyncWebHeader &h : headers) {
            if (h.name().equalsIgnoreCase(name))
                return false;
        }
        return true;
    };
    // An added Content-Length replaces this line only; the body below is still cut at
    // contentLength_.
    if (absent("Content-Length"))
        headers.emplace_back("Content-Length", String(std::to_string(contentLength_)));
    // With an empty type, as after send(404), no Content-Type line is written at all.
    if (contentType_.length() && absent("Content-Type"))
        headers.emplace_back("Content-Type", contentType_);
    headers.emplace_back("Connection", "close");
    std::string out = stand_in::statusLine(code_);
    for (const AsyncWebHeader &h : headers)
        out += std::string(h.name().c_str()) + ": " + h.value().c_str() + "\r\n";
    return out + "\r\n" + content_.substr(0, contentLength_);
}

#else

void AsyncWebServerResponse::setContentType(const String &type)
{
    contentType_ = type;
}

void AsyncWebServerResponse::addHeader(const String &name, const String &value)
{
    headers_.emplace_back(name, value);
}

// Here the length and type come before the added headers, while the newer library's defaults come
// after them.
std::string AsyncWebServerResponse::wire() const
{
    std::string out = stand_in::statusLine(code_);
    out += "Content-Length: " + std::to_string(contentLength_) + "\r\n";
    if (contentType_.length())
        out += std::string("Content-Type: ") + contentType_.c_str() + "\r\n";
    for (const AsyncWebHeader &h : headers_)
        out += std::string(h.name().c_str()) + ": " + h.value().c_str() + "\r\n";
    out += "Connection: close\r\n";
    return out + "\r\n" + content_.substr(0, contentLength_);
}

#endif

// The query is cut off before decoding, so an encoded question mark stays in the path:
// "/a%3Fb?v=2" gives "/a?b". Without a "?", find() returns npos and the whole target is taken. The
// method starts as 0, which has no bit set; a name missing from Methods leaves it so, and no
// handler then matches.
AsyncWebServerRequest::AsyncWebServerRequest(const stand_in::Request &request)
    : request_(request), method_(WebRequestMethod(0)),
      url_(stand_in::percentDecoded(request.target.substr(0, request.target.find('?'))).c_str())
{
    for (const auto &method : Methods) {
        if (request.method == method.first)
            method_ = method.second;
    }
    for (const auto &field : request.headers)
        headers_.emplace_back(field.first.c_str(), field.second.c_str());
}

// Frees what the beginResponse calls made, sent or not. A handler must neither delete such a
// response nor keep it beyond the request.
AsyncWebServerRequest::~AsyncWebServerRequest()
{
    for (AsyncWebServerResponse *response : responses_)
        delete response;
}

const char *AsyncWebServerRequest::methodToString() const
{
    for (const auto &method : Methods) {
        if (method_ == method.second)
            return method.first;
    }
    return "UNKNOWN";
}

// The first header of that name wins. An absent header and an empty one both give an empty String;
// hasHeader() tells them apart.
const String &AsyncWebServerRequest::header(const char *name) const
{
    for (const AsyncWebHeader &h : headers_) {
        if (h.name().equalsIgnoreCase(name))
            return h.value();
    }
    return Empty;
}

// The response is turned into bytes at once, so changing it after this call has no effect on the
// answer.
void AsyncWebServerRequest::send(AsyncWebServerResponse *response)
{
    // A written response is never empty, so text here means an earlier send. The marker makes a
    // double answer visible in the bytes.
    if (!wire_.empty())
        wire_ += "<a second response>";
    wire_ += response->wire();
}

#ifndef STAND_IN_ASYNC_OLDER

bool AsyncWebServerRequest::hasHeader(const char *name) const
{
    return getHeader(name) != nullptr;
}

// The pointer leads into headers_, which is filled only in the constructor, so it holds for as
// long as the request does.
const AsyncWebHeader *AsyncWebServerRequest::getHeader(const char *name) const
{
    for (const AsyncWebHeader &h : headers_) {
        if (h.name().equalsIgnoreCase(name))
            return &h;
    }
    return nullptr;
}

// The template processor is not called: placeholders in the content go out as written.
AsyncWebServerResponse *AsyncWebServerRequest::beginResponse(int code, const char *contentType,
                                                             const char *content,
                                                             AwsTemplateProcessor)
{
    responses_.push_back(new AsyncWebServerResponse(code, contentType, content));
    return responses_.back();
}

// Takes exactly len bytes, zero bytes included, and copies them, so the caller's buffer may go
// once this returns.
AsyncWebServerResponse *AsyncWebServerRequest::beginResponse(int code, const char *contentType,
                                                             const uint8_t *content, size_t len,
                                                             AwsTemplateProcessor)
{
    responses_.push_back(new AsyncWebServerResponse(
        code, contentType, std::string(reinterpret_cast<const char *>(content), len)));
    return responses_.back();
}

bool AsyncURIMatcher::matches(AsyncWebServerRequest *request) const
{
    return uriMatches(uri_, request->url());
}

bool AsyncCallbackWebHandler::canHandle(AsyncWebServerRequest *request) const
{
    return method_.matches(request->method()) && uri_.matches(request);
}

// Without a method the handler takes these five; OPTIONS and PATCH go on to later handlers or to
// the not-found answer.
AsyncCallbackWebHandler &AsyncWebServer::on(AsyncURIMatcher uri, ArRequestHandlerFunction onRequest)
{
    return on(uri,
              WebRequestMethodComposite(AsyncWebRequestMethod::HTTP_GET)
                  | AsyncWebRequestMethod::HTTP_HEAD | AsyncWebRequestMethod::HTTP_POST
                  | AsyncWebRequestMethod::HTTP_PUT | AsyncWebRequestMethod::HTTP_DELETE,
              onRequest);
}

// The upload and body handlers are dropped. The returned reference stays good when more handlers
// are registered, as a std::list does not move its elements.
AsyncCallbackWebHandler &AsyncWebServer::on(AsyncURIMatcher uri, WebRequestMethodComposite method,
                                            ArRequestHandlerFunction onRequest,
                                            ArUploadHandlerFunction, ArBodyHandlerFunction)
{
    handlers_.emplace_back(uri, method, onRequest);
    return handlers_.back();
}

#else

bool AsyncWebServerRequest::hasHeader(const String &name) const
{
    return getHeader(name) != nullptr;
}

AsyncWebHeader *AsyncWebServerRequest::getHeader(const String &name) const
{
    for (const AsyncWebHeader &h : headers_) {
        if (h.name().equalsIgnoreCase(name))
            return const_cast<AsyncWebHeader *>(&h);
    }
    return nullptr;
}

void AsyncWebServerRequest::send(int code, const String &contentType, const String &content)
{
    send(beginResponse(code, contentType, content));
}

// The content is copied up to its first zero byte; binary data goes through beginResponse_P, which
// takes a length.
AsyncWebServerResponse *AsyncWebServerRequest::beginResponse(int code, const String &contentType,
                                                             const String &content)
{
    responses_.push_back(new AsyncWebServerResponse(code, contentType, content.c_str()));
    return responses_.back();
}

AsyncWebServerResponse *AsyncWebServerRequest::beginResponse_P(int code, const String &contentType,
                                                               const uint8_t *content, size_t len)
{
    responses_.push_back(new AsyncWebServerResponse(
        code, contentType, std::string(reinterpret_cast<const char *>(content), len)));
    return responses_.back();
}

bool AsyncCallbackWebHandler::canHandle(AsyncWebServerRequest *request) const
{
    return (method_ & request->method()) && uriMatches(uri_, request->url());
}

// HTTP_ANY covers all seven methods here, OPTIONS and PATCH too, unlike the newer library's
// default.
AsyncCallbackWebHandler &AsyncWebServer::on(const char *uri, ArRequestHandlerFunction onRequest)
{
    return on(uri, HTTP_ANY, onRequest);
}

AsyncCallbackWebHandler &AsyncWebServer::on(const char *uri, WebRequestMethodComposite method,
                                            ArRequestHandlerFunction onRequest)
{
    handlers_.emplace_back(uri, method, onRequest);
    return handlers_.back();
}

AsyncCallbackWebHandler &AsyncWebServer::on(const char *uri, WebRequestMethodComposite method,
                                            ArRequestHandlerFunction onRequest,
                                            ArUploadHandlerFunction)
{
    return on(uri, method, onRequest);
}

#endif

AsyncWebServer::AsyncWebServer(uint16_t) {}

// Destroying a server that is not the one begun leaves the answering server in place.
AsyncWebServer::~AsyncWebServer()
{
    if (begun == this)
        begun = nullptr;
}

// Handlers may still be added afterwards, because answer() reads the list anew for each request.
void AsyncWebServer::begin()
{
    begun = this;
    stand_in::setAnswerer(answerOfBegun);
}

void AsyncWebServer::onNotFound(ArRequestHandlerFunction fn)
{
    notFound_ = fn;
}

// The request lives only for this call, and its bytes are copied out before its responses are
// freed. A handler for the right path but another method is passed over, so such a request ends in
// the not-found answer. A matching handler that sends nothing gives an empty string.
std::string AsyncWebServer::answer(const stand_in::Request &request)
{
    AsyncWebServerRequest r(request);
    const AsyncCallbackWebHandler *handler = nullptr;
    for (const AsyncCallbackWebHandler &h : handlers_) {
        if (h.canHandle(&r)) {
            handler = &h;
            break;
        }
    }
    if (handler)
        handler->handleRequest(&r);
    else if (notFound_)
        notFound_(&r);
    else
        r.send(404);
    return r.wire();
}
