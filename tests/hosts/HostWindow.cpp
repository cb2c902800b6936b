/*
 * Gives a test a top-level window of its own on the X display, opened and mapped in the
 * constructor and destroyed with the connection in the destructor. Every method works through that
 * one connection. Focus, key, pointer and button methods act on the server's real state through
 * XTest. clickEmbedded instead sends synthetic button events straight to the first embedded child.
 * findPopupMenu scans the root's children for an open menu. Most calls end in XSync, so the server
 * has handled each request before the method returns.
 */
#include "HostWindow.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>

// A host's toolkit and window manager have these on the display; JUCE looks
// them up, and a bare X server has none.
static constexpr const char* windowManagerAtomNames[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                                        "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE",
                                                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };

HostWindow::HostWindow (int width, int height, bool windowManagerAtoms)
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // Interning with False creates each missing atom; the results are not kept, because the atoms
    // only need to exist on the display.
    if (windowManagerAtoms)
        for (const auto* name : windowManagerAtomNames)
            XInternAtom (display, name, False);

    // In the screen's bottom-right corner, away from where other programs'
    // windows open (the top-left corner, the centre), so that the real
    // pointer's clicks reach this window while other tests run beside it.
    const auto* screen = DefaultScreenOfDisplay (display);
    // For a 1920×1080 screen and a 561×354 window, the window goes to (1359, 726); std::max pins
    // it at 0 when the window is wider or taller than the screen.
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), std::max (0, WidthOfScreen (screen) - width),
                                  std::max (0, HeightOfScreen (screen) - height), (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
}

HostWindow::~HostWindow()
{
    // When the connection failed, no window was created either.
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

bool HostWindow::displayHasWindowManagerAtoms() const
{
    // Passing True only looks the atoms up and returns None for a missing one, so this check
    // creates none itself.
    return std::any_of (std::begin (windowManagerAtomNames), std::end (windowManagerAtomNames),
                        [this] (const char* name) { return XInternAtom (display, name, True) != None; });
}

void HostWindow::takeInputFocus()
{
    giveInputFocusTo (window);
}

void HostWindow::giveInputFocusTo (unsigned long otherWindow)
{
    // If the focused window becomes unviewable, RevertToParent passes the focus to its parent.
    XSetInputFocus (display, otherWindow, RevertToParent, CurrentTime);
    XSync (display, False);
}

unsigned long HostWindow::rootWindow() const
{
    return DefaultRootWindow (display);
}

void HostWindow::typeKey (Key key)
{
    // Every key other than down and enter maps to Escape.
    const KeySym symbol = key == Key::down ? XK_Down : key == Key::enter ? XK_Return : XK_Escape;
    const auto code = XKeysymToKeycode (display, symbol);
    for (const auto pressed : { True, False })
        XTestFakeKeyEvent (display, code, pressed, CurrentTime);
    XSync (display, False);
}

unsigned long HostWindow::inputFocus() const
{
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    return focus;
}

bool HostWindow::clickEmbedded (int x, int y)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned numChildren = 0;
    XQueryTree (display, window, &root, &parent, &children, &numChildren);
    // XQueryTree lists children from the bottom of the stack to the top, so children[0] is the
    // first one embedded.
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
        // X reports the button state from before the event, so only the release shows Button1 as
        // held.
        button.state = type == ButtonRelease ? Button1Mask : 0;
        button.same_screen = True;
        XSendEvent (display, embedded, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync (display, False);
    return true;
}

void HostWindow::movePointer (int x, int y)
{
    // Raising first means the real pointer lands on this window rather than on one that covers it.
    XRaiseWindow (display, window);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XSync (display, False);
}

void HostWindow::setPointerButton (bool pressed)
{
    XTestFakeButtonEvent (display, Button1, pressed ? True : False, CurrentTime);
    XSync (display, False);
}

unsigned long HostWindow::findPopupMenu (int& x, int& y, int& width, int& height) const
{
    // A menu is a top-level window that bypasses the window manager
    // (override-redirect); the topmost mapped one is the menu just opened.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned numChildren = 0;
    XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &numChildren);
    Window menu = 0;
    // The loop walks from the top of the stack downward and stops at the first match; `i-- > 0`
    // also covers an empty list.
    for (unsigned i = numChildren; i-- > 0 && menu == 0;)
    {
        XWindowAttributes attributes {};
        // XGetWindowAttributes returns 0 when the window has vanished since the query, and such a
        // window is skipped.
        if (children[i] != window && XGetWindowAttributes (display, children[i], &attributes) != 0
            && attributes.override_redirect && attributes.map_state == IsViewable)
        {
            menu = children[i];
            x = attributes.x;
            y = attributes.y;
            width = attributes.width;
            height = attributes.height;
        }
    }
    if (children != nullptr)
        XFree (children);
    return menu;
}

bool HostWindow::popupMenuIsOpen() const
{
    int x = 0, y = 0, width = 0, height = 0;
    return findPopupMenu (x, y, width, height) != 0;
}

bool HostWindow::movePointerToPopupMenuItem (int item, int numItems)
{
    int x = 0, y = 0, width = 0, height = 0;
    if (findPopupMenu (x, y, width, height) == 0)
        return false;

    // With height 300 and 10 items, rows are 30 pixels, so item 2 is aimed at y + 75, the centre
    // of its row.
    const auto rowHeight = height / numItems;
    XTestFakeMotionEvent (display, -1, x + width / 2, y + rowHeight * item + rowHeight / 2, CurrentTime);
    XSync (display, False);
    return true;
}
