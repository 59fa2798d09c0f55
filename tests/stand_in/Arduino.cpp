// The stand-in Arduino core on the host: its main runs setup() and loop()
// once, then answers the test's requests through the server the sketch set
// up; Serial writes to standard error, so that answers own standard output.
#include "Arduino.h"
#include "Stand_In.h"

#include <cctype>
#include <iostream>

// Requests come in on standard input, one per line, and each non-empty one gets an answer on
// standard output. The parsed request goes to the one callback held in `current`, which must be
// set through setAnswerer before the reading starts, or the program ends with code 3. Time does
// not really pass here: delay returns at once and millis only counts its own calls.
HardwareSerial Serial;

void HardwareSerial::begin(unsigned long) {}

size_t HardwareSerial::print(const char *text)
{
    return fputs(text, stderr) < 0 ? 0 : strlen(text);
}

size_t HardwareSerial::println(const char *text)
{
    return print(text) + print("\n");
}

void delay(unsigned long) {}

unsigned long millis()
{
    static unsigned long now = 0;
    return now += 1;
}

bool String::equalsIgnoreCase(const String &other) const
{
    return stand_in::sameText(text_, other.text_);
}

namespace stand_in {

namespace {

Answerer current = nullptr;

} // namespace

// The first of several fields with the same name wins; the pointer is into `headers`, so it holds
// only while they stay unchanged.
const std::string *Request::header(const std::string &name) const
{
    for (const auto &field : headers) {
        if (sameText(field.first, name))
            return &field.second;
    }
    return nullptr;
}

void setAnswerer(Answerer answerer)
{
    current = answerer;
}

bool sameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, hence the casts for bytes above 127.
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

std::string percentDecoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hex escape stays as it is: "a%20b" becomes "a b", but "a%2" is
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1])
            && std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string statusLine(int code)
{
    // Other codes get an empty reason but keep the space before it, as in "HTTP/1.1 500 ".
    const char *reason = code == 200   ? "OK"
                         : code == 304 ? "Not Modified"
                         : code == 404 ? "Not Found"
                         : code == 405 ? "Method Not Allowed"
                                       : "";
    return "HTTP/1.1 " + std::to_string(code) + ' ' + reason + "\r\n";
}

int serveStandardInput()
{
    if (!current) {
        std::cerr << "stand-in: the sketch set up no server\n";
        return 3;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        Request request;
        size_t tab = line.find('\t');
        const std::string first = line.substr(0, tab);
        const size_t space = first.find(' ');
        request.method = first.substr(0, space);
        request.target = space == std::string::npos ? "" : first.substr(space + 1);
        while (tab != std::string::npos) {
            const size_t next = line.find('\t', tab + 1);
            // After the last tab `next` is npos, and substr cuts the huge length to the rest of
            // the line.
            const std::string field = line.substr(tab + 1, next - tab - 1);
            const size_t colon = field.find(':');
            size_t value = colon + 1;
            while (value < field.size() && field[value] == ' ')
                ++value;
            request.headers.emplace_back(field.substr(0, colon), field.substr(value));
            tab = next;
        }
        const std::string answer = current(request);
        // The byte count goes first because an answer may itself hold line breaks.
        std::cout << answer.size() << '\n' << answer;
    }
    // Flushed before the state is tested, so that a write failing only now still gives 3.
    std::cout.flush();
    return std::cout ? 0 : 3;
}

} // namespace stand_in

int main()
{
    setup();
    loop();
    return stand_in::serveStandardInput();
}
