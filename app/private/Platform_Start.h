#pragma once

namespace app {

// The window's start on a system that may have no display: Qt ends a program
// whose platform plugin cannot start with a fatal message and an abort; we end
// it with one line that says why, and exit status 1.

class Platform_Start
{
public:
    // From here until end(), the platform plugin's messages are held back, and
    // Qt's fatal message ends the program with our line instead.
    Platform_Start();
    // The platform is up: held messages go to the previous handler, in order.
    void end();
    ~Platform_Start();
    Platform_Start(const Platform_Start &) = delete;
    Platform_Start &operator=(const Platform_Start &) = delete;

private:
    bool active_ = true;
};

} // namespace app
