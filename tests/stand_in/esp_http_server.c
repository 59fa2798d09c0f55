/* The stand-in esp_http_server on the host: handlers matched as the
   library matches them (the path without its query, exactly or by the
   configured match function, the first that matches answering, 405 where
   only the method differs), its limits on handlers and response headers,
   and its answers written out as it would write them to the socket. Valid
   C and C++, so that a C++ program can build it with its own compiler. */
#include "esp_http_server.h"

#include "Stand_In_Idf.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Plays a script of requests against the handlers a program registers, all in memory. httpd_start
   publishes its server in a static pointer and registration fills that server's table;
   serveStandardInput then turns each non-empty input line into a request, finds its handler and
   prints the collected answer. Each request has its own exchange, reached through aux, where the
   setters leave status, type and fields until httpd_resp_send writes them ahead of the body. So
   the server must be started before serving, and the setters called before sending. */
enum { Request_Header_Limit = 16, Response_Header_Limit = 32, Answer_Limit = 4 << 20 };

typedef struct
{
    httpd_config_t config;
    httpd_uri_t *handlers;
    size_t count;
} Stand_In_Server;

/* Both texts are stored with their terminator, so a name keeps at most 63 characters and a value
   1023; answer() cuts longer ones. */
typedef struct
{
    char name[64];
    char value[1024];
} Stand_In_Header;

typedef struct
{
    Stand_In_Header headers[Request_Header_Limit];
    size_t headerCount;
    /* Status, type, fields and values are borrowed pointers: the handler's strings must stay alive
       until httpd_resp_send has written them out. */
    const char *status;
    const char *type;
    const char *fields[Response_Header_Limit];
    const char *values[Response_Header_Limit];
    size_t fieldCount;
    char *answer;
    size_t answerLength;
} Stand_In_Exchange;

/* Set by the latest httpd_start and read by answer(), which has no handle passed to it. */
static Stand_In_Server *started;

static Stand_In_Exchange *exchangeOf(httpd_req_t *r)
{
    return (Stand_In_Exchange *)r->aux;
}

/* Every byte of an answer passes through here. The buffer is allocated once at Answer_Limit (4 <<
   20, or 4194304 bytes) and never grows, so one byte more ends the program with status 3 instead
   of writing past it. */
static void put(httpd_req_t *r, const char *bytes, size_t length)
{
    Stand_In_Exchange *x = exchangeOf(r);
    if (x->answerLength + length > Answer_Limit) {
        fprintf(stderr, "stand-in: answer too long\n");
        exit(3);
    }
    memcpy(x->answer + x->answerLength, bytes, length);
    x->answerLength += length;
}

static void putText(httpd_req_t *r, const char *text)
{
    put(r, text, strlen(text));
}

esp_err_t httpd_start(httpd_handle_t *handle, const httpd_config_t *config)
{
    Stand_In_Server *server = (Stand_In_Server *)calloc(1, sizeof *server);
    if (handle == NULL || config == NULL || server == NULL)
        return ESP_ERR_INVALID_ARG;
    /* The configuration is copied, so the caller's may be a local variable that goes away after
       the start. */
    server->config = *config;
    /* The extra element keeps the request above zero even when max_uri_handlers is 0; registration
       still stops at the configured limit. */
    server->handlers = (httpd_uri_t *)calloc(config->max_uri_handlers + 1u, sizeof(httpd_uri_t));
    started = server;
    *handle = server;
    return ESP_OK;
}

static bool uriMatches(const Stand_In_Server *server, const char *uriTemplate, const char *uri,
                       size_t length)
{
    if (server->config.uri_match_fn)
        return server->config.uri_match_fn(uriTemplate, uri, length);
    /* uri need not end at length, as a query may follow, so the lengths are compared first: "/a"
       against "/a?x=1" with length 2 matches, while "/ab" does not. */
    return strlen(uriTemplate) == length && strncmp(uriTemplate, uri, length) == 0;
}

