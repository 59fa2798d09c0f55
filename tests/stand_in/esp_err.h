/* Stand-in for ESP-IDF's esp_err.h: the error type and the codes the
   stand-in esp_http_server returns. */
#ifndef ESP_ERR_H
#define ESP_ERR_H

#include <stdlib.h>

/* Lets server code built on the host report failures as plain integers, where zero is success and
   anything else makes the checking macro abort. */
typedef int esp_err_t;

#define ESP_OK 0
#define ESP_FAIL -1
#define ESP_ERR_NO_MEM 0x101
#define ESP_ERR_INVALID_ARG 0x102
#define ESP_ERR_NOT_FOUND 0x105

/* Evaluates x once, and the do-while makes it one statement, so it fits an unbraced if with an
   else. */
#define ESP_ERROR_CHECK(x)                                                                         \
    do {                                                                                           \
        esp_err_t err_rc_ = (x);                                                                   \
        if (err_rc_ != ESP_OK)                                                                     \
            abort();                                                                               \
    } while (0)

#endif
