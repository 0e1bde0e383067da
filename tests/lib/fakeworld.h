// A fake outside world for tests: a clock that moves only when slept on (or
// when a test moves it), a shell that records its commands (and runs them,
// or fails them, when asked), a process lookup that answers from a script,
// source pipes that give scripted text, file puts (whole or in pieces) that
// are real but can be made to fail on the Nth call, and fault points: any one
// step of the shell, the pipes, the puts, the reads by name, the renames and
// removals, the temporary files and folders and the folder syncs failed in turn.
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/world.h"

namespace kxtest {

struct FakeWorld {
    double now = 1000;
    std::vector<double> sleeps;
    std::vector<std::string> commands;      // shell, shellerr and pipe commands, in order
    std::vector<std::string> lookups;
    std::deque<std::vector<long>> answers;  // one per lookup; none left: the last one again
    std::vector<long> last;
    // When set, answers every lookup by its text in place of answers.
    std::function<std::vector<long>(const std::string&)> answer;
    // What happened, with the clock time: "shell CMD", "put NAME", "lookup TEXT", "kill PIDS".
    std::vector<std::pair<double, std::string>> events;
    std::vector<std::vector<long>> kills;   // what killproc was given, empty lists too
    bool runreal = false;  // run the shell commands for real as well
    // The status of a command that is not run for real (0 when not set); a
    // command given to shellerr runs for real unless this fails it or realerr
    // says no.
    std::function<int(const std::string&)> status;
    // Commands given to shellerr that run for real: by default all but the
    // printing ones (buildpage, lpacol, the pipe into lpr), which go nowhere.
    std::function<bool(const std::string&)> realerr = [](const std::string& c) {
        return c.rfind("buildpage", 0) != 0 && c.rfind("lpacol", 0) != 0 && c.find("| lpr") == std::string::npos;
    };
    // What a source's descriptor gives, one text per read; none left: nothing.
    std::map<int, std::deque<std::string>> input;
    // File puts: real, counted; the call numbered failput (from 1) among those
    // whose name holds putmatch fails with puterr, and writes nothing.
    int puts = 0, failput = 0, puterr = ENOSPC;
    std::string putmatch;
    std::vector<std::string> put;  // names put, in order
    // A loop that never ends fails its test instead of hanging it: past this
    // many sleeps the next one throws (0: no limit).
    std::size_t maxsleeps = 0;

    // --- Page steps and fault points ---
    // Shell commands that run for real although runreal is off: by default the
    // parameter page's sed, which makes the page body every read of a run needs.
    std::function<bool(const std::string&)> realcmd = [](const std::string& c) { return c.rfind("sed ", 0) == 0; };
    // Fault points: every shell and shellerr command that is waited for (not
    // ending in "&"), every pipe, file put and read by name, every rename,
    // removal, temporary folder or file and folder sync is a step, counted
    // from 1 while countsteps is on; the step numbered failstep fails (a
    // command with exit status 1, a pipe that gives nothing, a put, a
    // temporary file or folder with ENOSPC, a read refused with EIO, a rename,
    // removal or sync with EIO).
    bool countsteps = false;
    int steps = 0, failstep = 0;
    // "shell CMD", "pipe CMD", "put NAME", "read NAME", "rename FROM TO",
    // "remove PATH", "removeall PATH", "tempdir TEMPLATE", "puttemp TARGET",
    // "sync FOLDER", in order
    std::vector<std::string> stepnames;
    std::string failed;                  // the step that was failed
    // 0: go on; -1: not a step; -2: fail this step.
    int faultpoint(const std::string& what) {
        if (!countsteps || (what.size() > 1 && what.compare(what.size() - 1, 1, "&") == 0)) return 0;
        stepnames.push_back(what);
        if (++steps != failstep) return 0;
        failed = what;
        return -2;
    }

    int run(const std::string& c) {
        commands.push_back(c);
        events.emplace_back(now, "shell " + c);
        if (const int st = faultpoint("shell " + c)) return st == -2 ? 1 << 8 : 0;
        if (runreal || (realcmd && realcmd(c))) return kx::shell(c);
        return status ? status(c) : 0;
    }

