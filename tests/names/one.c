/* Returns 1 from one() through a helper of internal linkage. */
static int helper(void) { return 1; }
int one(void) { return helper(); }
