// Finding our own running programs by their command lines, and ending them.
// The process table is read from /proc directly: no lister or grep child to
// wait for, and no process is lost because a word such as "grep" stands in
// its path. A process is taken only when it runs the program looked for, so
// that an editor, a pager or man that merely names one of our programs is
// left alone.
#include "platform/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/stop.h"

namespace kx {

namespace {

// The whole of a small /proc file, read through the directory descriptor of /proc.
Text readat(int dir, const char* name) {
    Text t;
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return t;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            t.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return t;
}

// Control characters as the process lister shows them.
Text shown(Text arg) {
    for (char& c : arg) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = '?';
    }
    return arg;
}

Text basename(const Text& word) {
    const std::size_t slash = word.rfind('/');
    return slash == Text::npos ? word : word.substr(slash + 1);
}

// A program's name without its folder and version: python3.11 is python,
// wish8.6 is wish.
Text plainname(const Text& word) {
    Text n = basename(word);
    while (!n.empty() && (std::isdigit(static_cast<unsigned char>(n.back())) || n.back() == '.')) n.pop_back();
    return n;
}

bool isshell(const Text& n) {
    for (const char* s : {"sh", "dash", "bash", "ash", "ksh", "mksh", "zsh"})
        if (n == s) return true;
    return false;
}

// Programs that run a script named as their first argument after the options.
bool isinterpreter(const Text& n) {
    if (isshell(n)) return true;
    for (const char* s : {"env", "wish", "tclsh", "expect", "perl", "python", "ruby", "node"})
        if (n == s) return true;
    return false;
}

// Where a program word starts: the argument, and the offset in it.
using WordStart = std::pair<std::size_t, std::size_t>;

// The program words of a process (see matchlines), by where each starts.
std::vector<WordStart> programwords(const std::vector<Text>& args) {
    std::vector<WordStart> starts;
    const auto word = [&](std::size_t i) {
        starts.push_back({i, 0});
        const std::size_t slash = args[i].rfind('/');
        if (slash != Text::npos && slash + 1 < args[i].size()) starts.push_back({i, slash + 1});
    };
    std::size_t i = 0;
    // A few levels (env running wish running a script) are all that occur;
    // the bound only keeps a strange line from looping.
    for (int level = 0; i < args.size() && level < 8; ++level) {
        word(i);
        const Text name = plainname(args[i]);
        if (!isinterpreter(name)) break;
        const bool shell = isshell(name);
        bool command = false;  // a shell's -c: the next word is a command text
        std::size_t j = i + 1;
        for (; j < args.size(); ++j) {
            const Text& a = args[j];
            if (a == "--") {
                ++j;
                break;
            }
            if (name == "env" && a[0] != '-' && a.find('=') != Text::npos) continue;  // NAME=value
            if (a.size() < 2 || !(a[0] == '-' || (shell && a[0] == '+'))) break;
            if (shell && a[1] != '-' && a.find('c') != Text::npos) command = true;
            if (shell && (a == "-o" || a == "+o" || a == "-O" || a == "+O")) ++j;  // takes a value
        }
        if (j >= args.size()) break;
        if (!command) {
            i = j;  // the script, which may itself be run by an interpreter
            continue;
        }
        const Text& text = args[j];
        const std::size_t first = text.find_first_not_of(' ');
        if (first != Text::npos) {
            starts.push_back({j, first});
            const std::size_t end = text.find(' ', first);
            const std::size_t slash = text.rfind('/', end == Text::npos ? Text::npos : end);
            if (slash != Text::npos && slash >= first && slash + 1 < text.size() && slash + 1 != end)
                starts.push_back({j, slash + 1});
        }
        // The name the command runs under ($0), as a script's name.
        if (j + 1 < args.size()) word(j + 1);
        break;
    }
    return starts;
}

// The arguments of a listed line made by hand (no arguments kept): the words
// after the number field.
std::vector<Text> wordsof(const Text& line) {
    std::vector<Text> words;
    std::size_t p = line.find_first_not_of(' ');
    p = p == Text::npos ? line.size() : line.find(' ', p);
    if (p == Text::npos) return words;
    ++p;
    for (;;) {
        const std::size_t e = line.find(' ', p);
        words.push_back(line.substr(p, e == Text::npos ? Text::npos : e - p));
        if (e == Text::npos) break;
        p = e + 1;
    }
    return words;
}

// Whether re matches at the very start of text: the leftmost match of a
// POSIX expression begins there whenever any match does.
bool matchesatstart(const regex_t& re, const Text& text) {
    regmatch_t m{};
    return regexec(&re, text.c_str(), 1, &m, 0) == 0 && m.rm_so == 0;
}

// Whether re matches from one of the program words of a process.
bool runs(const regex_t& re, const std::vector<Text>& args) {
    for (const auto& [i, off] : programwords(args)) {
        Text from = args[i].substr(off);
        for (std::size_t k = i + 1; k < args.size(); ++k) from += " " + args[k];
        if (matchesatstart(re, from) || matchesatstart(re, " " + from)) return true;
    }
    return false;
}

// Calls f for each process /proc shows: its folder (open), number and name there.
void eachprocess(const std::function<void(int dir, long pid, const Text& name)>& f) {
    DIR* d = opendir("/proc");
    if (!d) return;
    const int dir = dirfd(d);
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || pid <= 0) continue;
        f(dir, pid, Text(e->d_name));
    }
    closedir(d);
}

