// The checker of the layering. It reads the text as the compiler's first
// steps would (comments out, literals blanked), never builds: fast enough to
// run with the unit tests, and exact enough to name the line.
#include "layout/layering.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kx::layout {

namespace {

bool identchar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// Each line twice: without comments (what the preprocessor reads), and
// without the contents of string and character literals as well (what a
// name is looked for in; a name in a message is no call).
struct Lexed {
    std::vector<std::string> code;
    std::vector<std::string> bare;
};

Lexed lex(const std::string& text) {
    enum class In { Code, LineComment, BlockComment, String, Char, Raw };
    In in = In::Code;
    std::string code, bare, rawend;
    Lexed out;
    auto endline = [&] {
        out.code.push_back(code);
        out.bare.push_back(bare);
        code.clear();
        bare.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\n') {
            if (in == In::LineComment) in = In::Code;
            // An unclosed quote ends with its line, as the compiler takes it.
            if (in == In::String || in == In::Char) in = In::Code;
            endline();
            continue;
        }
        switch (in) {
        case In::Code:
            if (c == '/' && next == '/') {
                in = In::LineComment;
                ++i;
            } else if (c == '/' && next == '*') {
                in = In::BlockComment;
                code += ' ';
                bare += ' ';
                ++i;
            } else if (c == '"') {
                // R"delim( ... )delim", the R alone or after u8, u, U or L.
                std::size_t t = code.size();
                while (t > 0 && identchar(code[t - 1])) --t;
                const std::string prefix = code.substr(t);
                if (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR") {
                    const std::size_t open = text.find('(', i + 1);
                    const std::size_t stop = std::min(open, text.find('\n', i + 1));
                    if (open != std::string::npos && stop == open) {
                        rawend = ")" + text.substr(i + 1, open - i - 1) + "\"";
                        in = In::Raw;
                        code += text.substr(i, open - i + 1);
                        bare += "\"";
                        i = open;
                        break;
                    }
                }
                in = In::String;
                code += c;
                bare += c;
            } else if (c == '\'') {
                // A digit separator (1'000) is no quote.
                std::size_t t = code.size();
                while (t > 0 && identchar(code[t - 1])) --t;
                code += c;
                if (t < code.size() - 1 && digit(code[t])) {
                    bare += c;
                } else {
                    in = In::Char;
                    bare += c;
                }
            } else {
                code += c;
                bare += c;
            }
            break;
        case In::LineComment:
            if (c == '\\' && next == '\n') {
                endline();
                ++i;
            }
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                in = In::Code;
                ++i;
            }
            break;
        case In::String:
        case In::Char:
            code += c;
            if (c == '\\' && next != '\n' && next != '\0') {
                code += next;
                ++i;
            } else if (c == (in == In::String ? '"' : '\'')) {
                bare += c;
                in = In::Code;
            }
            break;
        case In::Raw:
            if (text.compare(i, rawend.size(), rawend) == 0) {
                code += rawend;
                bare += "\"";
                i += rawend.size() - 1;
                in = In::Code;
            } else {
                code += c;
            }
            break;
        }
    }
    endline();
    return out;
}

struct Include {
    int line;
    bool angle;
    std::string path;
};

std::vector<Include> includes(const Lexed& l) {
    std::vector<Include> out;
    for (std::size_t n = 0; n < l.code.size(); ++n) {
        const std::string& s = l.code[n];
        std::size_t i = s.find_first_not_of(" \t");
        if (i == std::string::npos || s[i] != '#') continue;
        i = s.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || s.compare(i, 7, "include") != 0) continue;
        i = s.find_first_not_of(" \t", i + 7);
        if (i == std::string::npos || (s[i] != '"' && s[i] != '<')) continue;
        const char close = s[i] == '"' ? '"' : '>';
        const std::size_t end = s.find(close, i + 1);
        if (end == std::string::npos) continue;
        out.push_back({int(n + 1), s[i] == '<', s.substr(i + 1, end - i - 1)});
    }
    return out;
}

std::string firstpart(const std::string& path) { return path.substr(0, path.find('/')); }

