/*
 * Plays a network joined at once: begin() with a non-null name makes status() report a connection,
 * whatever the password, and the address is fixed.
 */
#include "WiFi.h"

WiFiClass WiFi;

String IPAddress::toString() const
{
    return String(std::to_string(bytes_[0]) + '.' + std::to_string(bytes_[1]) + '.'
                  + std::to_string(bytes_[2]) + '.' + std::to_string(bytes_[3]));
}

wl_status_t WiFiClass::begin(const char *ssid, const char *)
{
    begun_ = ssid != NULL;
    return status();
}

wl_status_t WiFiClass::status()
{
    return begun_ ? WL_CONNECTED : WL_DISCONNECTED;
}

IPAddress WiFiClass::localIP()
{
    return IPAddress(192, 168, 4, 1);
}
