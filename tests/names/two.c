/*
 * Adds its own helper's 2 to one(), so two() returns 3.
 */
#include <one.h>
static int helper(void) { return 2; }
int two(void) { return helper() + one(); }
