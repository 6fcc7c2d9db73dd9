/*
 * Uses geometry.h's names beside a class and an overloaded function.
 */
#include "geometry.h"
class Circle { public: int r; };
int scale(int v) { return v * 2; }
double scale(double v) { return v * 2.0; }
int use_all() { Circle c; shapes_made++; return scale(3) + area(nullptr) + SHAPE_SQUARE; }
