#pragma once
#include <cmath>

namespace shapes {

// A shape knows its area; the rest is up to each kind.
class Shape {
public:
    virtual ~Shape() = default;
    virtual double area() const = 0;
};

class Circle final : public Shape {
public:
    explicit Circle(double r) : r_(r) {}
    double area() const override { return M_PI * r_ * r_; }  /* pi r squared */
private:
    double r_;
};

template <typename T>
constexpr T square(T x) noexcept { return x * x; }

// Both shapes by reference: &copy and &params stay as they are written.
inline bool same_area(const Shape& copy, const Shape& params) {
	return &copy == &params || (copy.area() == params.area() && true);
}

}  // namespace shapes