// What a look at /proc/NAME finds.
enum class Seen {
    Not,       // not one of ours, ended (waiting to be collected) or ending
    Listed,    // ours, with its command line
    Changing,  // ours, and between two programs: exec has replaced its memory
               // and not yet laid out the new program's arguments, so it shows
               // no command line for that moment
};

Seen lookat(int dir, const Text& name, const struct stat& here, uid_t me, Text& cmdline) {
    // The directory first, as it rules out nearly every process: its cwd
    // link can be followed only for a process we may look into. The owner
    // of /proc/PID is the process's user.
    struct stat st{};
    if (fstatat(dir, (name + "/cwd").c_str(), &st, 0) != 0) return Seen::Not;
    if (st.st_dev != here.st_dev || st.st_ino != here.st_ino) return Seen::Not;
    if (fstatat(dir, name.c_str(), &st, 0) != 0 || st.st_uid != me) return Seen::Not;
    cmdline = readat(dir, (name + "/cmdline").c_str());
    if (!cmdline.empty()) return Seen::Listed;
    // No command line: an ended or ending process (its memory gone), a kernel
    // thread, or one in the middle of exec. The state and flags tell them apart.
    const Text stat = readat(dir, (name + "/stat").c_str());
    const std::size_t close = stat.rfind(')');
    if (close == Text::npos) return Seen::Not;
    std::vector<Text> fields;
    for (std::size_t b = close + 2; b < stat.size() && fields.size() < 7;) {
        const std::size_t e = std::min(stat.find(' ', b), stat.size());
        fields.push_back(stat.substr(b, e - b));
        b = e + 1;
    }
    if (fields.size() < 7 || fields[0].empty()) return Seen::Not;
    constexpr unsigned long Exiting = 0x4, KernelThread = 0x200000;  // PF_EXITING, PF_KTHREAD
    const char state = fields[0][0];
    const unsigned long flags = std::strtoul(fields[6].c_str(), nullptr, 10);
    if (state == 'Z' || state == 'X' || (flags & (Exiting | KernelThread))) return Seen::Not;
    return Seen::Changing;
}

}  // namespace

Text lookuptext(const Text& Cmd) {
    Text t;
    for (char c : Cmd)
        if (c != '"') t += c;
    return t.substr(0, 55);
}

Text listedline(long pid, const Text& cmdline) {
    Text args = cmdline;
    while (!args.empty() && args.back() == '\0') args.pop_back();
    for (char& c : args) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\0')
            c = ' ';
        else if (u < 32 || u == 127)
            c = '?';
    }
    char field[32];
    std::snprintf(field, sizeof field, "%5ld ", pid);
    return field + args;
}

ListedProc listedproc(long pid, const Text& cmdline) {
    ListedProc p{pid, listedline(pid, cmdline), {}};
    Text args = cmdline;
    while (!args.empty() && args.back() == '\0') args.pop_back();
    for (std::size_t b = 0;;) {
        const std::size_t e = args.find('\0', b);
        p.args.push_back(shown(args.substr(b, e == Text::npos ? Text::npos : e - b)));
        if (e == Text::npos) break;
        b = e + 1;
    }
    return p;
}

