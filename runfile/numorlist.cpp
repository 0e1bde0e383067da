// Run number text and numor lists.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "runfile/runfile.h"
#include "util/arrays.h"
#include "util/numtext.h"
#include "util/report.h"
#include "util/shelltext.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr long MaxNumor = 999999;  // the largest run number six digits can name

// Up to 15 significant digits, so a whole run number such as 1000000 prints as "1000000", with no
// decimals.
Text numbertext(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", x);
    return b;
}

}  // namespace

// NaN and infinities fail here; fractions pass and are refused separately in numorlist.
bool numorvalid(double n) { return std::isfinite(n) && n >= 0 && n <= MaxNumor; }

Text numorword(const CurrentRun& run) {
    if (!run.Numor) return unset("Numor"), Text();
    return numberword(static_cast<double>(*run.Numor), Elt::Int);
}

// Zero-padded to six digits: 42 gives "000042".
Text numortext(long n) {
    char b[16];
    std::snprintf(b, sizeof b, "%06ld", n);
    return b;
}

Num numorlist(const Num& Old, const Text& NumorList, const VarTbl& t, const InstrSetup& setup, const World& env) {
    Text list = NumorList;
    // A blank list takes the newest entry of setup.Path, its line feed turned into a blank.
    if (list.find_first_not_of(' ') == Text::npos) {
        list = env.pipe("ls -1t " + shellword(setup.Path) + " | head -1 ", "");
        for (char& c : list)
            if (c == '\n') c = ' ';
    }
    for (char& c : list)
        if (c == ',') c = ' ';

    Num New = Old;
    // An Old that is not a vector is rebuilt as one from its values and type.
    if (New.rank() != 1) New = Num::vector(Old.v, Old.type);
    long WORDOFFSET = 0;
    for (;;) {
        Text word = getword(WORDOFFSET, list);
        if (word.empty()) break;
        // With "." and "-" as blanks, "100-105" becomes "100 105"; only the first and last numbers
        // are used.
        for (char& c : word)
            if (c == '.' || c == '-') c = ' ';
        Text numbers = word;
        // A word that is not a number is read as a variable of t; a value that is not a number is
        // reported and taken as 0.
        if (!isnum(word)) {
            Text value = getvalue(t, word);
            if (isnum(value)) {
                numbers = value;
            } else {
                std::cout << " ... variable is not a number : " << value << "\n";
                numbers = "0";
            }
        }
        Num nums = execute(numbers);
        if (nums.empty()) continue;
        double first = nums.v.front(), last = nums.v.back();
        // A run beyond six digits would be read from, and later kept as, another run's file.
        if (!numorvalid(first) || !numorvalid(last)) {
            // Names the end that is out of range: first when first fails, else last.
            std::cout << " ... numorlist: run number "
                      << numbertext(numorvalid(first) ? last : first)
                      << " is outside 0 to 999999: ignored\n";
            continue;
        }
        // An exponent can make a fraction (1E_2): no run has such a number.
        if (first != std::floor(first) || last != std::floor(last)) {
            std::cout << " ... numorlist: run number "
                      << numbertext(first != std::floor(first) ? first : last)
                      << " is not a whole number: ignored\n";
            continue;
        }
        Num runs = to(Num::scalar(first, nums.type), Num::scalar(last, nums.type));
        // One Real range makes the whole list Real.
        if (runs.type == Elt::Real) New.type = Elt::Real;
        New.v.insert(New.v.end(), runs.v.begin(), runs.v.end());
    }
    // The shape is set to the count of values appended.
    New.shape = {New.v.size()};
    return New;
}

}  // namespace kx