// Headers of the operating system's interface: files and descriptors,
// processes, signals, terminals, the clock and sleeps, threads, the display.
const std::set<std::string, std::less<>> OsHeaders = {
    "unistd.h", "fcntl.h",    "spawn.h",  "signal.h",  "csignal",   "dirent.h",   "poll.h",    "termios.h",
    "pty.h",    "utmp.h",     "pwd.h",    "grp.h",     "dlfcn.h",   "pthread.h",  "sched.h",   "semaphore.h",
    "mqueue.h", "syslog.h",   "glob.h",   "wordexp.h", "ftw.h",     "fts.h",      "netdb.h",   "ifaddrs.h",
    "time.h",   "ctime",      "utime.h",  "execinfo.h", "fstream",  "filesystem", "thread",    "chrono",
    "future",
};
const char* const OsHeaderFolders[] = {"sys/", "linux/", "asm/", "bits/", "netinet/", "arpa/", "net/", "X11/"};

// Macros that only decode a number: a wait status is worded as text anywhere.
// (wait() itself, declared beside them, is still caught as a call.)
const std::set<std::string, std::less<>> DecodingHeaders = {"sys/wait.h"};
// Types only: the ids and sizes that the World's kinds speak in (uid_t,
// off_t, mode_t) name the system's things but do nothing to it.
const std::set<std::string, std::less<>> TypeHeaders = {"sys/types.h"};

bool osheader(const std::string& h) {
    if (DecodingHeaders.count(h) || TypeHeaders.count(h)) return false;
    if (OsHeaders.count(h)) return true;
    for (const char* f : OsHeaderFolders)
        if (h.rfind(f, 0) == 0) return true;
    return false;
}

// Calls of the operating system by name (the C library's and POSIX's).
// The standard streams are not among them: messages on standard output and
// error are every room's own.
const std::set<std::string, std::less<>> OsCalls = {
    // files and descriptors
    "open", "openat", "creat", "read", "write", "pread", "pwrite", "readv", "writev", "close", "lseek", "dup",
    "dup2", "dup3", "pipe", "pipe2", "fcntl", "ioctl", "fsync", "fdatasync", "sync", "ftruncate", "truncate",
    "stat", "lstat", "fstat", "fstatat", "statx", "access", "faccessat", "unlink", "unlinkat", "rename",
    "renameat", "link", "symlink", "readlink", "mkdir", "mkdirat", "rmdir", "chdir", "fchdir", "getcwd",
    "chmod", "fchmod", "chown", "umask", "mkstemp", "mkostemp", "mkdtemp", "mkfifo", "mknod", "opendir",
    "fdopendir", "readdir", "closedir", "scandir", "realpath", "flock", "lockf", "mmap", "munmap", "select",
    "pselect", "poll", "ppoll", "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "inotify_init",
    "inotify_init1", "inotify_add_watch", "sendfile",
    // files of the C library
    "fopen", "freopen", "fdopen", "fclose", "tmpfile", "tmpnam", "popen", "pclose", "fileno",
    // processes
    "fork", "vfork", "clone", "execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "fexecve",
    "posix_spawn", "posix_spawnp", "system", "wait", "waitpid", "waitid", "wait3", "wait4", "kill", "killpg",
    "getpid", "getppid", "getpgrp", "getpgid", "setpgid", "setsid", "getuid", "geteuid", "getgid", "getegid", "getrlimit", "setrlimit", "prctl",
    "syscall", "daemon", "exit", "_exit", "_Exit", "quick_exit", "atexit", "at_quick_exit", "abort",
    "pthread_create",
    // signals
    "signal", "sigaction", "sigprocmask", "pthread_sigmask", "raise", "sigwait", "sigsuspend", "alarm", "pause",
    // the environment
    "getenv", "secure_getenv", "setenv", "unsetenv", "putenv", "clearenv",
    // terminals
    "isatty", "ttyname", "tcgetattr", "tcsetattr", "cfmakeraw", "openpty", "forkpty", "posix_openpt",
    "grantpt", "unlockpt", "ptsname",
    // the clock and sleeps
    "time", "clock", "clock_gettime", "gettimeofday", "sleep", "usleep", "nanosleep", "clock_nanosleep",
    "localtime", "localtime_r",
    // the display
    "XOpenDisplay",
};
// Names that reach the system wherever they stand, called or not: file
// streams, the file system library, threads and their sleeps, the clocks,
// standard input (kavex reads its commands through its sources), the environment.
const std::set<std::string, std::less<>> OsNames = {
    "ofstream",      "ifstream",      "fstream",   "wofstream",    "wifstream",    "wfstream",
    "basic_ofstream", "basic_ifstream", "basic_fstream", "filebuf", "basic_filebuf", "filesystem",
    "this_thread",   "jthread",       "system_clock", "steady_clock", "high_resolution_clock", "file_clock",
    "utc_clock",     "cin",           "wcin",      "stdin",        "environ",
};
// Names that reach the system only as std::NAME (others use them for their own).
const std::set<std::string, std::less<>> OsStdNames = {"thread", "async"};