/* The handler for a path and method; *error says 404 or 405 when none. */
static const httpd_uri_t *findHandler(const Stand_In_Server *server, const char *uri, size_t length,
                                      int method, httpd_err_code_t *error)
{
    size_t i;
    *error = HTTPD_404_NOT_FOUND;
    /* Registration order decides between overlapping templates. A path match with the wrong method
       only records 405 and the search goes on, so a later entry for the same path can still
       answer; the 405 stays if none does. */
    for (i = 0; i < server->count; ++i) {
        if (uriMatches(server, server->handlers[i].uri, uri, length)) {
            if ((int)server->handlers[i].method == method)
                return &server->handlers[i];
            *error = HTTPD_405_METHOD_NOT_ALLOWED;
        }
    }
    return NULL;
}

esp_err_t httpd_register_uri_handler(httpd_handle_t handle, const httpd_uri_t *uri_handler)
{
    Stand_In_Server *server = (Stand_In_Server *)handle;
    httpd_err_code_t error;
    char *uri;
    if (server == NULL || uri_handler == NULL || uri_handler->uri == NULL)
        return ESP_ERR_INVALID_ARG;
    /* As the library does: one that a registered template covers is refused. */
    if (findHandler(server, uri_handler->uri, strlen(uri_handler->uri), uri_handler->method,
                    &error))
        return ESP_ERR_HTTPD_HANDLER_EXISTS;
    /* Checked after the duplicate test, so a repeated handler is reported as existing even when
       the table is full. */
    if (server->count == server->config.max_uri_handlers)
        return ESP_ERR_HTTPD_HANDLERS_FULL;
    /* The table keeps its own copy of the template, so the caller may build it in a temporary
       buffer. user_ctx is copied only as a pointer and must outlive the serving. */
    uri = (char *)malloc(strlen(uri_handler->uri) + 1);
    strcpy(uri, uri_handler->uri);
    server->handlers[server->count] = *uri_handler;
    server->handlers[server->count].uri = uri;
    ++server->count;
    return ESP_OK;
}

/* A template's trailing '*' takes any rest; a '?' before it (or last) makes
   the character before it optional. */
bool httpd_uri_match_wildcard(const char *uri_template, const char *uri_to_match, size_t match_upto)
{
    size_t n = strlen(uri_template);
    bool star = false;
    bool quest = false;
    if (n >= 2 && uri_template[n - 1] == '*' && uri_template[n - 2] == '?') {
        star = quest = true;
        n -= 2;
    } else if (n >= 1 && uri_template[n - 1] == '*') {
        star = true;
        n -= 1;
    } else if (n >= 1 && uri_template[n - 1] == '?') {
        quest = true;
        n -= 1;
    }
    /* Here n counts the characters before the '?', the optional one included, and is lowered to
       the part that must be present. For "/api/?*" n goes from 5 to 4: "/api" and "/api/x" match,
       but "/apix" does not, since its fifth character is not '/'. Without the star, "/api/?" takes
       only "/api" and "/api/". */
    if (quest) {
        /* With nothing before the '?' there is no character to make optional, so such a template
           matches no path. */
        if (n == 0)
            return false;
        --n;
        if (match_upto < n || strncmp(uri_template, uri_to_match, n) != 0)
            return false;
        if (match_upto > n && uri_to_match[n] != uri_template[n])
            return false;
        return star || match_upto <= n + 1;
    }
    return match_upto >= n && strncmp(uri_template, uri_to_match, n) == 0
           && (star || match_upto == n);
}

/* Compares names without regard to case and returns the first that fits. Both strings must end
   together, so "Accept" does not find "Accept-Encoding". The result points into the exchange. */