std::vector<ListedProc> matchlines(const std::vector<ListedProc>& procs, const Text& Look) {
    std::vector<ListedProc> found;
    regex_t re;
    const int bad = regcomp(&re, Look.c_str(), 0);
    if (bad != 0) {
        char why[256];
        regerror(bad, &re, why, sizeof why);
        std::fprintf(stderr, "[getprocn]: lookup text is no regular expression (%s): %s\n", why, Look.c_str());
        return found;
    }
    for (const ListedProc& p : procs)
        if (runs(re, p.args.empty() ? wordsof(p.line) : p.args)) found.push_back(p);
    regfree(&re);
    return found;
}

std::vector<ListedProc> ownprocesses() {
    std::vector<ListedProc> procs;
    struct stat here{};
    if (stat(".", &here) != 0) return procs;
    const uid_t me = geteuid();
    std::vector<long> changing;
    eachprocess([&](int dir, long pid, const Text& name) {
        Text cmdline;
        switch (lookat(dir, name, here, me, cmdline)) {
            case Seen::Listed: procs.push_back(listedproc(pid, cmdline)); break;
            case Seen::Changing: changing.push_back(pid); break;
            case Seen::Not: break;
        }
    });
    // Between two programs only for a moment, unless the machine is busy:
    // looked at again until each shows its new command line or is gone,
    // within a bound.
    const double until = monotonic() + ChangingWait;
    while (!changing.empty() && monotonic() < until) {
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
        const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) break;
        std::vector<long> still;
        for (long pid : changing) {
            Text cmdline;
            switch (lookat(dir, std::to_string(pid), here, me, cmdline)) {
                case Seen::Listed: procs.push_back(listedproc(pid, cmdline)); break;
                case Seen::Changing: still.push_back(pid); break;
                case Seen::Not: break;
            }
        }
        ::close(dir);
        changing = std::move(still);
    }
    std::sort(procs.begin(), procs.end(), [](const ListedProc& a, const ListedProc& b) { return a.pid < b.pid; });
    return procs;
}

Num getprocn(const Text& Cmd) {
    const std::vector<ListedProc> found = matchlines(ownprocesses(), lookuptext(Cmd));
    Text lines;
    std::vector<double> pids;
    for (const ListedProc& p : found) {
        lines += p.line + "\n";
        pids.push_back(static_cast<double>(p.pid));
    }
    writefile(Text("procn"), lines);
    return Num::vector(std::move(pids), Elt::Int);
}

Text killcmd(const Num& ProcN) {
    if (ProcN.empty()) return Text();
    Text cmd = "kill ";
    for (std::size_t i = 0; i < ProcN.size(); ++i) {
        char field[32];
        std::snprintf(field, sizeof field, "%7ld", static_cast<long>(ProcN.v[i]));
        if (i > 0 && field[0] != ' ') cmd += ' ';
        cmd += field;
    }
    return cmd;
}

void killproc(const Num& ProcN) {
    // A stray number must never end init, a process group or ourselves.
    const long self = static_cast<long>(getpid());
    std::vector<double> keep;
    for (double p : ProcN.v)
        if (p > 1 && static_cast<long>(p) != self) keep.push_back(p);
    if (keep.empty()) return;
    // Each process held by a descriptor before it is asked to end: what is
    // awaited and killed below is that process, never one that takes its
    // number once it has gone.
    std::vector<int> ends;
    for (double p : keep) {
        const int fd = processfd(static_cast<pid_t>(p));
        if (fd >= 0) ends.push_back(fd);
    }
    // A stop signal must not cut this short (it is how quit ends the windows
    // and viewers), and a program that does not go on the request must not
    // outlive the session: the request, a bounded wait, then SIGKILL. Nothing
    // is said: a process that has ended meanwhile is no failure.
    if (ownshell(killcmd(Num::vector(std::move(keep), Elt::Int)) + " >/dev/null 2>&1", KillWait) == -1)
        for (int fd : ends) signalprocess(fd, SIGTERM);
    const double until = monotonic() + KillWait;
    for (;;) {
        std::vector<pollfd> running;
        for (int fd : ends)
            if (fd >= 0) running.push_back({fd, POLLIN, 0});
        if (running.empty()) break;
        const double left = until - monotonic();
        if (left <= 0) {
            for (const pollfd& p : running) signalprocess(p.fd, SIGKILL);
            break;
        }
        if (::poll(running.data(), running.size(), static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
        for (const pollfd& p : running)
            if (p.revents)
                for (int& fd : ends)
                    if (fd == p.fd) {
                        ::close(fd);
                        fd = -1;
                    }
    }
    for (int fd : ends)
        if (fd >= 0) ::close(fd);
}

}  // namespace kx