    kx::World env() {
        kx::World e;
        e.clock = [this] { return now; };
        e.sleep = [this](double s) {
            if (maxsleeps && sleeps.size() >= maxsleeps) throw std::runtime_error("slept too often: a loop that does not end");
            sleeps.push_back(s);
            now += s;
        };
        e.getprocn = [this](const kx::Text& t) {
            lookups.push_back(t);
            events.emplace_back(now, "lookup " + t);
            if (answer) last = answer(t);
            else if (!answers.empty()) {
                last = answers.front();
                answers.pop_front();
            }
            return kx::Num::vector(std::vector<double>(last.begin(), last.end()), kx::Elt::Int);
        };
        e.killproc = [this](const kx::Num& n) {
            kills.emplace_back(n.v.begin(), n.v.end());
            std::string pids;
            for (double p : n.v) pids += " " + std::to_string(long(p));
            events.emplace_back(now, "kill" + pids);
        };
        e.shell = [this](const kx::Text& c) { return run(c); };
        // The commands that make kept files run for real unless status fails them.
        e.shellerr = [this](const kx::Text& c, kx::Text& err) {
            commands.push_back(c);
            events.emplace_back(now, "shell " + c);
            err.clear();
            if (faultpoint("shell " + c) == -2) return err = "fault point", 1 << 8;
            if (const int st = status ? status(c) : 0) return st;
            if (!runreal && !(realerr && realerr(c))) return 0;
            return kx::shellerr(c, err);
        };
        e.pipe = [this](const kx::Text& c, const kx::Text& in) {
            commands.push_back(c);
            if (faultpoint("pipe " + c) == -2) return kx::Text();
            return kx::pipe(c, in);
        };
        e.rename = [this, real = e.rename](const kx::Text& from, const kx::Text& to) {
            return faultpoint("rename " + from + " " + to) == -2 ? EIO : real(from, to);
        };
        e.remove = [this, real = e.remove](const kx::Text& path) {
            return faultpoint("remove " + path) == -2 ? EIO : real(path);
        };
        e.removeall = [this, real = e.removeall](const kx::Text& path) {
            return faultpoint("removeall " + path) == -2 ? EIO : real(path);
        };
        e.tempdir = [this, real = e.tempdir](const kx::Text& tmpl, kx::Text& made) {
            return faultpoint("tempdir " + tmpl) == -2 ? ENOSPC : real(tmpl, made);
        };
        e.puttemp = [this, real = e.puttemp](const kx::Text& target, std::string_view text,
                                             std::optional<mode_t> mode, bool synced, kx::Text& temp) {
            return faultpoint("puttemp " + target) == -2 ? ENOSPC : real(target, text, mode, synced, temp);
        };
        e.syncfolder = [this, real = e.syncfolder](const kx::Text& folder) {
            return faultpoint("sync " + folder) == -2 ? EIO : real(folder);
        };
        e.putfile = [this](const kx::Text& name, const kx::Text& text, kx::Put how) {
            put.push_back(name);
            events.emplace_back(now, "put " + name);
            if (faultpoint("put " + name) == -2) return ENOSPC;
            if (name.find(putmatch) != kx::Text::npos && ++puts == failput) return puterr;
            return kx::putfile(name, text, how);
        };
        e.readname = [this, real = e.readname](const kx::Text& name, kx::Text& refused) {
            if (faultpoint("read " + name) == -2) return refused = "Input/output error", kx::Text();
            return real(name, refused);
        };
        e.openread = [this, real = e.openread](const kx::Text& name, kx::Text& refused) {
            if (faultpoint("read " + name) == -2) return refused = "Input/output error", kx::PieceReader{};
            return real(name, refused);
        };
        // A file written in pieces counts as a put like any other.
        e.putpieces = [this](const kx::Text& name, const std::function<std::string_view()>& next) {
            put.push_back(name);
            events.emplace_back(now, "put " + name);
            if (faultpoint("put " + name) == -2) return ENOSPC;
            if (name.find(putmatch) != kx::Text::npos && ++puts == failput) return puterr;
            return kx::putpieces(name, next);
        };
        e.readfd = [this](int fd) {
            std::deque<std::string>& q = input[fd];
            if (q.empty()) return kx::Text();
            const kx::Text t = q.front();
            q.pop_front();
            return t;
        };
        return e;
    }
};

}  // namespace kxtest
