// The parameter page values: the run's header values as 19 text lines, paired
// with the placeholders of z38ed.ref into a sed script run on paramtbl.qtf.
#include "runfile/parampage.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "world/world.h"
#include "util/arrays.h"
#include "util/numtext.h"
#include "util/shelltext.h"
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

namespace {

// Why a work file could not be put, or nothing.
std::optional<Text> put(const World& env, const Text& name, const Text& text) {
    if (const int err = env.putfile(name, text, Put::Truncate)) return name + ": " + std::strerror(err);
    return std::nullopt;
}

// A file read through env: missing reads as empty text (the pairs then cannot
// be formed, which says so); one that is there but cannot be read is a reason.
std::optional<Text> read(const World& env, const Text& name, Text& text) {
    Text refused;
    text = env.readname(name, refused);
    if (!refused.empty() && refused != NoSuchFile) return name + ": " + refused;
    return std::nullopt;
}

// The script, or why it could not be made.
std::optional<Text> makescript(const World& env, const Text& Match, const Text& Replace, Text& Script) {
    Text values = Replace;
    for (char& c : values)
        if (c == '?') c = '_';
    if (auto why = put(env, "replace.txt", values)) return why;
    if (const int status = env.shell("sed -f psescape.sed replace.txt > replaced.txt"))
        return failedstatus("sed -f psescape.sed", status);
    if (auto why = read(env, "replaced.txt", values)) return why;

    CharMat m = vecmat('\n', Match, '`');
    CharMat r = vecmat('\n', values, '`');
    if (m.nrows() != r.nrows())
        return "z38ed.ref gives " + std::to_string(m.nrows()) + " placeholder lines for " +
               std::to_string(r.nrows()) + " value lines";
    Text script;
    for (std::size_t i = 0; i < m.nrows(); ++i)
        script += "s?" + m.rows[i] + "?" + sedliteral(r.rows[i]) + "?\n";
    Script.clear();
    for (char c : script)
        if (c != '`') Script += c;
    return std::nullopt;
}

}  // namespace

Text fillparam(long Numor, const RunHeader& h, const World& env) {
    Text Match, Script;
    std::optional<Text> why = read(env, "z38ed.ref", Match);
    if (!why) why = makescript(env, squeeze(Match), paramlines(Numor, h), Script);
    if (!why) why = put(env, "param.sed", Script);
    if (!why) {
        const int status = env.shell("sed -f param.sed paramtbl.qtf > param1.qtf");
        if (status == 0) return Text();
        why = failedstatus("sed -f param.sed paramtbl.qtf", status);
    }
    // An empty body rather than the previous run's values under this run's
    // number; the parameter page leaves the body out whether or not this
    // write succeeds.
    env.putfile("param1.qtf", "", Put::Truncate);
    return *why;
}

}  // namespace kx
