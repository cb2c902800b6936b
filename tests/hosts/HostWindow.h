#pragma once

// A host's plug-in window on the X display: a top-level window a plug-in UI
// embeds into, and clicks sent to what is embedded, as the X server delivers a
// user's clicks. Kept apart from JUCE and the plug-in SDKs, whose names X11's
// macros would clash with.
class HostWindow
{
public:
    // With `windowManagerAtoms` false, the host creates none of the atoms a
    // toolkit and window manager put on a display, as on an X server where
    // neither has run.
    HostWindow (int width, int height, bool windowManagerAtoms = true);
    ~HostWindow();

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // False when the X display could not be opened.
    bool isOpen() const noexcept { return display != nullptr; }

    // The X window ID, as LV2's ui:parent and VST3's X11EmbedWindowID carry it.
    unsigned long id() const noexcept { return window; }

    // True when any of those atoms exists on the display, whoever created it.
    bool displayHasWindowManagerAtoms() const;

    // The X input focus given to this window, as a window manager gives it to
    // the window a user works in; given to any window (the root window, None);
    // and the window that has it now (PointerRoot or None when no window has it).
    void takeInputFocus();
    void giveInputFocusTo (unsigned long otherWindow);
    unsigned long inputFocus() const;
    unsigned long rootWindow() const;

    // A key pressed and released on the keyboard (through the XTest extension):
    // the X server delivers it to the window that has the input focus.
    enum class Key { down, enter, escape };
    void typeKey (Key key);

    // A left button press and release at (x, y) of the first window embedded
    // in this one. False when nothing is embedded.
    bool clickEmbedded (int x, int y);

    // The real pointer (moved through the XTest extension, as a user moves it)
    // to (x, y) of this window, and its button pressed or released there:
    // pop-up menus follow the real pointer, not events sent to a window.
    void movePointer (int x, int y);
    void setPointerButton (bool pressed);

    // The real pointer over entry `item` of the pop-up menu open on the
    // display, its `numItems` entries in equal rows. False while none is open.
    bool movePointerToPopupMenuItem (int item, int numItems);
    bool popupMenuIsOpen() const;

private:
    // The pop-up menu open on the display (0 while none is) and where it is.
    unsigned long findPopupMenu (int& x, int& y, int& width, int& height) const;

    struct _XDisplay* display = nullptr;
    unsigned long window = 0;
};
