#include "geometry.h"
int shapes_made;
/* area and max are named in this comment, "area" in this string */
int area(const point_t *p) { return max(p->x, p->y) * 2; }
