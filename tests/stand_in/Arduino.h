// Stand-in for the Arduino core's Arduino.h on an ESP32, for building
// generated server code and sketches on the host: String, flash data as
// ESP32 keeps it (PROGMEM is plain flash there, read as memory), Serial,
// delay, and setup/loop, which the core's main calls (Arduino.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#define PROGMEM
#define PGM_P const char *
#define pgm_read_byte(address) (*(const unsigned char *)(address))

class String
{
public:
    String(const char *text = "") : text_(text ? text : "") {}
    explicit String(const std::string &text) : text_(text) {}
    explicit String(unsigned long number) : text_(std::to_string(number)) {}

    const char *c_str() const { return text_.c_str(); }
    unsigned int length() const { return (unsigned int)text_.size(); }
    bool isEmpty() const { return text_.empty(); }

    bool operator==(const String &other) const { return text_ == other.text_; }
    bool operator==(const char *other) const { return other && text_ == other; }
    bool operator!=(const String &other) const { return text_ != other.text_; }
    bool operator!=(const char *other) const { return !(*this == other); }
    bool equalsIgnoreCase(const String &other) const;
    bool startsWith(const String &prefix) const
    {
        return text_.compare(0, prefix.text_.size(), prefix.text_) == 0;
    }
    bool endsWith(const String &suffix) const
    {
        return text_.size() >= suffix.text_.size()
               && text_.compare(text_.size() - suffix.text_.size(), suffix.text_.size(),
                                suffix.text_)
                      == 0;
    }
    String &operator+=(const String &other)
    {
        text_ += other.text_;
        return *this;
    }
    friend String operator+(String a, const String &b) { return a += b; }

private:
    std::string text_;
};

class HardwareSerial
{
public:
    void begin(unsigned long baud);
    size_t print(const char *text);
    size_t print(const String &text) { return print(text.c_str()); }
    size_t println(const char *text = "");
    size_t println(const String &text) { return println(text.c_str()); }
};

extern HardwareSerial Serial;

void delay(unsigned long ms);
unsigned long millis();

void setup();
void loop();
