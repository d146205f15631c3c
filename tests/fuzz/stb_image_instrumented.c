/* Built only into the fuzz programs: the image decoder compiled from its
   header with the fuzzer's coverage and the sanitizers, so the fuzzer can
   steer through it and its faults are caught. The library's calls bind to
   these definitions ahead of the shared library's. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
