// The water calibration: the even polynomial fit of a water run's I(q) drawn
// on the I(q) page (fitwater, waterplot), and the map steps that turn the run
// into the water reference map and mask of its detector position and into the
// detector efficiency (watermap, deteff, attqmask, makemask, clearwater).
//
// Every step checks what it needs before it changes anything: a value still
// unset ("undefined value (EffMap) used"), maps of different shapes, a fit that
// cannot be made, a zero divisor or a water transmission of 0 or below are
// reported on standard error and leave the shared state, the pages and the map
// files as they were. Such a call gives no result (or false). So does a map
// file that cannot be written: the files of the step are written as one set
// before anything is stored, and none of them, nor any map in memory, changes.
#pragma once

#include <array>
#include <optional>

#include "pages/pstext.h"
#include "pages/viewers.h"
#include "params/vartbl.h"
#include "reduce/mapfiles.h"
#include "reduce/refstate.h"
#include "runfile/runfile.h"
#include "util/array.h"
#include "util/instr.h"

namespace kx {

struct PsGrState;  // the graph frame of the last I(q) page (pages/graph.h)

// The page that the water plots extend: the shared page text PS, the frame
// of the I(q) graph its curves are drawn in, and the shell that converts it.
struct WaterPage {
    PsPage& pg;
    const PsGrState& gr;
    const World& env;  // env.shell runs "qtf2ps radial.qtf > radial.ps"; the map files go through it too
    // Where a page that cannot be extended is said and marked not drawn
    // (without them it is said on standard output only).
    XvState* xv = nullptr;
    const CurrentRun* run = nullptr;
};

// Everything the map steps read and change, owned by main.
struct WaterState {
    CurrentRun& run;  // RunMap, Header (Lambda, Det, Dtr), Mask, Iq
    RefSets& refs;    // RefMapC/O and WMaskC/O
    EffState& eff;    // EffMap, EffMask, EffDet, EMap
    WaterPage page;
    XvState& xv;      // pacing of the efficiency picture and the parameter page
    const InstrSetup& setup;  // PixelSize
    int V = 0;
    // The map file that the last step could not write (the maps in memory and
    // every file of that step then stayed as they were), for the command's report.
    std::optional<MapFileError> Unwritten{};
};

// --- Fit and plot of the I(q) page -------------------------------------

// The five coefficients (q^0 .. q^4, constant first) of the even fit of a
// water curve Iq (N x 2: q, intensity), without touching any page.
std::optional<Num> waterfit(const Num& Iq);

// Fit Iq, append the level line and the fitted curve (normalised to 1 at
// q = 0 when Norm is 1) to the text of radial.qtf in PS, write radial.qtf and
// convert it. Returns the unnormalised coefficients.
std::optional<Num> fitwater(WaterPage& w, int Norm, const std::optional<Num>& Iq);

// Append the angular transmission factor of the water sample (blue) and the
// normalised fit divided by it (cyan) to PS as fitwater left it, write
// radial.qtf and convert it. Grid points where the factor is not defined
// (scattering angle of 90 degrees or more) are left out of both curves.
struct CentreAttWCoef {
    std::array<double, 2> Centre{};  // beam centre x, y in mm (not read by the plot)
    double AttW = 0;                 // the water sample's transmission
    std::array<double, 5> CoefN{};   // the water fit normalised to 1 at q = 0, constant first
};
bool waterplot(WaterPage& w, const CentreAttWCoef& arg, const Num& Iq);

// The table line "CoefW = " and the coefficients in number text, blanks squeezed.
Text coefwline(const Num& Coef);

// --- Water maps and detector efficiency --------------------------------

// The settings of the water map commands.
struct CentreAttWExt {
    std::array<double, 2> Centre{};  // beam centre x, y in mm from the detector middle (CentreEC)
    double AttW = 0;                 // the water sample's transmission (AttW)
    double Ext = 0;                  // pixels the beam-stop hole grows, floored (ExtendBS)
    bool operator==(const CentreAttWExt&) const = default;
};

// (CentreEC, AttW, ExtendBS) from the parameter table; no result, with a
// message naming the item, when CentreEC does not hold two numbers, AttW one,
// or ExtendBS at least one. who names the command in the message.
std::optional<CentreAttWExt> waterargs(const VarTbl& t, const char* who);

// From the run in memory and the water fit Coef: the reference map and the
// water mask of the run's position (set and written to its two map files),
// EMap (masked) and Mask.
bool watermap(WaterState& s, const CentreAttWExt& arg, const Num& Coef);

// EffMap and EffMask to the single value 0.
void clearwater(EffState& eff);

// Fit, plot and maps of one water run, added to EffMap and EffMask; EffDet
// formed, written to detector.map and shown as the "Detector Efficiency"
// picture; the parameter page rebuilt. Returns the unnormalised coefficients.
std::optional<Num> deteff(WaterState& s, const CentreAttWExt& arg, const std::optional<Num>& Iq);

// As deteff without the sums, detector.map and the picture.
std::optional<Num> attqmask(WaterState& s, const CentreAttWExt& arg, const std::optional<Num>& Iq);

// Mask <- (EffDet > 0) and outside the SizeXY (x, y pixels) rectangle about
// Centre (mm); it becomes the water mask of the run's position and its file.
bool makemask(WaterState& s, const std::array<double, 2>& Centre, const std::array<double, 2>& SizeXY);

}  // namespace kx
