// Stand-in for Arduino-ESP32's WiFi.h: joining a network, as a sketch
// does before it starts its server. On the host it is joined at once.
#pragma once

#include <Arduino.h>

typedef enum {
    WL_IDLE_STATUS = 0,
    WL_NO_SSID_AVAIL = 1,
    WL_CONNECTED = 3,
    WL_CONNECT_FAILED = 4,
    WL_DISCONNECTED = 6
} wl_status_t;

class IPAddress
{
public:
    IPAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : bytes_{a, b, c, d} {}
    String toString() const;

private:
    uint8_t bytes_[4];
};

class WiFiClass
{
public:
    wl_status_t begin(const char *ssid, const char *passphrase = NULL);
    wl_status_t status();
    IPAddress localIP();

private:
    bool begun_ = false;
};

extern WiFiClass WiFi;
