/*
 * Declares the macro, types, function and variable that other fixtures use.
 */
#ifndef GEOMETRY_H
#define GEOMETRY_H
#define max(a, b) ((a) > (b) ? (a) : (b))
struct point { int x, y; };
typedef struct point point_t;
enum shape_kind { SHAPE_CIRCLE, SHAPE_SQUARE };
int area(const point_t *p);
extern int shapes_made;
#endif
