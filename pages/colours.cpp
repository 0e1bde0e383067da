// The nine colour commands and the pen of the water plots.
#include "pages/colours.h"

#include <iostream>

#include "util/numtext.h"
#include "util/report.h"
#include "util/text.h"

namespace kx {

namespace {

// PS for appending, or nothing (and the report) while it is unset.
Text* pagetext(PsPage& pg) {
    // Every call while PS is unset says so again on standard error, so each command that finds no
    // page text is reported once per call.
    if (!pg.PS) unset("PS");
    return pg.PS ? &*pg.PS : nullptr;
}

}  // namespace

void pscolours(PsPage& pg) {
    pg.PSblack = "0 0 0 pC PC\n";
    pg.PSred = "256 0 0 pC PC\n";
    pg.PSgreen = "0 256 0 pC PC\n";
    pg.PSblue = "0 0 256 pC PC\n";
    pg.PScyan = "0 256 256 pC PC\n";
    pg.PSmagenta = "256 0 256 pC PC\n";
    pg.PSyellow = "256 256 0 pC PC\n";
    pg.PSorange = "256 128 0 pC PC\n";
    pg.PSpblue = "250 250 256 pC PC\n";
}

// pscolours runs first on every call, so any earlier change to the nine texts is overwritten
// before one is appended.
void colour(PsPage& pg, const Text& Colour) {
    pscolours(pg);
    const CharMat names = vecmat(' ', Text("black red green blue cyan magenta yellow orange pblue"));
    const Text* cmds[] = {&pg.PSblack, &pg.PSred,    &pg.PSgreen,  &pg.PSblue,  &pg.PScyan,
                          &pg.PSmagenta, &pg.PSyellow, &pg.PSorange, &pg.PSpblue};
    // Colour is cut to the width of the name table and padded with blanks. A longer word is
    // compared on its first names.cols characters only, so one that starts with the longest name
    // still matches it.
    Text name = Colour.substr(0, names.cols);
    name.resize(names.cols, ' ');
    for (std::size_t i = 0; i < names.nrows(); ++i) {
        if (names.rows[i] != name) continue;
        // An unknown name leaves the loop without calling pagetext, so it appends nothing and
        // reports nothing even while PS is unset.
        if (Text* ps = pagetext(pg)) *ps += *cmds[i] + "\n";
        return;
    }
}

void pensize(PsPage& pg, const Num& Size) {
    if (Text* ps = pagetext(pg)) *ps += " 0 " + format(Size) + " SP \n";
}

}  // namespace kx
