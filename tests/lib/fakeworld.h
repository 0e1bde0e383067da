// A fake outside world for tests: a clock that moves only when slept on (or
// when a test moves it), a shell that records its commands (and runs them,
// or fails them, when asked), a process lookup that answers from a script,
// source pipes that give scripted text, file puts (whole or in pieces) that
// are real but can be made to fail on the Nth call, and fault points: any one
// step of the shell, the pipes, the puts, the reads by name, the renames and
// removals, the temporary files and folders, the looks at where a replace
// writes, the folder syncs, the checks and reads of a record of renames and
// the folders opened, placed, locked and listed and the names looked at and
// locked by the start's clean-up failed in turn, before it runs,
// after it ran with half its output left, or from it on. It starts from a world whose
// every step fails (kx::failingworld) and gives each step itself; those it
// leaves real are taken from the real world by name.
#pragma once

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/processes.h"
#include "world/world.h"
#include "lib/realworld.h"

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
    // ones that print (lpacol, lpr), which go nowhere. buildpage runs: a
    // print sends only a page that it wrote.
    std::function<bool(const std::string&)> realerr = [](const std::string& c) {
        return c.rfind("lpacol", 0) != 0 && c.rfind("lpr", 0) != 0 && c.find("| lpr") == std::string::npos;
    };
    // What a source's descriptor gives, one text per read; none left: nothing.
    std::map<int, std::deque<std::string>> input;
    // File puts: real, counted; the call numbered failput (from 1) among those
    // whose name holds putmatch fails with puterr, and writes nothing (the
    // temporary file of a replace counts by the name it replaces).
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
    // ending in "&"; each program of a pipeline a step of its own), every
    // pipe, file put and read by name, every rename,
    // removal, temporary folder or file and folder sync, every look at where
    // a replace writes (World replacing), every check, hold and read of a
    // record of renames (World check, hold, readown), and every folder
    // opened, listed, locked or gone up from and name looked at or locked in
    // one, and every path resolved (World openfolder, list, lockfolder,
    // openup, checkat, locktemp, resolve) is a step, counted from 1 while
    // countsteps is on. The user we run as is no step: it cannot fail. The
    // step numbered failstep fails as fault says: a command with exit status
    // 1, a pipe that gives nothing, a put, a temporary file or folder with
    // ENOSPC, a read refused with EIO, a rename, removal, sync, look, check,
    // hold, opening, listing, lock or resolve with EIO (a look, check, hold,
    // opening, listing or resolve changes nothing: failed after it ran is
    // failed; a lock failed after it was taken is held till it is let go).
    enum class Fault {
        Before,  // the step fails without running (a transient fault)
        After,   // it runs, then fails with what it did left: half of a file
                 // written or of a command's output, a rename or removal done
        From,    // it and every step after it fail without running (a full disk)
    };
    bool countsteps = false;
    int steps = 0, failstep = 0;
    Fault fault = Fault::Before;
    // "shell CMD", "pipe CMD", "put NAME", "read NAME", "rename FROM TO",
    // "remove PATH" (by path, or a name in a folder as FOLDER/NAME),
    // "removedir FOLDER/NAME", "tempdir TEMPLATE", "puttemp TARGET",
    // "replacing NAME", "sync FOLDER", "check PATH", "hold PATH", "open PATH",
    // "list FOLDER", "up FOLDER", "lockfolder FOLDER", "lock FOLDER/NAME",
    // "resolve PATH" (the working directory as "."), in order
    std::vector<std::string> stepnames;
    std::string failed;                  // the (first) step that was failed
    enum class Act { Go, Fail, FailAfter };
    Act faultpoint(const std::string& what) {
        if (!countsteps || (what.size() > 1 && what.compare(what.size() - 1, 1, "&") == 0)) return Act::Go;
        stepnames.push_back(what);
        ++steps;
        if (failstep <= 0 || steps < failstep || (steps > failstep && fault != Fault::From)) return Act::Go;
        if (steps == failstep) failed = what;
        return fault == Fault::After ? Act::FailAfter : Act::Fail;
    }

    // The programs of a pipeline, each a step of its own: "a | b" runs two
    // programs, and the shell gives only the last one's status. Split where a
    // "|" stands outside quotes ("||" is no pipe).
    static std::vector<std::string> stages(const std::string& c) {
        std::vector<std::string> parts(1);
        char quote = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const char ch = c[i];
            if (ch == '\\' && quote != '\'' && i + 1 < c.size()) {
                parts.back() += c.substr(i++, 2);  // an escaped character stands for itself
                continue;
            }
            if (quote) {
                if (ch == quote) quote = 0;
            } else if (ch == '\'' || ch == '"') {
                quote = ch;
            } else if (ch == '|' && (i + 1 == c.size() || c[i + 1] != '|') && (i == 0 || c[i - 1] != '|')) {
                parts.emplace_back();
                continue;
            }
            parts.back() += ch;
        }
        for (std::string& p : parts) {
            const std::size_t a = p.find_first_not_of(' '), b = p.find_last_not_of(' ');
            p = a == std::string::npos ? "" : p.substr(a, b - a + 1);
        }
        return parts;
    }
    // The fault point of a command: each program of a pipeline is a step of
    // its own ("shell PROGRAM ARGS"). A program failed before it runs, or from
    // it on, is one that fails at once (as a program the shell cannot start):
    // cmd is then the pipeline as the shell runs it, the others around it run.
    // failedstage tells whether any program was failed so.
    Act commandpoint(const std::string& kind, const std::string& c, std::string& cmd, bool& failedstage) {
        failedstage = false;
        cmd = c;
        const std::vector<std::string> parts = stages(c);
        if (parts.size() < 2 || (c.size() > 1 && c.back() == '&')) return faultpoint(kind + " " + c);
        Act act = Act::Go;
        cmd.clear();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Act a = faultpoint(kind + " " + parts[i]);
            if (a == Act::FailAfter) act = Act::FailAfter;
            failedstage |= a == Act::Fail;
            cmd += (i ? " | " : "") + (a == Act::Fail ? std::string("(exit 1)") : parts[i]);
        }
        return act;
    }
    // The status of a pipeline whose program was failed, not run for real: the last program's.
    static bool laststagefailed(const std::string& cmd) {
        const std::vector<std::string> parts = stages(cmd);
        return parts.back() == "(exit 1)";
    }

    // An open folder as a step names it: its path below the working
    // directory, relative to it ("." for the working directory itself), or
    // its whole path elsewhere.
    static std::filesystem::path folderat(int folder) {
        std::error_code ec;
        const std::filesystem::path at = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
        const std::filesystem::path here = std::filesystem::current_path(ec);
        std::filesystem::path rel = at.lexically_relative(here);
        if (ec || rel.empty() || *rel.begin() == "..") rel = at;
        return rel;
    }
    // A name in an open folder as a step names it: the folder's path and the name.
    static std::string within(int folder, const std::string& name) {
        const std::filesystem::path rel = folderat(folder);
        return rel == "." ? name : (rel / name).string();
    }

    // A file cut to half its length, as a write or a program stopped half-way leaves it.
    static void halve(const std::string& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) std::filesystem::resize_file(path, size / 2, ec);
    }
    // The file a command writes: its output redirected with " > ", or what gzip makes.
    static std::string output(const std::string& c) {
        std::string out;
        if (const std::size_t at = c.rfind(" > "); at != std::string::npos) out = c.substr(at + 3);
        else if (c.rfind("gzip ", 0) == 0) out = c.substr(c.rfind(' ') + 1);
        if (out.size() >= 2 && out.front() == '\'' && out.back() == '\'') {
            std::string plain;  // a word quoted as shellword quotes it
            for (std::size_t i = 1; i + 1 < out.size(); ++i) {
                if (out.compare(i, 4, "'\\''") == 0) {
                    plain += '\'';
                    i += 3;
                } else {
                    plain += out[i];
                }
            }
            out = plain;
        }
        if (!out.empty() && c.rfind("gzip ", 0) == 0) out += ".gz";
        return out;
    }

    // A command failed after it ran: half its output left, exit status 1.
    static int failedafter(const std::string& c) {
        if (const std::string o = output(c); !o.empty()) halve(o);
        return 1 << 8;
    }
    // A step that changes files (a rename, a removal, a sync): failed with EIO
    // before it runs, or done and then said as failed.
    template <typename Real>
    int changed(const std::string& what, const Real& real) {
        const Act act = faultpoint(what);
        if (act == Act::Fail) return EIO;
        const int err = real();
        return act == Act::FailAfter ? EIO : err;
    }

    int run(const std::string& c) {
        commands.push_back(c);
        events.emplace_back(now, "shell " + c);
        std::string cmd;
        bool failedstage = false;
        const Act act = commandpoint("shell", c, cmd, failedstage);
        if (act == Act::Fail) return 1 << 8;
        int st = 0;
        if (runreal || (realcmd && realcmd(c))) st = kx::shell(cmd);
        else if (failedstage && laststagefailed(cmd)) st = 1 << 8;
        else if (status) st = status(c);
        return act == Act::FailAfter ? failedafter(c) : st;
    }

    kx::World env() {
        const kx::World& realw = realworld();
        kx::World e = kx::failingworld();
        // Real as they are: what a name is, whether it can be read, the stop
        // signal's look, and the user we run as.
        e.look = realw.look;
        e.readable = realw.readable;
        e.stopping = realw.stopping;
        e.user = realw.user;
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
            std::string cmd;
            bool failedstage = false;
            const Act act = commandpoint("shell", c, cmd, failedstage);
            if (act == Act::Fail) return err = "fault point", 1 << 8;
            int st = status ? status(c) : 0;
            if (!st && (runreal || (realerr && realerr(c)))) st = kx::shellerr(cmd, err);
            else if (failedstage && laststagefailed(cmd)) st = 1 << 8;
            if (act != Act::FailAfter) return st;
            return err = "fault point", failedafter(c);
        };
        e.pipe = [this](const kx::Text& c, const kx::Text& in) {
            commands.push_back(c);
            std::string cmd;
            bool failedstage = false;
            const Act act = commandpoint("pipe", c, cmd, failedstage);
            if (act == Act::Fail) return kx::Text();
            const kx::Text out = kx::pipe(cmd, in);
            return act == Act::FailAfter ? out.substr(0, out.size() / 2) : out;
        };
        e.rename = [this, real = realw.rename](const kx::Text& from, const kx::Text& to) {
            return changed("rename " + from + " " + to, [&] { return real(from, to); });
        };
        e.remove = [this, real = realw.remove](const kx::Text& path) {
            return changed("remove " + path, [&] { return real(path); });
        };
        e.removeat = [this, real = realw.removeat](int folder, const kx::Text& name) {
            return changed("remove " + within(folder, name), [&] { return real(folder, name); });
        };
        e.removedirat = [this, real = realw.removedirat](int folder, const kx::Text& name) {
            return changed("removedir " + within(folder, name), [&] { return real(folder, name); });
        };
        // A folder is made or not: there is nothing half-made to leave.
        e.tempdir = [this, real = realw.tempdir](const kx::Text& tmpl, kx::TempFolder& made) {
            return faultpoint("tempdir " + tmpl) != Act::Go ? ENOSPC : real(tmpl, made);
        };
        // After: half of the temporary file is left under its name (as when
        // the write fails and so does its removal); the caller is not told it.
        e.puttemp = [this, real = realw.puttemp](const kx::Text& target, std::string_view text,
                                             std::optional<mode_t> mode, bool synced, kx::Text& temp,
                                             kx::Descriptor& held) {
            const Act act = faultpoint("puttemp " + target);
            if (act == Act::Fail) return ENOSPC;
            if (act == Act::Go) {
                if (target.find(putmatch) != kx::Text::npos && ++puts == failput) return puterr;
                return real(target, text, mode, synced, temp, held);
            }
            kx::Text left;
            kx::Descriptor dropped;
            if (real(target, text, mode, synced, left, dropped) == 0) halve(left);
            return ENOSPC;
        };
        e.syncfolder = [this, real = realw.syncfolder](const kx::Text& folder) {
            return changed("sync " + folder, [&] { return real(folder); });
        };
        // After: half the text written in place.
        e.putfile = [this](const kx::Text& name, const kx::Text& text, kx::Put how) {
            put.push_back(name);
            events.emplace_back(now, "put " + name);
            const Act act = faultpoint("put " + name);
            if (act == Act::Fail) return ENOSPC;
            if (act == Act::FailAfter) {
                kx::putfile(name, std::string_view(text).substr(0, text.size() / 2), how);
                return ENOSPC;
            }
            if (name.find(putmatch) != kx::Text::npos && ++puts == failput) return puterr;
            return kx::putfile(name, text, how);
        };
        e.replacing = [this, real = realw.replacing](const kx::Text& name, kx::Replacing& out) {
            return faultpoint("replacing " + name) != Act::Go ? EIO : real(name, out);
        };
        e.readname = [this, real = realw.readname](const kx::Text& name, kx::Text& refused) {
            if (faultpoint("read " + name) != Act::Go) return refused = "Input/output error", kx::Text();
            return real(name, refused);
        };
        e.check = [this, real = realw.check](const kx::Text& path, kx::FileInfo& what) {
            return faultpoint("check " + path) != Act::Go ? EIO : real(path, what);
        };
        e.checkat = [this, real = realw.checkat](int folder, const kx::Text& name, kx::FileInfo& what) {
            return faultpoint("check " + within(folder, name)) != Act::Go ? EIO : real(folder, name, what);
        };
        e.openfolder = [this, real = realw.openfolder](const kx::Text& path, kx::Descriptor& folder,
                                                       kx::FileInfo& what) {
            return faultpoint("open " + path) != Act::Go ? EIO : real(path, folder, what);
        };
        e.list = [this, real = realw.list](int folder, std::vector<kx::Text>& names) {
            if (faultpoint("list " + folderat(folder).string()) == Act::Go) return real(folder, names);
            names.clear();
            return EIO;
        };
        e.openup = [this, real = realw.openup](int folder, kx::Descriptor& above, kx::FileInfo& what) {
            return faultpoint("up " + folderat(folder).string()) != Act::Go ? EIO : real(folder, above, what);
        };
        e.resolve = [this, real = realw.resolve](const kx::Text& path, kx::Text& resolved) {
            return faultpoint("resolve " + path) != Act::Go ? EIO : real(path, resolved);
        };
        e.locktemp = [this, real = realw.locktemp](int folder, const kx::Text& name, bool isfolder,
                                                   kx::Descriptor& held, kx::FileInfo& what) {
            return changed("lock " + within(folder, name), [&] { return real(folder, name, isfolder, held, what); });
        };
        e.lockfolder = [this, real = realw.lockfolder](int folder, double seconds) {
            return changed("lockfolder " + folderat(folder).string(), [&] { return real(folder, seconds); });
        };
        e.hold = [this, real = realw.hold](const kx::Text& path, kx::Descriptor& held, kx::FileInfo& what) {
            return faultpoint("hold " + path) != Act::Go ? EIO : real(path, held, what);
        };
        e.readown = [this, real = realw.readown](const kx::Text& name, std::size_t most, kx::Text& refused,
                                             kx::FileInfo& opened) {
            if (faultpoint("read " + name) != Act::Go) return refused = "Input/output error", kx::Text();
            return real(name, most, refused, opened);
        };
        e.openread = [this, real = realw.openread](const kx::Text& name, kx::Text& refused) {
            if (faultpoint("read " + name) != Act::Go) return refused = "Input/output error", kx::PieceReader{};
            return real(name, refused);
        };
        // A file written in pieces counts as a put like any other.
        e.putpieces = [this](const kx::Text& name, const std::function<std::string_view()>& next) {
            put.push_back(name);
            events.emplace_back(now, "put " + name);
            const Act act = faultpoint("put " + name);
            if (act == Act::Fail) return ENOSPC;
            if (act == Act::FailAfter) {
                kx::putpieces(name, next);
                halve(name);
                return ENOSPC;
            }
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
