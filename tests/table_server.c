/* A tiny HTTP server for the tests, written from a bundle's table alone
   (site_files, site_count of site.h): it looks the request's path up (a
   path ending in '/' as its index.html), sends the stored bytes with the
   file's Content-Type, Content-Encoding: gzip where they are gzip, and its
   ETag, and 304 to an If-None-Match that holds the tag. One connection at a
   time on 127.0.0.1; the port it took is its first line of output. */
#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#define PROGMEM /* the header is the one an AVR build takes */
#include "site.h"

static int hex(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

static const struct site_file *find(const char *target, size_t length)
{
    char path[1024];
    size_t n = 0;
    size_t i;
    unsigned k;
    for (i = 0; i < length && target[i] != '?' && n + 11 < sizeof path; ++i) {
        if (target[i] == '%' && i + 2 < length && hex(target[i + 1]) >= 0
            && hex(target[i + 2]) >= 0) {
            path[n++] = (char)(hex(target[i + 1]) * 16 + hex(target[i + 2]));
            i += 2;
        } else {
            path[n++] = target[i];
        }
    }
    path[n] = '\0';
    if (n > 0 && path[n - 1] == '/')
        strcat(path, "index.html");
    for (k = 0; k < site_count; ++k) {
        if (strcmp(site_files[k].path, path) == 0)
            return &site_files[k];
    }
    return NULL;
}

static int sendAll(int fd, const void *bytes, size_t length)
{
    const char *p = bytes;
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n <= 0)
            return -1;
        p += n;
        length -= (size_t)n;
    }
    return 0;
}

/* The request's If-None-Match value holds the tag. */
static int holdsTag(const char *request, const char *etag)
{
    const char *line = request;
    while ((line = strstr(line, "\r\n")) != NULL) {
        line += 2;
        if (strncasecmp(line, "If-None-Match:", 14) == 0) {
            const char *end = strstr(line, "\r\n");
            const char *found = strstr(line, etag);
            return found != NULL && (end == NULL || found < end);
        }
    }
    return 0;
}

static void answer(int fd)
{
    char request[16384];
    size_t got = 0;
    char head[1024];
    const char *target;
    const struct site_file *file;
    int is_head;
    request[0] = '\0';
    while (got + 1 < sizeof request && strstr(request, "\r\n\r\n") == NULL) {
        const ssize_t n = read(fd, request + got, sizeof request - 1 - got);
        if (n <= 0)
            return;
        got += (size_t)n;
        request[got] = '\0';
    }
    is_head = strncmp(request, "HEAD ", 5) == 0;
    target = strchr(request, ' ');
    if (target == NULL)
        return;
    ++target;
    file = find(target, strcspn(target, " \r\n"));
    if (file == NULL) {
        snprintf(head, sizeof head,
                 "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        sendAll(fd, head, strlen(head));
        return;
    }
    if (holdsTag(request, file->etag)) {
        snprintf(head, sizeof head,
                 "HTTP/1.1 304 Not Modified\r\nETag: %s\r\nConnection: close\r\n\r\n", file->etag);
        sendAll(fd, head, strlen(head));
        return;
    }
    snprintf(head, sizeof head,
             "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lu\r\n%sETag: %s\r\n"
             "Cache-Control: no-cache\r\nConnection: close\r\n\r\n",
             file->type, file->size, file->gzip ? "Content-Encoding: gzip\r\n" : "", file->etag);
    if (sendAll(fd, head, strlen(head)) == 0 && !is_head)
        sendAll(fd, file->data, file->size);
}

int main(void)
{
    struct sockaddr_in address;
    socklen_t size = sizeof address;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    signal(SIGPIPE, SIG_IGN);
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; /* any free port */
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0
        || listen(listener, 64) != 0
        || getsockname(listener, (struct sockaddr *)&address, &size) != 0) {
        perror("table_server");
        return 1;
    }
    printf("%u\n", (unsigned)ntohs(address.sin_port));
    fflush(stdout);
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        answer(fd);
        shutdown(fd, SHUT_WR);
        close(fd);
    }
}
