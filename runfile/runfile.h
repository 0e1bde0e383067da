// Run files: the current run's shared state, the raw run-file reader, numor
// lists and the run number text.
#pragma once

#include <array>
#include <optional>

#include "params/vartbl.h"
#include "world/world.h"
#include "util/array.h"
#include "util/instr.h"

namespace kx {

// The header values of the run last read. Set all together by a good read; a
// failed read leaves the previous run's values in place.
struct RunHeader {
    Text User;          // at most 10 characters
    Text Date;          // at most 10 characters
    Text Experiment;    // at most 39 characters
    Text Sample;        // at most 20 characters
    double Cha = 0;
    std::array<double, 2> BeamStop{0, 0};  // x, y in mm
    Text TransScat;     // "Transmission" when max(|x|, |y|) >= 50, else "Scattering"
    double Lambda = 0;  // wavelength; q is in its inverse unit
    double Det = 0;     // sample-to-detector distance in m
    double Dtr = 0;     // detector translation in mm (<= 30: position C, above: O)
    double Col = 0;
    double Atten = 0;
    double MonCounts = 0;    // thousands of monitor counts
    double TotalCounts = 0;  // total detector counts
    double RunTime = 0;      // s
    double CountRate = 0;    // TotalCounts / RunTime (0 when RunTime is 0)
};

// The run reader's window over a run file: storage kept from one run to the
// next, so that reading a run allocates nothing of a run's size.
using RunWindow = std::vector<char>;

// The current run. An empty optional is a value that is still unset
// (report it as "undefined value (RunMap) used" and the like).
struct CurrentRun {
    std::optional<long> Numor;        // set by the caller before readnumor
    std::optional<RunHeader> Header;  // unset until the first good read
    long Pline = 1;                   // the reader's line position (its own)
    RunWindow Window;                 // the reader's window over the file (its own)
    std::optional<Num> RunMap;        // R x C integer counts after a good read,
                                      // the empty vector after a failed one
    std::optional<Num> Mask;
    std::optional<Num> Iq;
    std::optional<double> BackGround;

    // What the pages and the command loop are told of the last read.
    Text NotRead;     // why it gave no map, in short ("no such file", ...); empty after a good read
    Text ParamFault;  // why the parameter page body of the last good read could not be made; empty when it was
};

// The current run's number as a word for labels and messages; while it is
// unset, that is reported and the word is empty.
Text numorword(const CurrentRun& run);

// The six-digit run number text of n (1234 -> "001234"); n must lie in 0..999999.
Text numortext(long n);
// True when n can be named by the run number text.
bool numorvalid(double n);

// Read the run *run.Numor from directory dir into run.RunMap and run.Header,
// and write the parameter page body param1.qtf (in the working directory).
// The file is opened through env and parsed piece by piece as it is read, so
// that its text is never held whole beside the map. A missing, empty or
// corrupt file prints its message and leaves RunMap the empty vector, and the
// header and param1.qtf as they were. Callers test run.RunMap->isMatrix() to
// know that the run was read.
// Files are read and the parameter page made through env.
void readnumor(CurrentRun& run, int V, const Text& dir, const World& env);

// Old followed by the run numbers of a numor list (blanks or commas between
// words, "." and "-" inside a word make a range, other words name table items;
// an empty list is the newest run file in setup.Path). Run numbers outside
// 0..999999 are refused with a message. The newest run file is asked of env's pipe.
Num numorlist(const Num& Old, const Text& NumorList, const VarTbl& t, const InstrSetup& setup,
              const World& env);

// Lines of numbers to a real matrix with one row per line (the first line
// fixes the column count); empty text or a lone line feed: an empty real vector.
Num txtnum(const Text& Txt);
// The numbers of one text: integer when all are, else real; one number is a
// 1-element vector, several a 1-row matrix, none an empty vector.
Num charnum(const Text& CharArray);

}  // namespace kx
