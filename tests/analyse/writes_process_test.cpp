// Files written whole, through the real kavex. The test program runs in a PID
// and mount namespace of its own, so that it can end kavex at any moment and
// mount a small tmpfs: kavex killed at many points while it writes a large
// reference map, killed between any two renames of a set of reference maps,
// and a working directory that fills up while runs are shown and kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "lib/kavexrun.h"
#include "analyse/pairscene.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kxrun::slurp;
using kxrun::spit;
using kxrun::await;
using kxrun::ended;

// What tells a file's content apart on disk without reading it.
struct Stamp {
    ino_t ino = 0;
    off_t size = -1;
    long long mtime = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampof(const fs::path& p) {
    struct stat st{};
    if (lstat(p.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// The entries of a folder and their stamps, one name left out.
std::map<std::string, Stamp> listing(const fs::path& dir, const std::string& but) {
    std::map<std::string, Stamp> m;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != but) m[e.path().filename()] = stampof(e.path());
    return m;
}

// --- A map written while kavex is killed --------------------------------------

// The command file: a 1024 x 1024 run shown, a flag, its map kept as the empty cell.
const std::string KillCmds = "show 9001\nsystem touch go.flag\nsaveecs\nquit\n";

// Starts kavex and returns once it has begun to write the map: after the
// flag, the first change in the working folder. began is that moment.
pid_t tothewrite(kxrun::Session& s, Clock::time_point& began) {
    fs::remove(s.work / "go.flag");
    const pid_t pid = s.start(KillCmds);
    EXPECT_TRUE(await([&] { return fs::exists(s.work / "go.flag") || ended(pid); })) << s.diag();
    const auto before = listing(s.work, "go.flag");
    const auto bound = Clock::now() + std::chrono::seconds(300);  // only so that a broken run cannot hang
    while (listing(s.work, "go.flag") == before) {
        if (ended(pid) || Clock::now() > bound) {
            ADD_FAILURE() << "kavex ended (or stood still) before it wrote the map" << s.diag();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    began = Clock::now();
    return pid;
}

TEST(MapWrite, KilledAtAnyPointLeavesTheOldOrTheNewMap) {
    kxrun::Session s;
    s.bindhere();
    const std::size_t N = 1024;
    s.writerun(pairscene::spec(
        9001, kx::gen::counts(kx::gen::poisson(kx::gen::isomap(N, N, 0, 0, 3000, 100, 4, 6000), 9001)), {10, 2}));
    const fs::path map = s.work / "ecsc.map";
    std::string old;
    for (std::size_t i = 0; i < N; ++i) old += std::string(7 * N - 1, ' ') + "1\n";
    spit(map, old);

    // Once through to the end: the new map, and how long its write takes from
    // the first change in the folder to the map as it is left.
    Clock::time_point began;
    pid_t pid = tothewrite(s, began);
    ASSERT_GT(pid, 0);
    std::vector<std::pair<Clock::time_point, Stamp>> seen;
    int status = -1;
    const auto bound = Clock::now() + std::chrono::seconds(300);  // only so that a broken run cannot hang
    while (!ended(pid, &status)) {
        ASSERT_LT(Clock::now(), bound) << "kavex did not end" << s.diag();
        const Stamp now = stampof(map);
        if (seen.empty() || !(seen.back().second == now)) seen.push_back({Clock::now(), now});
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
    const std::string fresh = slurp(map);
    ASSERT_EQ(fresh.size(), std::size_t(N * (7 * N + 1))) << s.diag();
    ASSERT_NE(fresh, old);
    auto done = Clock::now();
    for (const auto& [t, st] : seen)
        if (st == stampof(map)) {
            done = t;
            break;
        }
    const double window = std::max(1.0, std::chrono::duration<double, std::milli>(done - began).count());
    std::set<std::string> keep;
    for (const auto& e : fs::directory_iterator(s.work)) keep.insert(e.path().filename());

    // Killed from the first moment of the write to well past its end.
    const int kills = 16;
    int oldseen = 0, newseen = 0;
    for (int k = 0; k < kills; ++k) {
        spit(map, old);
        for (const auto& e : fs::directory_iterator(s.work))
            if (!keep.count(e.path().filename())) fs::remove_all(e.path());
        pid = tothewrite(s, began);
        ASSERT_GT(pid, 0);
        const auto delay = std::chrono::duration<double, std::milli>(1.25 * window * k / (kills - 1));
        std::this_thread::sleep_until(began + std::chrono::duration_cast<Clock::duration>(delay));
        kill(pid, SIGKILL);
        while (!ended(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string got = slurp(map);
        if (got == old) ++oldseen;
        if (got == fresh) ++newseen;
        EXPECT_TRUE(got == old || got == fresh)
            << "killed " << delay.count() << " ms into the write: ecsc.map holds " << got.size() << " bytes";
    }
    std::cout << "write window " << window << " ms; " << kills << " kills: old map " << oldseen << ", new map "
              << newseen << "\n";
}

// --- A set of maps renamed while kavex is killed ------------------------------

// One step the rename shim noted: a rename (from, to) or the unlink of a
// rename record (from), begun and perhaps ended.
struct Step {
    int n = 0;
    std::string what, from, to;
    bool ended = false;
};

std::vector<Step> steps(const fs::path& log) {
    std::vector<Step> all;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind;
        Step st;
        w >> kind >> st.n;
        if (kind == "begin") {
            w >> st.what >> st.from >> st.to;
            all.push_back(st);
        } else if (kind == "end") {
            for (Step& b : all)
                if (b.n == st.n) b.ended = true;
        }
    }
    return all;
}

// The steps that put the map set in place: the rename of its record, the
// renames of its maps, the unlink of its record.
std::vector<Step> setsteps(const fs::path& log) {
    std::vector<Step> set;
    for (const Step& st : steps(log)) {
        const std::string to = fs::path(st.what == "rename" ? st.to : st.from).filename();
        if (to == ".kxrenames" || (to.size() > 4 && to.substr(to.size() - 4) == ".map")) set.push_back(st);
    }
    return set;
}

const char* const SetFiles[] = {"refc.map", "wmaskc.map", "detector.map"};

std::map<std::string, std::string> setnow(const fs::path& work) {
    std::map<std::string, std::string> m;
    for (const char* f : SetFiles) m[f] = slurp(work / f);
    return m;
}

// kavex started with every rename slowed by the shim, its steps noted in log.
pid_t slowstart(kxrun::Session& s, const fs::path& log, const std::string& cmds) {
    fs::remove(log);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string oldasan = asan ? asan : "";
    // LD_PRELOAD splits its list at blanks and colons, which a build folder's
    // path may hold: kavex loads the session's own copy of the shim.
    const fs::path shim = s.dir / "renameshim.so";
    if (!fs::exists(shim)) fs::copy_file(KX_RENAME_SHIM, shim);
    if (shim.string().find_first_of(" :") != std::string::npos) ADD_FAILURE() << "the shim cannot be preloaded from " << shim;
    setenv("LD_PRELOAD", shim.c_str(), 1);
    setenv("KX_RENAME_LOG", log.c_str(), 1);
    setenv("KX_RENAME_DELAY_MS", "300", 1);
    // A sanitizer build wants its runtime first; the shim comes before it.
    setenv("ASAN_OPTIONS", (oldasan + (asan ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
    const pid_t pid = s.start(cmds);
    for (const char* v : {"LD_PRELOAD", "KX_RENAME_LOG", "KX_RENAME_DELAY_MS"}) unsetenv(v);
    if (asan)
        setenv("ASAN_OPTIONS", oldasan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    return pid;
}

TEST(MapSetWrite, KilledBetweenAnyTwoRenamesTheNextStartHasTheOldSetOrTheNewOne) {
    kxrun::Session s;
    s.bindhere();
    s.writerun(pairscene::sample(8001));
    using pairscene::R, pairscene::C;
    const fs::path log = s.dir / "renames.log";
    // deteff writes the water reference and mask of position C and the
    // detector efficiency as one set.
    const std::string cmds = "show 8001\nclearwater\nset CentreEC = 5 2\nset AttW = 0.6\ndeteff\nquit\n";
    const auto putold = [&] {
        kxrun::writemapfile(s.work / "refc.map", pairscene::ref(), R, C);
        kxrun::writemapfile(s.work / "wmaskc.map", pairscene::wmask(), R, C);
        kxrun::writemapfile(s.work / "detector.map", pairscene::effdet(), R, C);
        for (const auto& e : fs::directory_iterator(s.work)) {
            const std::string n = e.path().filename();
            for (const char* f : {".refc.map.", ".wmaskc.map.", ".detector.map.", ".kxrenames"})
                if (n.rfind(f, 0) == 0) fs::remove(e.path());
        }
    };
    putold();
    const auto oldset = setnow(s.work);

    // The kill points, by the set's steps: 0 while the record is being put in
    // place (before the first rename of the set), 1 to 3 before the first,
    // second and third map is renamed, 4 while the record is being removed,
    // 5 once it is gone.
    const auto reached = [](const std::vector<Step>& set, int k) {
        if (k < 5) return set.size() > std::size_t(k);
        return set.size() == 5 && set[4].ended;
    };
    // The next start, on its own: exit 0, and what it said. Its window
    // stand-ins are done with the session folder before it is looked at
    // again (or removed).
    const char* const windows[] = {"Kavex: Comands pending.done", "Kavex: Commands processed.done", "Kavex: Log.done"};
    const auto restart = [&] {
        for (const char* w : windows) fs::remove(s.dir / w);
        const pid_t pid = s.start("quit\n");
        int status = -1;
        EXPECT_TRUE(await([&] { return ended(pid, &status); }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
        for (const char* w : windows) EXPECT_TRUE(await([&] { return fs::exists(s.dir / w); })) << w;
        return s.out();
    };

    std::map<std::string, std::string> newset;
    for (int k : {5, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE("kill point " + std::to_string(k));
        putold();
        const pid_t pid = slowstart(s, log, cmds);
        bool gone = false;
        ASSERT_TRUE(await([&] { return reached(setsteps(log), k) || (gone = ended(pid)); })) << s.diag();
        if (!gone) {
            kill(pid, SIGKILL);
            while (!ended(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::vector<Step> set = setsteps(log);
        ASSERT_TRUE(reached(set, k)) << "kavex ended before the kill point" << s.diag() << "\n--- renames\n"
                                     << slurp(log);
        if (k < 5) {
            ASSERT_FALSE(set[k].ended) << "killed within the step's pause";
        }
        // The steps in their order: the record, the three maps, the record's removal.
        ASSERT_GE(set.size(), 1u);
        EXPECT_EQ(fs::path(set[0].to).filename(), ".kxrenames");
        for (std::size_t i = 1; i < set.size() && i < 4; ++i)
            EXPECT_EQ(fs::path(set[i].to).filename(), SetFiles[i - 1]);
        if (set.size() == 5) {
            EXPECT_EQ(set[4].what, "unlink");
        }

        const auto atkill = setnow(s.work);
        if (k == 5) {
            newset = atkill;
            for (const char* f : SetFiles) ASSERT_NE(newset[f], oldset.at(f)) << f;
            EXPECT_FALSE(fs::exists(s.work / ".kxrenames"));
        }
        if (k == 2 || k == 3) {
            // What the kill left is mixed: the next start must mend it.
            EXPECT_EQ(atkill.at("refc.map"), newset.at("refc.map"));
            EXPECT_EQ(atkill.at("detector.map"), oldset.at("detector.map"));
        }

        const std::string out = restart();
        const auto after = setnow(s.work);
        EXPECT_TRUE(after == (k == 0 ? oldset : newset)) << "after the next start: not the " << (k == 0 ? "old" : "new") << " set as a whole";
        EXPECT_FALSE(fs::exists(s.work / ".kxrenames"));
        const std::string said = " ... kavex: finished writing refc.map, wmaskc.map, detector.map, a set an "
                                 "earlier run was stopped in (" + std::to_string(4 - k) + " of 3 replaced now)\n";
        const bool renamed = k >= 1 && k <= 3;
        EXPECT_EQ(out.find(said) != std::string::npos, renamed) << out;
        EXPECT_EQ(out.find("a set an earlier run was stopped in") != std::string::npos, renamed) << out;
    }
}

// --- A full disk --------------------------------------------------------------

// Two flags in the session folder: kavex says it waits, the test lets it go on.
std::string handshake(const fs::path& dir, const std::string& name) {
    const std::string wait = (dir / (name + ".wait")).string(), go = (dir / (name + ".go")).string();
    return "system touch " + wait + "; while [ ! -e " + go + " ]; do sleep 0.05; done\n";
}

// A session's working directory moved onto a tmpfs of its own of the given
// size (as mount takes it), holding what mkworkdir put there; unmounted when
// this goes.
class TmpfsWork {
public:
    TmpfsWork(const kxrun::Session& s, const std::string& size) : dir_(s.work) {
        const fs::path seed = s.dir / "seed";
        fs::rename(s.work, seed);
        fs::create_directory(s.work);
        mounted = std::system(("mount -t tmpfs -o size=" + size + " kxfull '" + s.work.string() + "' && cp -a '" +
                               seed.string() + "/.' '" + s.work.string() + "'")
                                  .c_str()) == 0;
    }
    ~TmpfsWork() { [[maybe_unused]] int r = std::system(("umount -l '" + dir_.string() + "'").c_str()); }
    TmpfsWork(const TmpfsWork&) = delete;
    TmpfsWork& operator=(const TmpfsWork&) = delete;

    bool mounted = false;

private:
    fs::path dir_;
};

// Appends to a file until the tmpfs has no page left.
void fillup(const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(65536, 'b');
    for (std::size_t n : {std::size_t(65536), std::size_t(4096), std::size_t(1)})
        while (write(fd, chunk.data(), n) == static_cast<ssize_t>(n)) {
        }
    close(fd);
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

std::string gunzipped(const fs::path& p, bool& ok) {
    ok = std::system(("gzip -t '" + p.string() + "' 2>/dev/null").c_str()) == 0;
    FILE* f = popen(("gzip -dc '" + p.string() + "' 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; f && (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    if (f) pclose(f);
    return out;
}

std::string lastline(const std::string& text) {
    const std::size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t p = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(p == std::string::npos ? 0 : p + 1);
}

TEST(FullDisk, KeptFilesAreWholeOrAbsentAndEveryLossIsSaid) {
    kxrun::Session s;
    s.bindhere();
    const long runs[] = {8001, 8002, 8003};
    for (long n : runs) s.writerun(pairscene::sample(n));
    // The working directory on a tmpfs of its own, with what mkworkdir put there.
    const TmpfsWork tmpfs(s, "1m");
    ASSERT_TRUE(tmpfs.mounted);

    const pid_t pid = s.start("set Log on\nset PsKeep = All\nset IqKeepShow on\nshow 8001\nsaveecs\n" +
                              handshake(s.dir, "full") + "show 8002\nsaveecs\n" + handshake(s.dir, "free") +
                              "show 8003\nquit\n");
    // Run 8001 kept with room to spare; then the disk is made full, log.txt
    // ending at a page boundary so that its next line needs a page too.
    ASSERT_TRUE(await([&] { return fs::exists(s.dir / "full.wait") || ended(pid); })) << s.diag();
    ASSERT_FALSE(fs::exists(s.dir / "free.wait"));
    const std::string ecs = slurp(s.work / "ecsc.map");
    std::string log = slurp(s.work / "log.txt");
    ASSERT_EQ(log, "Shown: 8001\n") << s.diag();
    while (log.size() < 4096) log += std::string(std::min<std::size_t>(79, 4095 - log.size()), '-') + "\n";
    spit(s.work / "log.txt", log);
    fillup(s.work / "ballast");
    spit(s.dir / "full.go", "");
    // Run 8002 on the full disk; then room for a part of what run 8003 keeps.
    ASSERT_TRUE(await([&] { return fs::exists(s.dir / "free.wait") || ended(pid); })) << s.diag();
    fs::resize_file(s.work / "ballast", fs::file_size(s.work / "ballast") - 3 * 4096);
    spit(s.dir / "free.go", "");
    int status = -1;
    ASSERT_TRUE(await([&] { return ended(pid, &status); })) << s.diag();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
    ASSERT_TRUE(await([&] { return fs::exists(s.dir / "Kavex: Log.done"); }));

    const std::string out = s.out(), window = "\n" + s.logwindow();
    const std::string diag = s.diag() + "\n--- log window\n" + window;
    // Every kept file is whole or absent, and every one absent is said, in a
    // line of its own on standard output and in the log window.
    std::map<char, std::string> ending;  // the last line of each kind of page, from run 8001
    std::size_t tablelines = 0;
    for (long n : runs) {
        const std::string t = std::to_string(n), nt = "00" + t;
        for (const std::string& f : {"PS/m" + nt + ".qtf.gz", "PS/p" + nt + ".qtf.gz", "PS/q" + nt + ".qtf.gz",
                                    "RadialShow/q" + nt + ".qi.gz"}) {
            SCOPED_TRACE(f);
            const bool said = out.find(" ... keep: run " + t + ": " + f + " not kept: ") != std::string::npos;
            EXPECT_EQ(said, window.find("Not kept: " + t + " " + f + ": ") != std::string::npos) << diag;
            if (n == 8001) {
                EXPECT_FALSE(said) << "room enough" << diag;
            }
            if (n == 8002) {
                EXPECT_TRUE(said) << "a full disk" << diag;
            }
            if (!fs::exists(s.work / f)) {
                EXPECT_TRUE(said) << diag;
                continue;
            }
            EXPECT_FALSE(said) << diag;
            bool ok = false;
            const std::string text = gunzipped(s.work / f, ok);
            EXPECT_TRUE(ok) << "a broken compressed file";
            if (f[0] == 'R') {
                if (n == 8001) tablelines = count(text, "\n");
                EXPECT_EQ(count(text, "\n"), tablelines);
                EXPECT_EQ(text.size(), 31 * tablelines);
            } else {
                // The pages end alike but for the run number in their labels.
                std::string last = lastline(text);
                for (std::size_t p; (p = last.find(t)) != std::string::npos;) last.replace(p, t.size(), "RUN");
                if (n == 8001) ending[f[3]] = last;
                EXPECT_EQ(last, ending[f[3]]) << "a page cut short";
            }
        }
        EXPECT_NE(window.find("\nShown: " + t + "\n"), std::string::npos) << diag;
    }
    EXPECT_GT(tablelines, 0u);
    EXPECT_FALSE(ending.empty());
    // The map that could not be written is said, and the old one stays.
    EXPECT_EQ(count(out, " ... saveecs: ecsc.map not written: No space left on device; no map changed\n"), 1u) << diag;
    EXPECT_EQ(count(window, "Not written: ecsc.map: No space left on device\n"), 1u) << diag;
    EXPECT_EQ(slurp(s.work / "ecsc.map"), ecs);
    // The lines log.txt lost are said once; what it holds is whole lines.
    EXPECT_EQ(count(out, " ... fdlog: a log line could not be added to log.txt: No space left on device"), 1u) << diag;
    EXPECT_EQ(count(window, "Not logged: log.txt: No space left on device\n"), 1u) << diag;
    const std::string kept = slurp(s.work / "log.txt");
    ASSERT_EQ(kept.substr(0, log.size()), log);
    EXPECT_EQ(kept.find("8002"), std::string::npos) << kept;
    for (std::size_t p = log.size(), e; p < kept.size(); p = e + 1) {
        e = kept.find('\n', p);
        ASSERT_NE(e, std::string::npos) << "a line cut short: " << kept.substr(p);
        EXPECT_NE(window.find("\n" + kept.substr(p, e - p + 1)), std::string::npos) << kept.substr(p);
    }
    // Nothing made on the way is left behind (the lock file is kavex's own, and stays).
    for (const char* d : {".", "PS", "RadialShow"})
        for (const auto& e : fs::directory_iterator(s.work / d)) {
            if (e.path().filename() == ".kavex.lock") continue;
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        }
}

}  // namespace

namespace {

// One run shown and every page and table kept, in a working directory on a
// tmpfs of its own with free_kb kilobytes left (0: room enough). The kept
// files, decompressed, by name; out and window get standard output and the
// log window.
std::map<std::string, std::string> showonfull(long free_kb, std::string& out, std::string& window, std::string& diag) {
    kxrun::Session s;
    s.bindhere();
    s.writerun(pairscene::sample(8001));
    const TmpfsWork tmpfs(s, "2m");
    EXPECT_TRUE(tmpfs.mounted);
    // The command file is in place before the disk fills (start writes it again, the same).
    const std::string cmds = "set Log on\nset PsKeep = All\nset IqKeepShow on\nshow 8001\nquit\n";
    spit(s.work / "kavex.cmd", cmds);
    if (free_kb > 0) {
        fillup(s.work / "ballast");
        fs::resize_file(s.work / "ballast", fs::file_size(s.work / "ballast") - std::uintmax_t(free_kb) * 1024);
    }
    const pid_t pid = s.start(cmds);
    int status = -1;
    EXPECT_TRUE(await([&] { return ended(pid, &status); })) << s.diag();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
    EXPECT_TRUE(await([&] { return fs::exists(s.dir / "Kavex: Log.done"); }));
    out = s.out();
    window = "\n" + s.logwindow();
    diag = s.diag() + "\n--- log window\n" + window;
    std::map<std::string, std::string> kept;
    for (const char* d : {"PS", "RadialShow"})
        for (const auto& e : fs::directory_iterator(s.work / d)) {
            bool ok = false;
            const std::string name = std::string(d) + "/" + e.path().filename().string();
            kept[name] = gunzipped(e.path(), ok);
            EXPECT_TRUE(ok) << name << ": a broken compressed file" << diag;
        }
    return kept;
}

TEST(FullDisk, AtEachFreeSizeEveryKeptFileIsTheOneOfARunWithRoomOrAbsentAndSaid) {
    std::string out, window, diag;
    const auto room = showonfull(0, out, window, diag);
    ASSERT_EQ(room.size(), 4u) << diag;
    ASSERT_NE(window.find("\nShown: 8001\n"), std::string::npos) << diag;
    // Which page a kept file holds, by the letter after PS/, and its working file's stem.
    const std::map<char, std::string> stem = {{'m', "runmap"}, {'p', "param"}, {'q', "radial"}};
    for (long kb : {8, 40, 120, 250, 400, 600}) {
        SCOPED_TRACE(std::to_string(kb) + " KB free");
        const auto kept = showonfull(kb, out, window, diag);
        for (const auto& [name, text] : room) {
            SCOPED_TRACE(name);
            const auto k = kept.find(name);
            if (k != kept.end()) {
                EXPECT_EQ(k->second, text) << diag;
                continue;
            }
            // Absent: its keeping failed, or its page could not be made; either is said.
            const bool notkept = window.find("\nNot kept: 8001 " + name + ": ") != std::string::npos &&
                                 out.find(" ... keep: run 8001: " + name + " not kept: ") != std::string::npos;
            bool notdrawn = false;
            if (name[0] == 'P') {
                const std::string line = "Not drawn: 8001 " + stem.at(name[3]);
                notdrawn = window.find("\n" + line) != std::string::npos && out.find(line) != std::string::npos;
            }
            EXPECT_TRUE(notkept || notdrawn) << diag;
        }
        // The run is logged as shown (a page it could not make said apart); or as not shown.
        EXPECT_TRUE(window.find("\nShown: 8001") != std::string::npos ||
                    window.find("\nNot shown: 8001: ") != std::string::npos)
            << diag;
        for (const auto& [name, text] : kept) EXPECT_TRUE(room.count(name)) << name << diag;
        // With 8 KB the disk bites: not even the map page's working file fits.
        if (kb == 8) {
            EXPECT_LT(kept.size(), room.size()) << diag;
        }
        std::cout << kb << " KB free: " << kept.size() << " of " << room.size() << " files kept" << std::endl;
    }
}

}  // namespace
