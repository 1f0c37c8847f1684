// A desktop session of the benchmark's own, for the programs it starts: an X
// server (Xvfb on a display it picks itself, so parallel runs on the machine
// do not meet) and a session bus (dbus-daemon --session, as dbus-run-session
// starts it). Their output, and that of the services the bus starts, goes
// nowhere, so the benchmark's own stays readable.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class DesktopSession {
public:
    DesktopSession() = default;
    // Ends the bus, then the X server.
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty on success, else why not. Sets DISPLAY and
    // DBUS_SESSION_BUS_ADDRESS for this process and those it starts.
    std::string start();

private:
    pid_t x_server_ = -1;
    pid_t bus_ = -1;
};

}  // namespace bench
