// The value types every subsystem passes around: numeric arrays of rank 0 to 3
// with an element type, and character matrices of blank-padded rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kx {

// Text is a character vector: bytes, no encoding.
using Text = std::string;

enum class Elt { Bool, Int, Real };

// A numeric array. Elements are held as doubles in row-major (ravel) order; the
// element type decides how they are written (7-wide integers, 15-wide reals).
// shape: {} a scalar, {n} a vector, {r, c} a matrix, {r, c, 3} the colour array.
struct Num {
    Elt type = Elt::Int;
    std::vector<std::size_t> shape{0};
    std::vector<double> v;

    int rank() const { return static_cast<int>(shape.size()); }
    std::size_t size() const { return v.size(); }
    bool empty() const { return v.empty(); }
    bool isMatrix() const { return shape.size() == 2; }
    std::size_t rows() const { return shape.size() >= 2 ? shape[0] : 1; }
    std::size_t cols() const { return shape.empty() ? 1 : shape.back(); }
    double& at(std::size_t i, std::size_t j) { return v[i * shape[1] + j]; }
    double at(std::size_t i, std::size_t j) const { return v[i * shape[1] + j]; }

    static Num scalar(double x, Elt t = Elt::Real) { Num n; n.type = t; n.shape = {}; n.v = {x}; return n; }
    static Num vector(std::vector<double> xs, Elt t = Elt::Real) {
        Num n; n.type = t; n.shape = {xs.size()}; n.v = std::move(xs); return n;
    }
    static Num matrix(std::size_t r, std::size_t c, std::vector<double> xs, Elt t = Elt::Real) {
        Num n; n.type = t; n.shape = {r, c}; n.v = std::move(xs); n.v.resize(r * c, 0.0); return n;
    }
    static Num emptyvec(Elt t = Elt::Int) { Num n; n.type = t; n.shape = {0}; return n; }
};

// A character matrix: every row is exactly `cols` characters (blank-padded).
// Kept with an explicit width so that 0-row and 0-column matrices keep their shape.
struct CharMat {
    std::size_t cols = 0;
    std::vector<std::string> rows;

    std::size_t nrows() const { return rows.size(); }
};

}  // namespace kx
