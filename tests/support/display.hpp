// A private X server for the tests and the X tools that look at a window:
// find it by title, take its picture, press Escape in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child.hpp"

struct Xvfb {
    pid_t pid;
    std::string display;  // ":N", chosen by the server itself
    std::string log_dir;  // holds the server's stderr
};

// Starts Xvfb on a free display with one screen of the given size and
// depth, and waits until it accepts clients. Returns pid 0 and fills error
// (with the server's own log) when it does not start.
Xvfb start_xvfb(std::string* error, const std::string& screen = "1280x1024x24");

// Terminates the server and reaps it.
void stop_xvfb(Xvfb* xvfb);

// The id of the window whose title is exactly title, or "" once
// timeout_seconds have passed or the owner (when given) has ended.
std::string find_window(const std::string& display, const std::string& title, const Child* owner,
                        double timeout_seconds);

// The id of the first visible window the owner made (by the process id the
// windowing library records on it), or "" once timeout_seconds have passed
// or the owner has ended.
std::string find_window_of(const std::string& display, const Child& owner, double timeout_seconds);

struct Image {
    int width;
    int height;
    std::vector<uint8_t> rgb;  // top row first, 3 bytes per pixel
};

// A picture of the window as the X server holds it; width 0 on failure.
Image take_screenshot(const std::string& display, const std::string& window);
Image decode_png(const std::string& bytes);

// Holds Escape long enough for a program that polls the key state to see it.
bool press_escape(const std::string& display, const std::string& window);

// Puts the key (an xdotool key name) down in the window, and lets it go:
// a test that holds a key until it sees its effect is right however slow
// the program's frames are.
bool key_down(const std::string& display, const std::string& window, const std::string& key);
bool key_up(const std::string& display, const std::string& key);

struct PixelCounts {
    int total;
    int black;
    int cat;  // the cat's fur and outline: orange to brown
};

PixelCounts count_pixels(const Image& image);
int count_differing_pixels(const Image& a, const Image& b);

// The demo draws 32 cats of 500 x 500 a frame, each centred at the next two
// values of the C library's rand() (never seeded), x then y, modulo 600.
// Returns the first frame (from 0) whose upright cats cover exactly where
// the picture is not black, within a few pixels in a thousand, or -1 when
// none of the first max_frames does.
long find_demo_frame(const Image& shot, const std::string& cat_path, long max_frames);
