/*
 * Returns the current time point of the system clock.
 */
#include <chrono>
auto now() { return std::chrono::system_clock::now(); }
