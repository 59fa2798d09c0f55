// Stand-in for ESP-IDF's esp_http_server: the documented calls the compared
// generated code makes, declared only, so that the bundle benchmark can compile it.
#pragma once
#include <esp_err.h>
#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *httpd_handle_t;
// These count up from 0 and are not bits: HTTP_GET | HTTP_HEAD would be 3, which is HTTP_POST.
typedef enum { HTTP_DELETE = 0, HTTP_GET = 1, HTTP_HEAD = 2, HTTP_POST = 3 } httpd_method_t;
typedef struct httpd_req
{
    httpd_handle_t handle;
    int method;
    // The const array makes the struct impossible to assign, so handlers work on it through the
    // pointer they get.
    const char uri[513];
    size_t content_len;
    void *aux;
    void *user_ctx;
} httpd_req_t;
typedef struct httpd_uri
{
    const char *uri;
    httpd_method_t method;
    // A plain function pointer: a lambda fits only if it captures nothing, and state goes through
    // user_ctx instead.
    esp_err_t (*handler)(httpd_req_t *r);
    void *user_ctx;
} httpd_uri_t;
esp_err_t httpd_register_uri_handler(httpd_handle_t handle, const httpd_uri_t *uri_handler);
esp_err_t httpd_resp_set_type(httpd_req_t *r, const char *type);
esp_err_t httpd_resp_set_hdr(httpd_req_t *r, const char *field, const char *value);
esp_err_t httpd_resp_set_status(httpd_req_t *r, const char *status);
esp_err_t httpd_resp_send(httpd_req_t *r, const char *buf, ssize_t buf_len);
// The length leaves out the closing zero, so the buffer for httpd_req_get_hdr_value_str needs one
// byte more: 5 for "gzip".
size_t httpd_req_get_hdr_value_len(httpd_req_t *r, const char *field);
esp_err_t httpd_req_get_hdr_value_str(httpd_req_t *r, const char *field, char *val,
                                      size_t val_size);
#ifdef __cplusplus
}
#endif
