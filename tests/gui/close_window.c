/* close-window WINDOW_ID: asks an X11 window to close the way a window
   manager's close button does, with a WM_DELETE_WINDOW message, so that the
   program can shut down cleanly.

   close-window --hold: creates the two atoms that message uses and keeps them
   alive until killed. Without a window manager nobody creates them, JUCE
   only looks up atoms that already exist, and a bare X server forgets its
   atoms whenever its last client disconnects; start this in the background
   before the program. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fputs ("usage: close-window WINDOW_ID | --hold\n", stderr);
        return 2;
    }

    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fputs ("close-window: no X display\n", stderr);
        return 1;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (strcmp (argv[1], "--hold") == 0)
    {
        XSync (display, False);
        puts ("ready");
        fflush (stdout);
        pause();
        return 0;
    }

    XEvent event = { 0 };
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) strtoul (argv[1], NULL, 0);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay (display);
    return sent ? 0 : 1;
}
