// Asks an X11 window to close the way a window manager does, with a
// WM_DELETE_WINDOW message, so the program runs its own close handler (and
// writes its settings). The install tests need it because their X server runs
// no window manager, and xdotool's windowclose destroys the window instead.
// Usage: x11_close WINDOW-ID (decimal or 0x hex, as xdotool prints it).
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11_close WINDOW-ID\n");
        return 2;
    }
    char *end = nullptr;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || id == 0 || id > 0xffffffffUL) {
        std::fprintf(stderr, "x11_close: not a window id: %s\n", argv[1]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(id);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x11_close: cannot connect to the X server\n");
        xcb_disconnect(c);
        return 1;
    }
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char *>(&event)));
    const bool sent = protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE && !error;
    if (!sent)
        std::fprintf(stderr, "x11_close: cannot send the close request to window %s\n", argv[1]);
    std::free(error);
    xcb_disconnect(c);
    return sent ? 0 : 1;
}
