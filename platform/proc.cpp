// Finding our own running programs by their command lines, and ending them.
// The process table is read from /proc directly: no lister or grep child to
// wait for, and no process is lost because a word such as "grep" stands in
// its path.
#include "platform/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "util/sys.h"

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

std::vector<ListedProc> matchlines(const std::vector<ListedProc>& procs, const Text& Look) {
    std::vector<ListedProc> found;
    regex_t re;
    const int bad = regcomp(&re, Look.c_str(), REG_NOSUB);
    if (bad != 0) {
        char why[256];
        regerror(bad, &re, why, sizeof why);
        std::fprintf(stderr, "[getprocn]: lookup text is no regular expression (%s): %s\n", why, Look.c_str());
        return found;
    }
    for (const ListedProc& p : procs)
        if (regexec(&re, p.line.c_str(), 0, nullptr, 0) == 0) found.push_back(p);
    regfree(&re);
    return found;
}

std::vector<ListedProc> ownprocesses() {
    std::vector<ListedProc> procs;
    struct stat here{};
    if (stat(".", &here) != 0) return procs;
    const uid_t me = geteuid();
    DIR* d = opendir("/proc");
    if (!d) return procs;
    const int dir = dirfd(d);
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || pid <= 0) continue;
        // The directory first, as it rules out nearly every process: its cwd
        // link can be followed only for a process we may look into. The owner
        // of /proc/PID is the process's user.
        const Text name = e->d_name;
        struct stat st{};
        if (fstatat(dir, (name + "/cwd").c_str(), &st, 0) != 0) continue;
        if (st.st_dev != here.st_dev || st.st_ino != here.st_ino) continue;
        if (fstatat(dir, e->d_name, &st, 0) != 0 || st.st_uid != me) continue;
        const Text cmdline = readat(dir, (name + "/cmdline").c_str());
        if (cmdline.empty()) continue;
        procs.push_back({pid, listedline(pid, cmdline)});
    }
    closedir(d);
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
    shell(killcmd(Num::vector(std::move(keep), Elt::Int)));
}

}  // namespace kx
