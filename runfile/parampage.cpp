// The parameter page values: the run's header values as 19 text lines, paired
// with the placeholders of z38ed.ref into a sed script run on paramtbl.qtf.
#include "runfile/parampage.h"

#include <sys/wait.h>

#include <cmath>
#include <iostream>

#include "util/arrays.h"
#include "util/numtext.h"
#include "util/sys.h"
#include "util/text.h"

namespace kx {

namespace {

// A number as the page shows it: number text without blanks, rounded first
// when decimals are given. A value too large to round is shown unrounded.
Text pagenumber(double x, int decimals = -100) {
    if (decimals != -100 && std::fabs(x * std::pow(10.0, decimals)) < 2147483647.0)
        x = round(Num::scalar(decimals, Elt::Int), Num::scalar(x)).v.at(0);
    return numberword(x, Elt::Real);
}

// Header text on one value line: a line feed inside a title field would split
// it into two lines and shift every later value onto the wrong placeholder.
Text oneline(Text s) {
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// A value made literal inside the replacement of a sed "s" command with "?"
// as its delimiter: backslash, "&" and the delimiter lose their meaning.
Text sedliteral(const Text& s) {
    Text out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\' || c == '&' || c == '?') out += '\\';
        out += c;
    }
    return out;
}

// A shell command's status as the user reads it.
int exitcode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : status; }

}  // namespace

Text paramlines(long Numor, const RunHeader& h) {
    Text t;
    t += rjust(6, numberword(double(Numor), Elt::Int) + "\n");
    t += rjust(10, oneline(h.User) + "\n");
    for (const Text* s : {&h.Date, &h.Experiment, &h.Sample}) t += oneline(*s) + "\n";
    t += pagenumber(h.Cha) + "\n";
    t += h.TransScat + "\n";
    t += pagenumber(h.Lambda, 3) + "\n";
    for (double x : {h.Det, h.Dtr, h.Col, h.Atten, h.BeamStop[0], h.BeamStop[1], h.MonCounts,
                     h.TotalCounts})
        t += pagenumber(x) + "\n";
    t += pagenumber(h.RunTime, 1) + "\n";
    t += pagenumber(h.CountRate, 0) + "\n";
    t += "   \n";
    return t;
}

bool sedscript(const Text& Match, const Text& Replace, Text& Script) {
    Text values = Replace;
    for (char& c : values)
        if (c == '?') c = '_';
    writefile("replace.txt", values);
    int status = shell("sed -f psescape.sed replace.txt > replaced.txt");
    if (status != 0) {
        std::cout << " ... readnumor: sed -f psescape.sed failed (status " << exitcode(status)
                  << "): no parameter page\n";
        return false;
    }
    values = readfile("replaced.txt");

    CharMat m = vecmat('\n', Match, '`');
    CharMat r = vecmat('\n', values, '`');
    if (m.nrows() != r.nrows()) {
        std::cout << " ... readnumor: z38ed.ref gives " << m.nrows() << " placeholder lines for "
                  << r.nrows() << " value lines: no parameter page\n";
        return false;
    }
    Text script;
    for (std::size_t i = 0; i < m.nrows(); ++i)
        script += "s?" + m.rows[i] + "?" + sedliteral(r.rows[i]) + "?\n";
    Script.clear();
    for (char c : script)
        if (c != '`') Script += c;
    return true;
}

bool fillparam(long Numor, const RunHeader& h) {
    Text Script;
    bool good = sedscript(squeeze(readfile("z38ed.ref")), paramlines(Numor, h), Script);
    if (good) {
        writefile("param.sed", Script);
        int status = shell("sed -f param.sed paramtbl.qtf > param1.qtf");
        if (status == 0) return true;
        std::cout << " ... readnumor: sed -f param.sed paramtbl.qtf failed (status "
                  << exitcode(status) << "): no parameter page\n";
    }
    // An empty body rather than the previous run's values under this run's footer.
    writefile("param1.qtf", "");
    return false;
}

}  // namespace kx
