#include <stdio.h>

/* Prints a greeting, and the number of arguments
   it was given. */
int main(int argc, char **argv)
{
	const char *who = argc > 1 ? argv[1] : "world";
	printf("hello, %s! (\"%d\" args)\n", who, argc - 1);	// a tab before this comment
	return 0;
}
