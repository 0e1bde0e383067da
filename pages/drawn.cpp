// Checked page steps and the record of pages that could not be made.
#include "pages/drawn.h"

#include <cstring>
#include <iostream>

#include "world/world.h"
#include "util/shelltext.h"

namespace kx {

// The program named in a failure is cmd up to its first space, or all of cmd when it has none.
std::optional<Text> makestep(const World& env, const Text& cmd) {
    const int status = env.shell(cmd);
    if (status == 0) return std::nullopt;
    return failedstatus(cmd.substr(0, cmd.find(' ')), status);
}

std::optional<Text> putstep(const World& env, const Text& name, const Text& text) {
    // A nonzero result from putfile is taken as an errno value and turned into its text.
    if (const int err = env.putfile(name, text, Put::Truncate)) return Text(std::strerror(err));
    return std::nullopt;
}

// put always runs first. With IfPut a failed put returns at once and qtf2ps is not run. With
// Always the conversion still runs, but the put's fault is kept as the first; a conversion fault
// is reported only when the put succeeded.
std::optional<PageFault> makepage(const World& env, Viewer w, const std::function<std::optional<Text>()>& put,
                                  Convert when) {
    const PageRow& row = pagerow(w);
    std::optional<PageFault> fault;
    if (auto why = put()) fault = PageFault{row.page, *why};
    if (fault && when == Convert::IfPut) return fault;
    auto why = makestep(env, Text("qtf2ps ") + row.page + " > " + row.ps);
    if (why && !fault) fault = PageFault{row.ps, *why};
    return fault;
}

bool pagedrawn(XvState& xv, Viewer w, const CurrentRun& run, const std::optional<PageFault>& fault) {
    if (fault) {
        notdrawn(xv, w, run, fault->file, fault->why);
        return false;
    }
    drawn(xv, w);
    return true;
}

void notdrawn(XvState& xv, Viewer w, const CurrentRun& run, const Text& file, const Text& reason) {
    // The slot keeps the name of the failed file until drawn clears it for a page that was made.
    xv.NotDrawn[slotof(w)] = file;
    const Text line = "Not drawn: " + numorword(run) + " " + file + ": " + reason;
    // std::endl flushes, so the line is out before the next step runs.
    std::cout << line << std::endl;
    xv.Unlogged.push_back(line);
}

void drawn(XvState& xv, Viewer w) { xv.NotDrawn[slotof(w)].clear(); }

void writefooter(XvState& xv, const World& env, const Text& footertext) {
    const int err = env.putfile("paramfoot.qtf", footertext, Put::Truncate);
    // A success clears FooterFault. Each failing write says the message again and replaces the
    // remembered text.
    xv.FooterFault = err ? Text(std::strerror(err)) : Text();
    if (err) std::cout << " ... paramfoot.qtf not written: " << xv.FooterFault << std::endl;
}

}  // namespace kx
