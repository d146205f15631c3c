// Standard output captured for a while: StdoutCapture, begin_capture and
// end_capture live in the test-support library.
#pragma once

#include "test_support.hpp"
