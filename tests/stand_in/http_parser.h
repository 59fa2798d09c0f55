/* Stand-in for http_parser.h as ESP-IDF and Arduino-ESP32 ship it: the
   request methods, numbered as there. Only what the stand-in servers use. */
#ifndef http_parser_h
#define http_parser_h

enum http_method {
    HTTP_DELETE = 0,
    HTTP_GET = 1,
    HTTP_HEAD = 2,
    HTTP_POST = 3,
    HTTP_PUT = 4,
    HTTP_CONNECT = 5,
    HTTP_OPTIONS = 6,
    HTTP_TRACE = 7,
    HTTP_PATCH = 28
};

#endif