enum class Qual { None, Member, Std, Global, Other };

// How the name that starts at i is reached: obj.name, p->name, std::name, ::name, ns::name.
Qual qualof(const std::string& s, std::size_t i) {
    std::size_t j = i;
    while (j > 0 && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
    if (j >= 1 && s[j - 1] == '.') return Qual::Member;
    if (j >= 2 && s[j - 2] == '-' && s[j - 1] == '>') return Qual::Member;
    if (j < 2 || s[j - 2] != ':' || s[j - 1] != ':') return Qual::None;
    j -= 2;
    while (j > 0 && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
    if (j == 0 || (!identchar(s[j - 1]) && s[j - 1] != '>')) return Qual::Global;
    std::size_t t = j;
    while (t > 0 && identchar(s[t - 1])) --t;
    return s.compare(t, j - t, "std") == 0 && j - t == 3 ? Qual::Std : Qual::Other;
}

// The number of arguments of the call whose "(" is at open, or -1 when its ")" is not on the line.
int argcount(const std::string& s, std::size_t open) {
    int depth = 0, commas = 0;
    bool any = false;
    for (std::size_t k = open; k < s.size(); ++k) {
        const char c = s[k];
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) return any ? commas + 1 : 0;
        } else if (depth == 1 && c == ',') ++commas;
        else if (depth == 1 && c != ' ' && c != '\t') any = true;
    }
    return -1;
}

// How many arguments a declaration whose "(" is at open takes: at least
// fewest (its parameters without a default), at most most; unknown when its
// ")" is not on its line.
struct Arity {
    int fewest = 0, most = 0;
    bool known = false;
    bool takes(int n) const { return !known || n < 0 || (n >= fewest && n <= most); }
};
Arity arityof(const std::string& s, std::size_t open) {
    int depth = 0, params = 0, defaults = 0;
    bool any = false, defaulted = false;
    for (std::size_t k = open; k < s.size(); ++k) {
        const char c = s[k];
        if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
        else if (c == ')' || c == ']' || c == '}' || c == '>') {
            if (--depth == 0) {
                if (any) ++params, defaults += defaulted;
                return {params - defaults, params, true};
            }
        } else if (depth == 1 && c == ',') {
            ++params;
            defaults += defaulted;
            defaulted = false;
        } else if (depth == 1 && c == '=') defaulted = true;
        else if (depth == 1 && c != ' ' && c != '\t') any = true;
    }
    return {};
}

// The functions a file declares or defines at namespace scope: a line that
// starts at its first column with a type and then the name and its "(";
// each with the arities of its declarations.
std::map<std::string, std::vector<Arity>> declarations(const Lexed& l) {
    std::map<std::string, std::vector<Arity>> out;
    for (const std::string& s : l.bare) {
        if (s.empty() || !identchar(s[0]) || digit(s[0])) continue;
        std::size_t w = 0;
        while (w < s.size() && identchar(s[w])) ++w;
        const std::string first = s.substr(0, w);
        if (first == "namespace" || first == "using" || first == "return" || first == "extern" ||
            first == "typedef" || first == "static_assert")
            continue;
        // An initialised variable (T x = f(...)) declares no f.
        const std::size_t open = s.find('(');
        if (open == std::string::npos || s.find('=') < open) continue;
        std::size_t e = open;
        while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
        std::size_t b = e;
        while (b > 0 && identchar(s[b - 1])) --b;
        if (b == e || b == 0 || qualof(s, b) != Qual::None) continue;
        out[s.substr(b, e - b)].push_back(arityof(s, open));
    }
    return out;
}

