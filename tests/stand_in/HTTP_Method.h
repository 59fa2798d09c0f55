// Stand-in for Arduino-ESP32's HTTP_Method.h: WebServer's methods are
// http_parser's.
#pragma once

#include "http_parser.h"

typedef enum http_method HTTPMethod;
#define HTTP_ANY (HTTPMethod)(255)
