// The graph layer of the I(q) page: the frame and its scale, clipped paths and
// curves, axes with three levels of tick marks, axis number labels, and the
// composer that writes a whole graph without its data.
//
// Graph data: a data range is a real 2x2 matrix (row 1 maxima, row 2 minima;
// column 1 x, column 2 y); a point list is an N x 2 matrix of (x, y) in data
// units; a position list is a 2 x N matrix (row 1 page x, row 2 page y); a
// label list is an N x 3 matrix (anchor x, anchor y, value).
#pragma once

#include <array>

#include "pages/pstext.h"
#include "util/array.h"

namespace kx {

// The frame of the last graph drawn. Unset (framed false) until the first frame call.
struct PsGrState {
    bool framed = false;
    std::array<long, 4> WindowPos{};     // 550 500 2150 2500: low y, low x, high y, high x
    std::array<double, 2> Scale{};       // page units per data unit; y negative
    std::array<double, 2> ZeroPos{};     // data 0 relative to the window's corner (500, 550)
    std::array<long, 4> PsGrClipRect{};  // 2000 1600 500 550: W H X Y of the window
    bool chsized = false;
    std::array<double, 2> ChSize{};      // 18.9 40: label character width and height
};

// Column maxima (row 1) and minima (row 2) of an N x 2 table; the table's element type.
Num maxmin(const Num& Data);

// Fix the frame from the data range and draw ColXYs as one black path clipped to the window.
Text frame(PsGrState& gr, const Num& MaxMin, const Num& ColXYs);

// Path text of a position list: one "M" line and "PP" lines of at most 10 moves.
Text pspath(const Num& RowXYs);

// ColXYs as one path in the frame of the last graph, clipped to the window; no colour set.
// Before any graph: "undefined value (ZeroPos) used" on standard error and empty text.
// It reads the frame that graph leaves: call graph first, not in the same expression
// (the order in which the operands of + are evaluated is not fixed).
Text curve(const PsGrState& gr, const Num& ColXYs);

// The axes through the crossing point with three levels of ticks, as one point list.
// OriginDraw: crossing x y, then optional draw switches for x and y.
Num axes(const Num& OriginDraw, const Num& Range);
// One level: SpacingOriginD = step x, step y, crossing x, crossing y, draw x, draw y.
Num ticks(const Num& SpacingOriginD, const Num& Range);
// For each point (x, y): rows (x, y), (x, y - Delta), (x, y).
Num xticks(double Delta, const Num& Axisposns);
// For each point (x, y): rows (x, y), (x - Delta, y), (x, y).
Num yticks(double Delta, const Num& Axisposns);

// The axis number labels for the crossing point Origin and the label range.
Num labels(const PsGrState& gr, const Num& Origin, const Num& Range);
// The labels for SpacingOrigin = spacing x, spacing y, crossing x, crossing y.
Num labelpos(const PsGrState& gr, const Num& SpacingOrigin, const Num& Range);

// The page text of a whole x-y graph without its data; leaves the frame and ChSize in gr.
// Origin: 1 element = cross at (0, 0), both ranges to 0; 2: crossing; 3-4: crossing and
// extend flags. AxRange: a 2-column table or its range, or four numbers x1 y1 x2 y2.
Text graph(PsGrState& gr, const Num& Origin, const Num& AxRange);

}  // namespace kx
