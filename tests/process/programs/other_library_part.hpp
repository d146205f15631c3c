// The part of the probe that uses another 2D library's names.
#pragma once

// Draws a white rectangle at the window's centre through vostrel under its
// own blend mode, and tells the values of the other library's records.
const char* draw_with_own_names();