static const Stand_In_Header *requestHeader(httpd_req_t *r, const char *field)
{
    Stand_In_Exchange *x = exchangeOf(r);
    size_t i;
    for (i = 0; i < x->headerCount; ++i) {
        const char *a = x->headers[i].name;
        const char *b = field;
        while (*a != '\0' && tolower((unsigned char)*a) == tolower((unsigned char)*b)) {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0')
            return &x->headers[i];
    }
    return NULL;
}

/* Gives 0 both for a missing header and for an empty one; httpd_req_get_hdr_value_str tells them
   apart. */
size_t httpd_req_get_hdr_value_len(httpd_req_t *r, const char *field)
{
    const Stand_In_Header *header = requestHeader(r, field);
    return header ? strlen(header->value) : 0;
}

esp_err_t httpd_req_get_hdr_value_str(httpd_req_t *r, const char *field, char *val, size_t val_size)
{
    const Stand_In_Header *header = requestHeader(r, field);
    size_t length;
    if (header == NULL)
        return ESP_ERR_NOT_FOUND;
    if (val == NULL || val_size == 0)
        return ESP_ERR_INVALID_ARG;
    length = strlen(header->value);
    /* The terminator needs room too: "gzip" fits in 5 bytes, while a size of 4 yields "gzi" and
       the truncation code. */
    if (length >= val_size) {
        memcpy(val, header->value, val_size - 1);
        val[val_size - 1] = '\0';
        return ESP_ERR_HTTPD_RESULT_TRUNC;
    }
    memcpy(val, header->value, length + 1);
    return ESP_OK;
}

esp_err_t httpd_resp_set_status(httpd_req_t *r, const char *status)
{
    exchangeOf(r)->status = status;
    return ESP_OK;
}

esp_err_t httpd_resp_set_type(httpd_req_t *r, const char *type)
{
    exchangeOf(r)->type = type;
    return ESP_OK;
}

esp_err_t httpd_resp_set_hdr(httpd_req_t *r, const char *field, const char *value)
{
    Stand_In_Exchange *x = exchangeOf(r);
    const Stand_In_Server *server = (const Stand_In_Server *)r->handle;
    if (field == NULL || value == NULL)
        return ESP_ERR_INVALID_ARG;
    /* Two limits apply: the configured one, 8 by default, and the size of the arrays, which holds
       even if the configuration asks for more. A repeated field is added as another line, not
       replaced. */
    if (x->fieldCount >= server->config.max_resp_headers || x->fieldCount >= Response_Header_Limit)
        return ESP_ERR_HTTPD_RESP_HDR;
    x->fields[x->fieldCount] = field;
    x->values[x->fieldCount] = value;
    ++x->fieldCount;
    return ESP_OK;
}

esp_err_t httpd_resp_send(httpd_req_t *r, const char *buf, ssize_t buf_len)
{
    Stand_In_Exchange *x = exchangeOf(r);
    char line[1024];
    size_t i;
    if (buf_len == HTTPD_RESP_USE_STRLEN)
        buf_len = buf ? (ssize_t)strlen(buf) : 0;
    /* The library forgets the request's headers from here on. */
    x->headerCount = 0;
    snprintf(line, sizeof line, "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n",
             x->status, x->type, (int)buf_len);
    putText(r, line);
    for (i = 0; i < x->fieldCount; ++i) {
        putText(r, x->fields[i]);
        putText(r, ": ");
        putText(r, x->values[i]);
        putText(r, "\r\n");
    }
    putText(r, "\r\n");
    /* A null buf with a positive length announces that length but adds no body. */
    if (buf && buf_len > 0)
        put(r, buf, (size_t)buf_len);
    return ESP_OK;
}

esp_err_t httpd_resp_send_err(httpd_req_t *req, httpd_err_code_t error, const char *msg)
{
    const char *status = "500 Internal Server Error";
    const char *text = "Server has encountered an unexpected error";
    if (error == HTTPD_404_NOT_FOUND) {
        status = "404 Not Found";
        text = "This URI does not exist";
    } else if (error == HTTPD_405_METHOD_NOT_ALLOWED) {
        status = "405 Method Not Allowed";
        text = "Request method for this URI is not handled by server";
    }
    /* Replaces the status and type a handler may have set, but fields it added with
       httpd_resp_set_hdr are still sent. */
    httpd_resp_set_status(req, status);
    httpd_resp_set_type(req, "text/plain");
    return httpd_resp_send(req, msg ? msg : text, HTTPD_RESP_USE_STRLEN);
}

/* A socket takes what it has room for: at most 64 bytes a call here. */
int httpd_send(httpd_req_t *r, const char *buf, size_t buf_len)
{
    /* Callers have to loop on the returned count: 150 bytes go out as 64, 64 and 22. The bytes are
       added raw, with no status line or headers. */
    const size_t taken = buf_len < 64 ? buf_len : 64;
    if (r == NULL || buf == NULL)
        return HTTPD_SOCK_ERR_INVALID;
    put(r, buf, taken);
    return (int)taken;
}

static int methodOf(const char *name)
{
    static const struct
    {
        const char *name;
        int method;
    } methods[] = {{"GET", HTTP_GET},    {"HEAD", HTTP_HEAD},     {"POST", HTTP_POST},
                   {"PUT", HTTP_PUT},    {"DELETE", HTTP_DELETE}, {"OPTIONS", HTTP_OPTIONS},
                   {"PATCH", HTTP_PATCH}};
    size_t i;
    for (i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
        if (strcmp(name, methods[i].name) == 0)
            return methods[i].method;
    }
    /* No method in the enum is negative, so an unknown name fits no handler and ends in 404, or
       405 where the path is known. */
    return -1;
}

/* One request line of the test: METHOD TARGET, then TAB-separated headers. */
static void answer(char *line)
{
    httpd_req_t *req = (httpd_req_t *)calloc(1, sizeof(httpd_req_t));
    Stand_In_Exchange *x = (Stand_In_Exchange *)calloc(1, sizeof(Stand_In_Exchange));
    char *field = strtok(line, "\t");
    char *target = strchr(field, ' ');
    const httpd_uri_t *handler;
    httpd_err_code_t error;
    if (target == NULL) {
        fprintf(stderr, "stand-in: no target in '%s'\n", line);
        exit(3);
    }
    *target++ = '\0';
    req->handle = started;
    req->method = methodOf(field);
    req->aux = x;
    /* Copies at most 512 characters into a zeroed array of 513, so a longer target is cut but
       still terminated. */
    strncpy((char *)req->uri, target, HTTPD_MAX_URI_LEN);
    /* What is sent when the handler sets neither status nor type. */
    x->status = "200 OK";
    x->type = "text/html";
    x->answer = (char *)malloc(Answer_Limit);
    /* Headers past the sixteenth are dropped. One without a colon is stored with an empty name and
       value. */
    while ((field = strtok(NULL, "\t")) != NULL && x->headerCount < Request_Header_Limit) {
        const char *colon = strchr(field, ':');
        const char *value = colon ? colon + 1 : "";
        Stand_In_Header *header = &x->headers[x->headerCount++];
        snprintf(header->name, sizeof header->name, "%.*s", (int)(colon ? colon - field : 0),
                 field);
        while (*value == ' ')
            ++value;
        snprintf(header->value, sizeof header->value, "%s", value);
    }
    /* Only the part before '?' or '#' is matched: "/a?x=1" is looked up with length 2, while
       req->uri keeps the query for the handler. */
    handler = findHandler(started, req->uri, strcspn(req->uri, "?#"), req->method, &error);
    if (handler == NULL) {
        httpd_resp_send_err(req, error, NULL);
    } else {
        req->user_ctx = handler->user_ctx;
        if (handler->handler(req) != ESP_OK)
            putText(req, "<the handler failed: the library closes the connection>");
    }
    /* The byte count on its own line tells the reader where the answer ends, as the body may hold
       newlines or zero bytes. */
    printf("%lu\n", (unsigned long)x->answerLength);
    fwrite(x->answer, 1, x->answerLength, stdout);
    free(x->answer);
    free(x);
    free(req);
}

int serveStandardInput(void)
{
    static char line[16384];
    if (started == NULL) {
        fprintf(stderr, "stand-in: app_main started no server\n");
        return 3;
    }
    while (fgets(line, sizeof line, stdin) != NULL) {
        /* Cuts the line ending, with or without a carriage return; a line left empty is skipped
           and gets no answer. */
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0')
            answer(line);
    }
    /* The only explicit flush comes after the input ends, so a driver should close its end of the
       input instead of waiting for each answer. */
    return fflush(stdout) == 0 ? 0 : 3;
}
