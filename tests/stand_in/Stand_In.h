// The test's door into the stand-in Arduino libraries: a request as a test
// writes it, and the answer of the server the sketch set up, in the bytes
// the library would write to the client.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace stand_in {

struct Request
{
    std::string method; // "GET"
    std::string target; // "/css/app.css?v=2", as the request line has it
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of a header, its name in any case; null when absent.
    const std::string *header(const std::string &name) const;
};

using Answerer = std::string (*)(const Request &request);

// The server a sketch constructs or begins answers the requests.
void setAnswerer(Answerer answerer);

// Reads requests from standard input, one a line: METHOD TARGET, then
// TAB-separated "Name: value" headers. Writes each answer's byte count on a
// line, then its bytes.
int serveStandardInput();

// "/a%20b" -> "/a b", as a library that decodes paths has it.
std::string percentDecoded(const std::string &text);

bool sameText(const std::string &a, const std::string &b); // in any case

// "HTTP/1.1 200 OK\r\n"
std::string statusLine(int code);

} // namespace stand_in