struct Parsed {
    Lexed lexed;
    std::vector<Include> includes;
    std::set<std::string> declared;
    std::map<std::string, std::vector<Arity>> arities;
};

bool maker(const std::string& path) {
    return std::find(std::begin(MakerFiles), std::end(MakerFiles), path) != std::end(MakerFiles);
}
// A file named for a header of real steps.
bool mayreach(const std::string& path, const std::string& header) {
    for (const RealStepFile& f : RealStepFiles)
        if (path == f.path && header == f.header) return true;
    return false;
}

void add(std::vector<Hit>& hits, const std::string& path, int line, Fault f, std::string what, std::string why) {
    hits.push_back({path, line, f, std::move(what), std::move(why)});
}

void checkincludes(const std::string& path, const Room& rule, const Parsed& p, std::vector<Hit>& hits) {
    const std::string room = rule.name;
    for (const Include& inc : p.includes) {
        const std::string to = firstpart(inc.path);
        const int floor = inc.path.find('/') == std::string::npos ? -1 : floorof(to);
        if (floor < 0) {
            if (inc.angle) {
                if (!rule.system && osheader(inc.path))
                    add(hits, path, inc.line, Fault::OsHeader, inc.path,
                        "includes <" + inc.path + ">, a header of the operating system: " + room +
                            "/ calls no system; it is reached through kx::World or platform/'s functions");
            } else {
                add(hits, path, inc.line, Fault::NoRoomPath, inc.path,
                    "includes \"" + inc.path + "\": a header of ours is named from the top, by its room "
                    "(\"room/name.h\")");
            }
            continue;
        }
        if (to == room) continue;
        const bool realsteps = to == "platform" && rule.worldonly;
        bool flagged = false;
        if (realsteps && !mayreach(path, inc.path)) {
            add(hits, path, inc.line, Fault::RealSteps, inc.path,
                "includes " + inc.path + ", which declares real steps: " + room +
                    "/ reaches the outside only through the World (world/world.h); only the files "
                    "named in tests/layout/layering.h RealStepFiles may include it");
            flagged = true;
        }
        if (floor > rule.floor) {
            add(hits, path, inc.line, Fault::Above, inc.path, "includes " + inc.path + ": " + to + " is above " + room);
            flagged = true;
        } else if (floor == rule.floor) {
            add(hits, path, inc.line, Fault::Above, inc.path,
                "includes " + inc.path + ": " + to + " and " + room + " share a floor and include neither the other");
            flagged = true;
        }
        if (!flagged && !realsteps && !listed(rule, to))
            add(hits, path, inc.line, Fault::NotListed, inc.path,
                "includes " + inc.path + ": " + room + "/ takes nothing of " + to +
                    "/ (its rule in tests/layout/layering.h Rooms lists what it may include)");
        if (room == "platform" && inc.path == WorldHeader && !maker(path))
            add(hits, path, inc.line, Fault::TakesWorld, inc.path,
                "includes " + inc.path + ": platform/ takes no World, it makes its steps (only its maker, "
                "platform/realworld.h and .cpp, includes the World)");
    }
}

void checkcalls(const std::string& path, const std::string& room, const Parsed& p, const std::set<std::string>& ours,
                std::vector<Hit>& hits) {
    const std::string why = ": " + room + "/ calls no system; it is reached through kx::World or platform/'s functions";
    for (std::size_t n = 0; n < p.lexed.bare.size(); ++n) {
        const std::string& s = p.lexed.bare[n];
        const std::size_t lead = s.find_first_not_of(" \t");
        if (lead != std::string::npos && s[lead] == '#' && s.find("include", lead) != std::string::npos) continue;
        for (std::size_t i = 0; i < s.size();) {
            if (!identchar(s[i]) || digit(s[i])) {
                // A number's letters (0x1f, 1e5) are no name.
                if (digit(s[i]))
                    while (i < s.size() && identchar(s[i])) ++i;
                else
                    ++i;
                continue;
            }
            std::size_t e = i;
            while (e < s.size() && identchar(s[e])) ++e;
            const std::string name = s.substr(i, e - i);
            const Qual q = qualof(s, i);
            const int line = int(n + 1);
            // std::chrono::steady_clock, fs::ofstream: these names are the system's in any namespace.
            if (q != Qual::Member && OsNames.count(name)) {
                add(hits, path, line, Fault::OsCall, name, "names " + name + why);
                i = e;
                continue;
            }
            if (q == Qual::None || q == Qual::Std || q == Qual::Global) {
                std::size_t k = e;
                while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
                const bool called = k < s.size() && s[k] == '(';
                if (q == Qual::Std && OsStdNames.count(name)) {
                    add(hits, path, line, Fault::OsCall, name, "names " + name + why);
                } else if (called && name == "remove") {
                    // std::remove(first, last, value) is the algorithm; remove(path) the file's.
                    if (argcount(s, k) == 1) add(hits, path, line, Fault::OsCall, name, "calls remove" + why);
                } else if (called && OsCalls.count(name) && !(q == Qual::None && ours.count(name))) {
                    add(hits, path, line, Fault::OsCall, name, "calls " + name + why);
                }
            }
            i = e;
        }
    }
}

