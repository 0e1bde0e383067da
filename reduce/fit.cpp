// Least-squares lines and polynomials through LAPACK's dgelsy, their
// evaluation, the even grid and the x-range selection of a curve.
#include "reduce/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// LAPACK's least-squares driver by complete orthogonal factorisation.
extern "C" void dgelsy_(const int* m, const int* n, const int* nrhs, double* a, const int* lda,
                        double* b, const int* ldb, int* jpvt, const double* rcond, int* rank,
                        double* work, const int* lwork, int* info);

namespace kx {

namespace {

// Machine epsilon of doubles: columns are independent down to rounding.
constexpr double kRcond = 2.22045e-16;

// Fit data is a matrix of exactly two columns; it may have no rows, and lsqfit then refuses
// because there are fewer points than coefficients.
bool isfitdata(const Num& Data) { return Data.isMatrix() && Data.shape[1] == 2; }

// One integer from a single value or a one-element vector.
std::optional<long> oneinteger(const Num& n) {
    // Only a non-real single value or one-element vector is taken. The value is converted with a
    // cast, so a boolean 1 also counts as the integer 1.
    if (n.size() != 1 || n.rank() > 1 || n.type == Elt::Real) return std::nullopt;
    return static_cast<long>(n.v[0]);
}

}  // namespace

// Builds the design matrix of powers of x and solves it with dgelsy in two calls: first a
// workspace query, then the solve. dgelsy overwrites b in place, and its first K entries become
// the coefficients.
std::optional<Num> lsqfit(std::size_t K, const Num& Data, const char* who) {
    if (!isfitdata(Data)) {
        std::fprintf(stderr, " ... %s: fit data must be a matrix of 2 columns\n", who);
        return std::nullopt;
    }
    const std::size_t N = Data.rows();
    // Example: linefit on one point has N = 1 < K = 2 and is refused here. N == K passes and gives
    // an exact fit if the rank is full.
    if (N < K) {
        std::fprintf(stderr, " ... %s: %zu points cannot fix %zu coefficients\n", who, N, K);
        return std::nullopt;
    }
    const int m = static_cast<int>(N), n = static_cast<int>(K), nrhs = 1;
    // ldb must hold both the m right-hand values on input and the n solution values on output, so
    // it is the larger of the two and at least 1.
    const int lda = std::max(1, m), ldb = std::max({1, m, n});
    // Column-major design: column k holds x^k (x^0 is 1, also for x = 0).
    std::vector<double> a(N * K), b(static_cast<std::size_t>(ldb), 0.0);
    for (std::size_t i = 0; i < N; ++i) {
        const double x = Data.at(i, 0);
        double p = 1.0;
        for (std::size_t k = 0; k < K; ++k) {
            // Column-major with leading dimension N: for x = 3 and K = 3, row i gets 1, 3, 9 in
            // columns 0, 1, 2.
            a[i + k * N] = p;
            p *= x;
        }
        b[i] = Data.at(i, 1);
    }
    std::vector<int> jpvt(K, 0);
    // lwork = -1 makes the first call only report the best workspace size in query, without
    // solving.
    int rank = 0, info = 0, lwork = -1;
    double query = 0;
    dgelsy_(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, jpvt.data(), &kRcond, &rank, &query,
            &lwork, &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    // If the query failed, info stays nonzero and the failure is reported below.
    if (info == 0)
        dgelsy_(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, jpvt.data(), &kRcond, &rank,
                work.data(), &lwork, &info);
    // Example: points (2,1) and (2,5) with K = 2 make column x equal to twice column 1, so dgelsy
    // reports rank 1, and the fit is refused.
    if (info != 0 || rank != n) {
        std::fprintf(stderr, " ... %s: no unique fit: solver status %d, rank %d of %d\n", who, info,
                     rank, n);
        return std::nullopt;
    }
    // Entries past K of b are not part of the solution.
    b.resize(K);
    return Num::vector(std::move(b));
}

std::optional<Num> linefit(const Num& Data) { return lsqfit(2, Data, "linefit"); }

Num lineval(const Num& Const, const Num& X) {
    Num r = X;
    r.type = Elt::Real;
    // Example: Const (1, 2) and x = 3 give 1 + 3*2 = 7.
    for (double& x : r.v) x = Const.v[0] + x * Const.v[1];
    return r;
}

std::optional<Num> polyfit(const Num& Order, const Num& Data) {
    const auto o = oneinteger(Order);
    if (!o || *o < 0) {
        std::fprintf(stderr, " ... polyfit: type failure, the order must be one non-negative integer\n");
        return std::nullopt;
    }
    // Order 2 asks for 3 coefficients: c1 + c2 x + c3 x^2.
    return lsqfit(static_cast<std::size_t>(*o) + 1, Data, "polyfit");
}

std::optional<Num> polyfit(int Order, const Num& Data) {
    // A negative int becomes an Int scalar and is refused by the same check as any other order.
    return polyfit(Num::scalar(Order, Elt::Int), Data);
}

Num polyval(const Num& Coefts, const Num& X) {
    Num r = X;
    r.type = Elt::Real;
    for (double& x : r.v) {
        double s = 0;
        // Sums term by term with pow, from the highest power down. An empty coefficient vector
        // gives 0 everywhere, and pow(x, 0) is 1 also at x = 0.
        for (std::size_t k = Coefts.size(); k-- > 0;) s += Coefts.v[k] * std::pow(x, static_cast<double>(k));
        x = s;
    }
    return r;
}

Num linspace(const Num& Number, const Num& Range) {
    const auto o = oneinteger(Number);
    if (!o) {
        std::fprintf(stderr, " ... linspace: type failure, the number of points must be one integer\n");
        return Num::emptyvec(Elt::Real);
    }
    // A negative count gives as many points as its absolute value, and 0 gives an empty vector.
    // Range.v.at throws std::out_of_range if Range has fewer than two values.
    const long n = std::labs(*o);
    const double a = Range.v.at(0), b = Range.v.at(1);
    // One point has no step: it is the first bound alone.
    const double step = n > 1 ? -((a - b) / static_cast<double>(n - 1)) : 0.0;
    std::vector<double> xs(static_cast<std::size_t>(n));
    for (long k = 0; k < n; ++k) xs[static_cast<std::size_t>(k)] = a + step * static_cast<double>(k);
    return Num::vector(std::move(xs));
}

Num selectx(const Num& Xrange, const Num& XYdata) {
    const double lo = std::min(Xrange.v.at(0), Xrange.v.at(1));
    const double hi = std::max(Xrange.v.at(0), Xrange.v.at(1));
    std::vector<double> out;
    std::size_t n = 0;
    // A non-matrix XYdata fails the loop condition at once and gives the 0 x 2 result.
    for (std::size_t i = 0; i < XYdata.rows() && XYdata.isMatrix(); ++i) {
        const double x = XYdata.at(i, 0);
        if (lo <= x && x <= hi) {
            out.push_back(x);
            out.push_back(XYdata.at(i, 1));
            ++n;
        }
    }
    // The element type of XYdata is kept, so integer data stays integer.
    return Num::matrix(n, 2, std::move(out), XYdata.type);
}

}  // namespace kx
