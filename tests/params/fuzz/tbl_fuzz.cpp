// Fuzz target for table text and number text: nothing may crash, the table's
// three item matrices stay row-aligned, the written form reads back to the same
// items and header rows, and whatever format writes, execute reads back.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "lib/realworld.h"
#include "params/vartbl.h"
#include "util/numtext.h"
#include "util/text.h"

using namespace kx;

namespace {

struct Snapshot {
    std::vector<Text> names, values, comments, headers;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snap(const VarTbl& t) {
    Snapshot s;
    for (std::size_t i = 0; i < t.NameTbl.rows.size(); ++i) {
        s.names.push_back(dropend(' ', t.NameTbl.rows[i]));
        s.values.push_back(dropend(' ', t.ValueTbl.rows[i]));
        s.comments.push_back(dropend(' ', t.CmntTbl.rows[i]));
    }
    for (const Text& h : t.HdrTbl.rows) s.headers.push_back(dropend(' ', h));
    return s;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text text(reinterpret_cast<const char*>(data), size);
    // Included files would read the machine's own files (or /dev/zero forever).
    if (text.find("#include") != Text::npos) return -1;

    static const World& real = kxtest::realworld();
    VarTbl t;
    tbl(t, 0, text, real);
    check(t.NameTbl.rows.size() == t.ValueTbl.rows.size() && t.ValueTbl.rows.size() == t.CmntTbl.rows.size());
    for (const CharMat* m : {&t.NameTbl, &t.ValueTbl, &t.CmntTbl, &t.HdrTbl})
        for (const Text& r : m->rows) check(r.size() == m->cols);

    VarTbl back;
    tbl(back, 0, vecmat('\n', tblfile(t), ' '), real);
    check(snap(back) == snap(t));

    const Num n = execute(text);
    std::vector<double> finite;
    for (double x : n.v)
        if (std::isfinite(x)) finite.push_back(x);
    const Num f = Num::vector(finite, n.type);
    const Num again = execute(format(f));
    check(again.v.size() == finite.size());
    for (std::size_t i = 0; i < finite.size(); ++i) {
        const double tol = n.type == Elt::Real ? std::fabs(finite[i]) * 1e-6 : 0;
        check(std::fabs(again.v[i] - finite[i]) <= tol || (std::fabs(finite[i]) < 1e-300 && std::fabs(again.v[i]) < 1e-300));
    }
    return 0;
}
