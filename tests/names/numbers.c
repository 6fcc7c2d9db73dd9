/* Defines max as a function, where geometry.h has a macro. */
int max(int a, int b) { return a > b ? a : b; }
