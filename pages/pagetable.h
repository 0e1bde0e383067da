// The result pages, one row each: the files a page is made in, the viewer
// that shows it and the names it is kept under. Every per-page list (the
// viewers to start, find and end, the pages not drawn, the pages kept) is
// sized and filled from this table, so that a new page is one row here plus
// its drawing.
#pragma once

#include <cstddef>
#include <iterator>

namespace kx {

// A page's row in kPages (and its slot in XvState::ShProcN and NotDrawn).
enum class Viewer { Map = 0, Param = 1, Iq = 2 };

struct PageRow {
    Viewer slot;
    const char* page;    // the page text that the drawing writes
    const char* ps;      // its PostScript file, which the viewer watches
    const char* window;  // the viewer's window name
    const char* opts;    // the viewer's options after the file
    const char* keep;    // the PsKeep word that keeps this page alone
    const char* prefix;  // the kept file is PS/<prefix><run number>
};

// A viewer is found again by the command line made from its row, also one
// that an earlier start left running.
inline constexpr PageRow kPages[] = {
    {Viewer::Map, "runmap.qtf", "runmap.ps", "Kavex: I(x,y)",
     "-acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0", "Ixy", "m"},
    {Viewer::Param, "param.qtf", "param.ps", "Kavex: Parameters",
     "-acrop -raw -ge +413+10 -poll -im -ig +2000+0", "Param", "p"},
    {Viewer::Iq, "radial.qtf", "radial.ps", "Kavex: I(q)",
     "-acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0", "Iq", "q"},
};

inline constexpr std::size_t kPageCount = std::size(kPages);

constexpr std::size_t slotof(Viewer w) { return static_cast<std::size_t>(w); }
constexpr const PageRow& pagerow(Viewer w) { return kPages[slotof(w)]; }

static_assert([] {
    for (std::size_t i = 0; i < kPageCount; ++i)
        if (slotof(kPages[i].slot) != i) return false;
    return true;
}(), "the rows of kPages are in the order of Viewer");

}  // namespace kx
