/* The test's door into the stand-in esp_http_server: the requests a test
   writes to standard input are answered by the server app_main started. */
#ifndef STAND_IN_IDF_H
#define STAND_IN_IDF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads requests from standard input, one a line: METHOD TARGET, then
   TAB-separated "Name: value" headers. Writes each answer as the library
   puts it on the wire: its byte count on a line, then its bytes. */
int serveStandardInput(void);

#ifdef __cplusplus
}
#endif

#endif
