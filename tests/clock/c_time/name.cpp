/*
 * Returns the system time from std::time as a long.
 */
#include <ctime>
long stamp() { return static_cast<long>(std::time(nullptr)); }
