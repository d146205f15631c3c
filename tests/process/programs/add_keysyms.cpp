// Puts the keysyms given in hex (0xe9 for é, 0x20ac for €) on keycodes
// that have none, so that a program that starts afterwards finds them in
// its keyboard map, as on a keyboard that has those keys. An X tool that
// types a character missing from the map maps it only while it types, and
// a program that does not read the map again sees no character then.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <keysym in hex>...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    int next = 1;
    for (int code = max_code; code >= min_code && next < argc; code--) {
        KeySym* syms = &map[(code - min_code) * per_code];
        bool empty = true;
        for (int i = 0; i < per_code; i++) empty = empty && syms[i] == NoSymbol;
        if (!empty) continue;
        KeySym sym = static_cast<KeySym>(strtoul(argv[next++], nullptr, 16));
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(display, code, 2, both, 1);
    }
    XFree(map);
    XSync(display, False);
    XCloseDisplay(display);
    return next == argc ? 0 : 1;
}
