#include "HostWindow.h"

#include <X11/Xlib.h>

#include <initializer_list>

HostWindow::HostWindow (int width, int height)
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // A host's toolkit and window manager have these on the display; JUCE
    // looks them up without creating them, and a bare X server has none.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

bool HostWindow::clickEmbedded (int x, int y)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned numChildren = 0;
    XQueryTree (display, window, &root, &parent, &children, &numChildren);
    const auto embedded = numChildren > 0 ? children[0] : 0;
    if (children != nullptr)
        XFree (children);
    if (embedded == 0)
        return false;

    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        auto& button = event.xbutton;
        button.type = type;
        button.display = display;
        button.window = embedded;
        button.root = root;
        button.x = button.x_root = x;
        button.y = button.y_root = y;
        button.button = Button1;
        button.state = type == ButtonRelease ? Button1Mask : 0;
        button.same_screen = True;
        XSendEvent (display, embedded, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync (display, False);
    return true;
}