// The real steps a file reaches: each function that a header of platform/
// declares, with that header, where the file includes it directly or
// through other headers of ours; and the World's functions (world/).
struct Reach {
    std::map<std::string, std::string> real;           // name -> the header that declares it
    std::map<std::string, std::vector<Arity>> world;   // the World's functions, by name
    std::set<std::string> own;                         // declared by the file or a header of its rooms
};

// The name that qualifies the one that starts at i (kx in kx::shell), or "".
std::string qualifier(const std::string& s, std::size_t i) {
    std::size_t j = i;
    while (j > 0 && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
    if (j < 2 || s[j - 2] != ':' || s[j - 1] != ':') return "";
    j -= 2;
    while (j > 0 && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
    std::size_t t = j;
    while (t > 0 && identchar(s[t - 1])) --t;
    return s.substr(t, j - t);
}

// A real step called (name(...)) or named as kx::name, where the file is not
// named for its header. A name the World's headers declare as well is a real
// step only when called with a number of arguments that none of the World's
// takes (readfile(name) is; readfile(env, name) is not).
void checkrealsteps(const std::string& path, const Parsed& p, const Reach& r, std::vector<Hit>& hits) {
    for (std::size_t n = 0; n < p.lexed.bare.size(); ++n) {
        const std::string& s = p.lexed.bare[n];
        const std::size_t lead = s.find_first_not_of(" \t");
        if (lead != std::string::npos && s[lead] == '#') continue;
        for (std::size_t i = 0; i < s.size();) {
            if (!identchar(s[i])) {
                ++i;
                continue;
            }
            std::size_t e = i;
            while (e < s.size() && identchar(s[e])) ++e;
            if (digit(s[i])) {
                i = e;
                continue;
            }
            const std::string name = s.substr(i, e - i);
            const auto real = r.real.find(name);
            const Qual q = qualof(s, i);
            const bool kx = q == Qual::Other && qualifier(s, i) == "kx";
            if (real == r.real.end() || mayreach(path, real->second) || !(q == Qual::None || kx) ||
                (q == Qual::None && r.own.count(name))) {
                i = e;
                continue;
            }
            std::size_t k = e;
            while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
            const bool called = k < s.size() && s[k] == '(';
            bool step = called || kx;
            if (const auto w = r.world.find(name); step && w != r.world.end()) {
                const int args = called ? argcount(s, k) : -1;
                step = called && std::none_of(w->second.begin(), w->second.end(),
                                              [&](const Arity& a) { return a.takes(args); });
            }
            if (step)
                add(hits, path, int(n + 1), Fault::RealStep, name,
                    (called ? "calls " : "names ") + name + ", a real step of " + real->second + ": " +
                        firstpart(path) + "/ reaches the outside only through the World it is given");
            i = e;
        }
    }
}

bool makercaller(const std::string& path) {
    return std::find(std::begin(MakerCallers), std::end(MakerCallers), path) != std::end(MakerCallers);
}

// The maker of the real World included or named outside its callers.
void checkmaker(const std::string& path, const Parsed& p, std::vector<Hit>& hits) {
    if (makercaller(path)) return;
    const std::string why = ": only main makes the real World (and the tests' and benchmarks' own helper: "
                            "tests/lib/realworld.h, bench/benchworld.h); everything else is given one";
    for (const Include& inc : p.includes)
        if (!inc.angle && inc.path == MakerHeader)
            add(hits, path, inc.line, Fault::RealWorld, inc.path, "includes " + inc.path + why);
    for (std::size_t n = 0; n < p.lexed.bare.size(); ++n) {
        const std::string& s = p.lexed.bare[n];
        for (std::size_t at = s.find(MakerName); at != std::string::npos; at = s.find(MakerName, at + 1)) {
            const std::size_t end = at + std::string_view(MakerName).size();
            if ((at > 0 && identchar(s[at - 1])) || (end < s.size() && identchar(s[end]))) continue;
            add(hits, path, int(n + 1), Fault::RealWorld, MakerName, std::string("names ") + MakerName + why);
        }
    }
}

}  // namespace

const Room* ruleof(std::string_view room) {
    for (const Room& r : Rooms)
        if (room == r.name) return &r;
    return nullptr;
}

int floorof(std::string_view room) {
    const Room* r = ruleof(room);
    return r ? r->floor : -1;
}

bool listed(const Room& room, std::string_view below) {
    std::string_view all = room.includes;
    while (!all.empty()) {
        const std::size_t blank = all.find(' ');
        if (all.substr(0, blank) == below) return true;
        all = blank == std::string_view::npos ? std::string_view() : all.substr(blank + 1);
    }
    return false;
}

std::vector<Hit> check(const std::vector<Source>& sources) {
    std::map<std::string, Parsed> parsed;
    for (const Source& s : sources) {
        Parsed p;
        p.lexed = lex(s.text);
        p.includes = includes(p.lexed);
        p.arities = declarations(p.lexed);
        for (const auto& [name, a] : p.arities) p.declared.insert(name);
        parsed.emplace(s.path, std::move(p));
    }
    std::vector<Hit> hits;
    for (const Source& s : sources) {
        const std::string room = firstpart(s.path);
        const Parsed& p = parsed.at(s.path);
        checkmaker(s.path, p, hits);
        const Room* rule = ruleof(room);
        if (s.path.find('/') == std::string::npos || !rule) continue;
        checkincludes(s.path, *rule, p, hits);
        // A room that calls the system: what it includes is all its rule says.
        if (rule->system) continue;
        // Our functions of the names of system calls: the file's own and those
        // of the headers of ours it includes, directly or through others.
        std::set<std::string> ours = p.declared, seen = {s.path};
        Reach reach;
        reach.own = p.declared;
        std::vector<const Parsed*> todo = {&p};
        while (!todo.empty()) {
            const Parsed* at = todo.back();
            todo.pop_back();
            for (const Include& inc : at->includes) {
                const auto h = parsed.find(inc.path);
                if (inc.angle || h == parsed.end() || !seen.insert(inc.path).second) continue;
                const Parsed& hp = h->second;
                ours.insert(hp.declared.begin(), hp.declared.end());
                const std::string of = firstpart(inc.path);
                if (of == "world") reach.world.insert(hp.arities.begin(), hp.arities.end());
                else if (of != "platform") reach.own.insert(hp.declared.begin(), hp.declared.end());
                else
                    for (const std::string& name : hp.declared) reach.real.emplace(name, inc.path);
                todo.push_back(&hp);
            }
        }
        checkcalls(s.path, room, p, ours, hits);
        if (rule->worldonly) checkrealsteps(s.path, p, reach, hits);
    }
    return hits;
}

std::vector<Source> readrooms(const std::string& top) {
    namespace fs = std::filesystem;
    std::vector<Source> out;
    std::vector<std::string> folders;
    for (const Room& r : Rooms) folders.push_back(r.name);
    // Not rooms, read for who reaches the maker of the real World.
    folders.push_back("tests");
    folders.push_back("bench");
    for (const std::string& folder : folders) {
        const fs::path dir = fs::path(top) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() ||
                (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc" && ext != ".c"))
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            out.push_back({fs::relative(e.path(), top).generic_string(), text.str()});
        }
    }
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    return out;
}

std::string format(const Hit& h) { return h.path + ":" + std::to_string(h.line) + ": " + h.why; }

}  // namespace kx::layout
