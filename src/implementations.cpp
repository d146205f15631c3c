// Compiles the implementations of the header-only pieces once.
#define TALLOW_IMPLEMENTATION
#include "tallow.hpp"
