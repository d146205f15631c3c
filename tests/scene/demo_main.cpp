// The demo program's own main, renamed so a test can call it like a function.
#define main demo_main
#include "../../demo/main.cpp"
