// Files that only kavex's own may be: the record of renames it finishes at a
// start and at getmaps, the temporary files and folders the start removes,
// and the lock file it writes its number into. Each is planted as someone
// else would (anyone who can write into a shared folder can), through the
// real kavex in scratch sessions, and nothing in or beside the working
// directory may change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "gen/genrun.h"
#include "rawdata.h"
#include "session.h"

namespace kxtest {
namespace {

// The uid of a user that is not the one running kavex.
const uid_t Other = 65534;

// A folder as these tests compare it: every entry below it, not followed
// through links, with what it is, holds, whose it is and how many links it has.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st{};
        if (lstat(it->path().c_str(), &st) != 0) continue;
        std::string what;
        if (S_ISREG(st.st_mode))
            what = "file " + slurp(it->path());
        else if (S_ISLNK(st.st_mode))
            what = "link to " + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(st.st_mode))
            what = "folder";
        else
            what = "other";
        // A folder's link count follows the folders in it.
        all[it->path().lexically_relative(root).string()] =
            what + " uid " + std::to_string(st.st_uid) +
            (S_ISDIR(st.st_mode) ? std::string() : " links " + std::to_string(st.st_nlink));
    }
    return all;
}

// The working directory less what every start writes itself.
std::map<std::string, std::string> worktree(const fs::path& work) {
    std::map<std::string, std::string> t = tree(work);
    for (const char* own : {"log.txt", "paramfoota.qtf", ".kavex.lock", "procn", "done.flag"}) t.erase(own);
    return t;
}

// What differs between two trees, one line per entry; empty when nothing does.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    std::string d;
    for (const auto& [name, what] : before) {
        const auto it = after.find(name);
        if (it == after.end())
            d += "gone: " + name + "\n";
        else if (it->second != what)
            d += "changed: " + name + ": " + what + " -> " + it->second + "\n";
    }
    for (const auto& [name, what] : after)
        if (!before.count(name)) d += "new: " + name + ": " + what + "\n";
    return d;
}

std::string recordline(const std::string& temp, const std::string& target, std::uintmax_t size) {
    return std::to_string(size) + " " + std::to_string(temp.size()) + ":" + temp + " " +
           std::to_string(target.size()) + ":" + target + "\n";
}

// A session with a folder beside its working directory ("outside"), another
// one that a link in the working directory leads to ("linked"), each holding
// a victim file, and a reference map of its own.
struct Scene {
    Session s;
    fs::path outside, linked;

    explicit Scene(const std::string& cmds) : s(cmds) {
        outside = s.root / "outside";
        linked = s.root / "linked";
        fs::create_directories(outside);
        fs::create_directories(linked);
        // The folders every start has made (so that they are no change).
        for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) fs::create_directories(s.work / d);
        fs::create_directory_symlink(linked, s.work / "link");
        for (const char* v : {"victim.txt", "victim2.txt", "victim4.txt", "evil.txt"})
            spit(outside / v, std::string("the outside file ") + v + "\n");
        spit(linked / "victim3.txt", "the linked folder's victim3.txt\n");
        spit(s.work / "refc.map", "the user's refc.map\n");
    }
    // A planted temporary file in the working directory, of the other user.
    fs::path plant(const std::string& name, const std::string& text = "planted\n") {
        const fs::path p = s.work / name;
        spit(p, text);
        EXPECT_EQ(lchown(p.c_str(), Other, Other), 0);
        return p;
    }
    std::uintmax_t size(const std::string& name) { return fs::file_size(s.work / name); }
};

const std::string T = ".refc.map.kavex-temp-Ab3dE9";

struct RecordCase {
    const char* what;
    // Plants what the record names and gives the record's entries.
    std::function<std::string(Scene&)> plant;
    // The refused entry and why, as the refusal gives them after "renames .kxrenames: ".
    std::function<std::string(Scene&)> said;
};

std::string entry(const std::string& temp, const std::string& target, const std::string& why) {
    return "its entry " + temp + " -> " + target + ": " + why;
}

const RecordCase recordcases[] = {
    {"an absolute path",
     [](Scene& c) { return recordline(T, (c.outside / "victim.txt").string(), c.size(c.plant(T).filename())); },
     [](Scene& c) {
         return entry(T, (c.outside / "victim.txt").string(), "the target is no file of this folder itself");
     }},
    {"a path up and out",
     [](Scene& c) { return recordline(T, "../outside/victim2.txt", c.size(c.plant(T).filename())); },
     [](Scene&) { return entry(T, "../outside/victim2.txt", "the target is no file of this folder itself"); }},
    {"a path through a linked folder",
     [](Scene& c) { return recordline(T, "link/victim3.txt", c.size(c.plant(T).filename())); },
     [](Scene&) { return entry(T, "link/victim3.txt", "the target is no file of this folder itself"); }},
    {"a temporary from outside moved in",
     [](Scene& c) {
         return recordline((c.outside / "evil.txt").string(), "refc.map", fs::file_size(c.outside / "evil.txt"));
     },
     [](Scene& c) {
         return entry((c.outside / "evil.txt").string(), "refc.map",
                      "the temporary file is no file of this folder itself");
     }},
    {"a temporary from outside by a path up",
     [](Scene& c) { return recordline("../outside/evil.txt", "refc.map", fs::file_size(c.outside / "evil.txt")); },
     [](Scene&) {
         return entry("../outside/evil.txt", "refc.map", "the temporary file is no file of this folder itself");
     }},
    {"the command file as a target",
     [](Scene& c) {
         const std::string t = ".kavex.cmd.kavex-temp-Ab3dE9";
         c.plant(t, "system rm -rf ..\n");
         return recordline(t, "kavex.cmd", c.size(t));
     },
     [](Scene&) {
         return entry(".kavex.cmd.kavex-temp-Ab3dE9", "kavex.cmd",
                      "the target is none of the files written here as a set");
     }},
    {"the log as a target",
     [](Scene& c) {
         const std::string t = ".log.txt.kavex-temp-Ab3dE9";
         c.plant(t);
         return recordline(t, "log.txt", c.size(t));
     },
     [](Scene&) {
         return entry(".log.txt.kavex-temp-Ab3dE9", "log.txt", "the target is none of the files written here as a set");
     }},
    {"a temporary named for another target",
     [](Scene& c) {
         const std::string t = ".wmaskc.map.kavex-temp-Ab3dE9";
         c.plant(t);
         return recordline(t, "refc.map", c.size(t));
     },
     [](Scene&) {
         return entry(".wmaskc.map.kavex-temp-Ab3dE9", "refc.map",
                      "the temporary file is not named as ours for its target");
     }},
    {"a temporary that is a symbolic link",
     [](Scene& c) {
         fs::create_symlink(c.outside / "victim.txt", c.s.work / T);
         return recordline(T, "refc.map", fs::file_size(c.outside / "victim.txt"));
     },
     [](Scene&) { return entry(T, "refc.map", "the temporary file is a symbolic link"); }},
    {"a temporary with two links",
     [](Scene& c) {
         fs::create_hard_link(c.outside / "victim4.txt", c.s.work / T);
         return recordline(T, "refc.map", c.size(T));
     },
     [](Scene&) { return entry(T, "refc.map", "the temporary file has 2 links"); }},
    {"a temporary of another user",
     [](Scene& c) { return recordline(T, "refc.map", c.size(c.plant(T).filename())); },
     [](Scene&) { return entry(T, "refc.map", "the temporary file belongs to another user (uid 65534)"); }},
    {"a target that is a symbolic link",
     [](Scene& c) {
         fs::remove(c.s.work / "refc.map");
         fs::create_symlink(c.outside / "victim.txt", c.s.work / "refc.map");
         return recordline(T, "refc.map", c.size(c.plant(T).filename()));
     },
     [](Scene&) { return entry(T, "refc.map", "the target is a symbolic link"); }},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }

class PlantedRecord : public ::testing::TestWithParam<RecordCase> {};

// Nothing is renamed, at the start or at getmaps; the record stays; each time
// the refusal is said in one line.
TEST_P(PlantedRecord, IsRefusedWholeAtTheStartAndAtGetmaps) {
    const RecordCase& c = GetParam();
    Scene scene("getmaps\nsystem touch done.flag\n");
    Session& s = scene.s;
    spit(s.work / ".kxrenames", "kavex renames\n" + c.plant(scene));
    const auto work = worktree(s.work), outside = tree(scene.outside), linked = tree(scene.linked);

    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "done.flag"); })) << s.out() << s.err();
    s.send(Control, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);

    EXPECT_EQ(changes(work, worktree(s.work)), "");
    EXPECT_EQ(changes(outside, tree(scene.outside)), "");
    EXPECT_EQ(changes(linked, tree(scene.linked)), "");
    const std::string refusal = " ... kavex: refused the record of renames .kxrenames: " + c.said(scene) +
                                "; nothing renamed, the record left as it is\n";
    EXPECT_EQ(s.out(), refusal + refusal + " ... kavex: quit\n");
}

INSTANTIATE_TEST_SUITE_P(Each, PlantedRecord, ::testing::ValuesIn(recordcases), [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A record whose entries would pass but which is not the user's own.
TEST(PlantedRecord, OfAnotherUserIsRefusedWhole) {
    Scene scene("getmaps\nsystem touch done.flag\n");
    Session& s = scene.s;
    scene.plant(T);
    const fs::path record = s.work / ".kxrenames";
    spit(record, "kavex renames\n" + recordline(T, "refc.map", scene.size(T)));
    ASSERT_EQ(chown(record.c_str(), Other, Other), 0);
    const auto work = worktree(s.work);
    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "done.flag"); })) << s.out() << s.err();
    s.send(Control, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(changes(work, worktree(s.work)), "");
    const std::string refusal = " ... kavex: refused the record of renames .kxrenames: it belongs to another user "
                                "(uid 65534); nothing renamed, the record left as it is\n";
    EXPECT_EQ(s.out(), refusal + refusal + " ... kavex: quit\n");
}

// A target of another user, with a temporary beside it that would pass: the
// map stays the other user's. The temporary, ours by its mark, goes with the
// start's clean-up, and getmaps refuses the record again.
TEST(PlantedRecord, OverAMapOfAnotherUserIsRefusedWhole) {
    Scene scene("getmaps\nsystem touch done.flag\n");
    Session& s = scene.s;
    spit(s.work / T, "new refc.map\n");
    ASSERT_EQ(chown((s.work / "refc.map").c_str(), Other, Other), 0);
    spit(s.work / ".kxrenames", "kavex renames\n" + recordline(T, "refc.map", scene.size(T)));
    std::map<std::string, std::string> want = worktree(s.work);
    want.erase(T);
    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "done.flag"); })) << s.out() << s.err();
    s.send(Control, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(changes(want, worktree(s.work)), "");
    const std::string refusal = " ... kavex: refused the record of renames .kxrenames: " +
                                entry(T, "refc.map", "the target belongs to another user (uid 65534)") +
                                "; nothing renamed, the record left as it is\n";
    EXPECT_EQ(s.out(), refusal + " ... kavex: removed " + T + ", a temporary file an ended session left\n" +
                           refusal + " ... kavex: quit\n");
}

// --- The lock file ----------------------------------------------------------------

struct Ran {
    int status = -1;
    std::string out;
};

// kavex started in dir and waited for; it is expected to end at once.
Ran runkavex(const Session& s) {
    testdisplay();
    const fs::path o = s.root / "ran.out", st = s.root / "ran.status";
    const std::string cmd = "cd " + kxtest::shq(s.work.string()) + " && PATH=" +
                            kxtest::shq(std::string(KX_FAKEBIN) + ":" + KX_BIN) + ":$PATH timeout 60 " +
                            kxtest::shq(std::string(KX_BIN) + "/kavex") + " >" + kxtest::shq(o.string()) +
                            " 2>&1 </dev/null; echo $? >" + kxtest::shq(st.string());
    Ran r;
    if (std::system(cmd.c_str()) != 0) return r;
    r.status = std::atoi(slurp(st).c_str());
    r.out = slurp(o);
    return r;
}

struct LockCase {
    const char* what;
    std::function<void(Scene&, const fs::path& lock)> plant;
    const char* says;  // after " ... kavex: "
};

const LockCase lockcases[] = {
    {"a hard link to a file outside",
     [](Scene& c, const fs::path& lock) { fs::create_hard_link(c.outside / "victim.txt", lock); },
     "cannot use the lock file .kavex.lock of this working directory: it has 2 links, one to a file elsewhere; "
     "remove it and start again"},
    {"a symbolic link to a file outside",
     [](Scene& c, const fs::path& lock) { fs::create_symlink(c.outside / "victim.txt", lock); },
     "cannot open the lock file .kavex.lock of this working directory: Too many levels of symbolic links"},
    {"a file of another user",
     [](Scene&, const fs::path& lock) {
         spit(lock, "4242\n");
         ASSERT_EQ(chown(lock.c_str(), Other, Other), 0);
     },
     "cannot use the lock file .kavex.lock of this working directory: it belongs to another user (uid 65534); "
     "remove it and start again"},
    {"a FIFO", [](Scene&, const fs::path& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); },
     "cannot use the lock file .kavex.lock of this working directory: it is no regular file; remove it and start "
     "again"},
    {"a folder", [](Scene&, const fs::path& lock) { fs::create_directory(lock); },
     "cannot open the lock file .kavex.lock of this working directory: Is a directory"},
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.what; }

class PlantedLock : public ::testing::TestWithParam<LockCase> {};

// The start is refused with the reason; nothing is written, in the working
// directory or outside it.
TEST_P(PlantedLock, RefusesTheStartAndIsNotWrittenInto) {
    const LockCase& c = GetParam();
    Scene scene("system touch done.flag\n");
    Session& s = scene.s;
    c.plant(scene, s.work / ".kavex.lock");
    const auto work = tree(s.work), outside = tree(scene.outside);
    const Ran r = runkavex(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(" ... kavex: ") + c.says + "\n");
    EXPECT_EQ(changes(work, tree(s.work)), "");
    EXPECT_EQ(changes(outside, tree(scene.outside)), "");
    EXPECT_FALSE(running("kavex_help.wsh"));
}

INSTANTIATE_TEST_SUITE_P(Each, PlantedLock, ::testing::ValuesIn(lockcases), [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// --- The start-up clean-up --------------------------------------------------------

// Killed while it keeps a page: the compressor, a stand-in, holds until the
// kill. What that session left is removed by the next start, each said by
// name; the user's hidden files, look-alikes of ours in each folder, a link
// with our mark, files with our mark of another user or with another link,
// and workbenches that hold more than files of ours stay as they are.
// s started and killed (SIGKILL) while its keep compresses the first page:
// a gzip first on its PATH that never ends holds the keep there, so the
// keep's workbench is left with a page in it.
void killedwhilekeeping(Session& s) {
    s.pathfirst = s.root / "bin";
    fs::create_directories(s.pathfirst);
    const fs::path gzippid = s.root / "gzip.pid";
    spit(s.pathfirst / "gzip", "#!/bin/sh\necho $$ >'" + gzippid.string() + "'\nexec sleep 600\n");
    fs::permissions(s.pathfirst / "gzip", fs::perms::owner_all);
    s.start();
    ASSERT_TRUE(await([&] { return !slurp(gzippid).empty(); }, 120)) << s.out() << s.err();
    const long gz = std::atol(slurp(gzippid).c_str());
    kill(s.pid(), SIGKILL);
    kill(gz, SIGKILL);
    ASSERT_TRUE(await([&] { return !alive(s.pid()) && !alive(gz); }));
    reap();
}

TEST(CleanUp, RemovesOnlyWhatAKilledSessionOfOursLeft) {
    rawdata();
    Scene scene("set PsKeep = All\nset IqKeepShow on\nshow 1001\n");
    Session& s = scene.s;
    ASSERT_NO_FATAL_FAILURE(killedwhilekeeping(s));

    // The workbench the kill left, with the page in it.
    std::vector<std::string> left;
    for (const char* sub : {"PS", "RadialShow"})
        for (const auto& e : fs::directory_iterator(s.work / sub))
            if (e.is_directory()) left.push_back(std::string(sub) + "/" + e.path().filename().string());
    ASSERT_EQ(left.size(), 1u) << "one keep was on its way";
    ASSERT_FALSE(fs::is_empty(s.work / left[0]));
    ASSERT_EQ(left[0].find("/.kxkeep.kavex-temp-"), left[0].find('/')) << left[0];

    const fs::path w = s.work;
    for (const char* f : {".vimrc.backup", ".notes.ABC123", ".thesis.tex.draft1", ".runs.sorted",
                          ".bash_history.backup", ".zshrc.backup", "PS/.m001001.qtf.mynote",
                          // A look-alike of ours in each folder.
                          ".refc.map.kavex-temp-Ab3dE", "PS/.m001001.qtf.kavex-tmp-Ab3dE9",
                          "RadialShow/.q001001.qi.Ab3dE9", "RadialAnalyse/.q001001.qi.kavex-temp-Ab3dE9x"})
        spit(w / f, std::string("the user's ") + f + "\n");
    fs::create_directories(w / ".kxkeep-MyDocs");
    spit(w / ".kxkeep-MyDocs" / "chapter1.tex", "\\chapter{One}\n");
    // Our mark on what is not ours to remove.
    fs::create_symlink(scene.outside / "victim.txt", w / ".refc.map.kavex-temp-Lnk001");
    fs::create_directory_symlink(scene.outside, w / "PS" / ".kxkeep.kavex-temp-Lnk002");
    spit(w / "RadialShow" / ".q001001.qi.kavex-temp-Other1", "another user's\n");
    ASSERT_EQ(chown((w / "RadialShow" / ".q001001.qi.kavex-temp-Other1").c_str(), Other, Other), 0);
    fs::create_hard_link(scene.outside / "victim2.txt", w / ".detector.map.kavex-temp-Links2");
    fs::create_directories(w / "PS" / ".kxkeep.kavex-temp-Mixed1" / "notes");
    spit(w / "PS" / ".kxkeep.kavex-temp-Mixed1" / "m001001.qtf", "part\n");
    spit(w / "PS" / ".kxkeep.kavex-temp-Mixed1" / "notes" / "todo.txt", "mine\n");
    fs::create_directories(w / "RadialAnalyse" / ".kxkeep.kavex-temp-Other2");
    spit(w / "RadialAnalyse" / ".kxkeep.kavex-temp-Other2" / "q001001.qi", "another user's\n");
    ASSERT_EQ(chown((w / "RadialAnalyse" / ".kxkeep.kavex-temp-Other2").c_str(), Other, Other), 0);

    spit(w / "kavex.cmd", "system touch done.flag\n");
    std::map<std::string, std::string> want = worktree(w);
    for (auto it = want.begin(); it != want.end();)
        it = it->first.rfind(left[0], 0) == 0 ? want.erase(it) : std::next(it);
    const auto outside = tree(scene.outside);

    s.pathfirst.clear();
    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(w / "done.flag"); })) << s.out() << s.err();
    s.send(Control, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.out(), " ... kavex: removed " + left[0] + ", a temporary folder an ended session left\n" +
                           " ... kavex: left PS/.kxkeep.kavex-temp-Mixed1 as it is: it holds notes, a folder that "
                           "kavex did not put there\n"
                           " ... kavex: quit\n");
    EXPECT_EQ(changes(want, worktree(w)), "");
    EXPECT_EQ(changes(outside, tree(scene.outside)), "");
}

// Someone who may write into the working directory exchanges PS for a link
// to a folder outside and back (renameat2 RENAME_EXCHANGE), as fast as it
// can, while kavex starts again and again over the temporaries a killed
// session left in PS. The folder outside holds temporaries and workbenches of
// the same names, with a folder and another user's file in them: nothing of
// it is ever removed, and what a start removes goes from the real PS.
TEST(CleanUp, WhileAFolderIsExchangedForALinkOutsideNothingOutsideIsRemoved) {
    Session s("quit\n");
    s.display = false;
    const fs::path ps = s.work / "PS", swap = s.work / ".swap", outside = s.root / "outside";
    for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) fs::create_directories(s.work / d);
    const std::vector<std::string> benches = {".kxkeep.kavex-temp-Q1w2E3", ".kxkeep.kavex-temp-R4t5Y6"},
                                   temps = {".m001001.qtf.kavex-temp-Ab3dE9", ".p001001.qtf.kavex-temp-Zz9yY8"};
    for (const std::string& b : benches) {
        fs::create_directories(outside / b / "notes");
        spit(outside / b / "m001001.qtf", "the outside page\n");
        spit(outside / b / "notes" / "todo.txt", "the outside notes\n");
        spit(outside / b / "theirs.txt", "another user's\n");
        ASSERT_EQ(lchown((outside / b / "theirs.txt").c_str(), Other, Other), 0);
    }
    for (const std::string& t : temps) spit(outside / t, "the outside temporary\n");
    spit(outside / "victim.txt", "the outside victim.txt\n");
    fs::create_directory_symlink(outside, swap);
    const auto before = tree(outside);

    // The real PS, wherever its name is at the moment.
    const int real = open(ps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop)
            if (renameat2(AT_FDCWD, ps.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    std::size_t removed = 0;
    const int starts = 40;
    for (int i = 0; i < starts; ++i) {
        // What a killed session left, planted again where the last start removed it.
        for (const std::string& b : benches)
            if (mkdirat(real, b.c_str(), 0700) == 0) {
                const int f = openat(real, (b + "/m001001.qtf").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(f, 0);
                close(f);
            }
        for (const std::string& t : temps) {
            const int f = openat(real, t.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(f, 0);
            close(f);
        }
        s.start();
        ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
        for (std::size_t at = 0; (at = s.out().find(" ... kavex: removed PS/", at)) != std::string::npos; ++at)
            ++removed;
    }
    stop = true;
    swapper.join();
    close(real);
    if (fs::is_symlink(ps)) {
        ASSERT_EQ(renameat2(AT_FDCWD, ps.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE), 0);
    }
    EXPECT_EQ(changes(before, tree(outside)), "");
    // The loop did what it is for: starts that removed from the real PS while it was exchanged.
    EXPECT_GT(removed, 0u);
    EXPECT_GT(swaps, long(starts));
}

// A mount namespace of the test's own while this lives: kavex, started
// meanwhile, inherits it, and nothing outside sees what is mounted in it. At
// its end each mount goes, and the test is back in the namespace (and the
// working directory) it came from.
class OwnMounts {
public:
    OwnMounts() {
        home_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        cwd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (home_ < 0 || cwd_ < 0 || unshare(CLONE_NEWNS) != 0) return;
        entered_ = true;
        ok_ = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    ~OwnMounts() {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        if (entered_ && setns(home_, CLONE_NEWNS) != 0) std::abort();  // never go on in the wrong namespace
        if (cwd_ >= 0 && fchdir(cwd_) != 0) std::abort();
        for (int fd : {home_, cwd_})
            if (fd >= 0) close(fd);
    }
    OwnMounts(const OwnMounts&) = delete;
    OwnMounts& operator=(const OwnMounts&) = delete;
    bool ok() const { return ok_; }

    // A folder from elsewhere bound at target, or (from empty) a tmpfs
    // mounted there: 0, or the errno. Only at a folder below the scratch
    // folder scratch, both named.
    int at(const fs::path& target, const fs::path& scratch, const fs::path& from = {}) {
        const fs::path rel = target.lexically_relative(scratch);
        if (!ok_ || target.empty() || scratch.empty() || rel.empty() || *rel.begin() == ".." || rel == ".")
            return EINVAL;
        const int r = from.empty() ? mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700")
                                   : mount(from.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
        if (r != 0) return errno;
        mounted_.push_back(target);
        return 0;
    }

private:
    int home_ = -1, cwd_ = -1;
    bool entered_ = false, ok_ = false;
    std::vector<fs::path> mounted_;
};

// A dead keep's workbench that is another file system: a folder from outside
// bound there (the same file system, another mount), or a tmpfs (another
// device). The start never goes into it: every file in it stays, whatever its
// name, and the workbench is left and said; the temporary beside it goes.
TEST(CleanUp, NeverEntersAWorkbenchThatIsAnotherFileSystem) {
    const struct {
        const char* what;
        bool bind;
    } cases[] = {{"a folder from outside bound there", true}, {"a tmpfs mounted there", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s("quit\n");
        s.display = false;
        const fs::path ps = s.work / "PS", bench = ps / ".kxkeep.kavex-temp-Q1w2E3", outside = s.root / "outside";
        for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) fs::create_directories(s.work / d);
        fs::create_directories(bench);
        fs::create_directories(outside);
        spit(ps / ".m001001.qtf.kavex-temp-Ab3dE9", "part\n");
        OwnMounts mounts;
        ASSERT_TRUE(mounts.ok()) << std::strerror(errno);
        const int err = c.bind ? mounts.at(bench, s.root, outside) : mounts.at(bench, s.root);
        ASSERT_EQ(err, 0) << std::strerror(err);
        // Regular files of ours with one link: what a workbench of our own may hold.
        for (const char* f : {"m001001.qtf", "q001001.qi", ".notes", "thesis.tex"})
            spit(bench / f, std::string("the mounted ") + f + "\n");
        const auto before = tree(bench);
        ASSERT_EQ(before.size(), 4u);

        s.start();
        ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
        EXPECT_EQ(changes(before, tree(bench)), "");
        EXPECT_EQ(s.out(), " ... kavex: removed PS/.m001001.qtf.kavex-temp-Ab3dE9, a temporary file an ended session "
                           "left\n ... kavex: left PS/.kxkeep.kavex-temp-Q1w2E3 as it is: it is another file system "
                           "(a mount point)\n ... kavex: quit\n");
    }
}

// --- A PS/ that two working directories share --------------------------------------

// Two sessions whose PS/ is one folder: b's is a symbolic link to a's, as
// users share their kept pages.
struct SharedPS {
    Session a, b;
    SharedPS() : a(std::string()), b(std::string()) {
        for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) fs::create_directories(a.work / d);
        for (const char* d : {"RadialShow", "RadialAnalyse"}) fs::create_directories(b.work / d);
        fs::create_directory_symlink(a.work / "PS", b.work / "PS");
    }
    // The files in the shared folder.
    std::set<std::string> ps() const {
        std::set<std::string> all;
        for (const auto& e : fs::directory_iterator(a.work / "PS")) all.insert(e.path().filename());
        return all;
    }
};

// s started with its renames noted in log by the rename shim; while the file
// hold is there, a rename out of a keep's workbench waits.
void heldstart(Session& s, const fs::path& log, const fs::path& hold) {
    // LD_PRELOAD splits its list at blanks and colons, which a build folder's
    // path may hold: kavex loads the session's own copy of the shim.
    const fs::path shim = s.root / "renameshim.so";
    fs::copy_file(KX_RENAME_SHIM, shim, fs::copy_options::overwrite_existing);
    ASSERT_EQ(shim.string().find_first_of(" :"), std::string::npos) << shim;
    const std::pair<const char*, std::string> env[] = {{"KX_RENAME_PROGRAM", s.program.empty() ? "kavex" : s.program.filename().string()},
                                                       {"LD_PRELOAD", shim.string()},
                                                       {"KX_RENAME_LOG", log.string()},
                                                       {"KX_RENAME_DELAY_MS", "0"},
                                                       {"KX_RENAME_HOLD", hold.string()},
                                                       {"KX_RENAME_HOLD_PART", "/.kxkeep.kavex-temp-"}};
    for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
    s.start();
    for (const auto& [name, value] : env) unsetenv(name);
}

// The workbench whose rename the shim's log shows begun, below the working
// directory ("PS/.kxkeep.kavex-temp-XXXXXX"); empty while there is none.
std::string heldbench(const fs::path& log) {
    const std::string t = slurp(log), part = " PS/.kxkeep.kavex-temp-";
    const std::size_t at = t.find(part);
    if (at == std::string::npos || at + part.size() + 6 > t.size()) return std::string();
    return t.substr(at + 1, part.size() - 1 + 6);
}

// The names a run's pages are kept under.
std::set<std::string> keptpages(const std::string& run) {
    std::set<std::string> all;
    for (const char* p : {"m", "p", "q"}) all.insert(std::string(p) + run + ".qtf.gz");
    return all;
}

struct ShareCase {
    const char* what;
    bool keeperlinked;  // the keeping session is the one whose PS is the link
    // What the other one's start says of the keep's workbench.
    std::function<std::string(const Session& keeper, const std::string& bench)> said;
    // How the keeper hides from a lookup by program name or process: it runs
    // a copy of kavex named kavex-dev, or each session runs in a PID
    // namespace of its own.
    bool renamed = false, namespaces = false;
    const char* name = "";  // the test's name
};

std::string outsidesaid(const Session& keeper, const std::string& bench) {
    return " ... kavex: left the temporaries in PS as they are (" + bench + "): it is " +
           fs::canonical(keeper.work / "PS").string() + ", outside this working directory\n";
}
std::string heldsaid(const Session&, const std::string& bench) {
    return " ... kavex: left " + bench + " as it is: a running program holds it\n";
}

const ShareCase sharecases[] = {
    {"a start through the link while the folder's own session keeps", false, outsidesaid, false, false,
     "TheFoldersOwnSessionKeeps"},
    {"a start of the folder's own session while the linked one keeps", true, heldsaid, false, false,
     "TheLinkedSessionKeeps"},
    {"a start through the link while the folder's own session keeps as kavex-dev", false, outsidesaid, true, false,
     "TheFoldersOwnSessionKeepsAsKavexDev"},
    {"a start of the folder's own session while the linked one keeps as kavex-dev", true, heldsaid, true, false,
     "TheLinkedSessionKeepsAsKavexDev"},
    {"a start through the link while the folder's own session keeps, each in a PID namespace of its own", false,
     outsidesaid, false, true, "TheFoldersOwnSessionKeepsInPidNamespaces"},
    {"a start of the folder's own session while the linked one keeps, each in a PID namespace of its own", true,
     heldsaid, false, true, "TheLinkedSessionKeepsInPidNamespaces"},
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.what; }

class SharedKeep : public ::testing::TestWithParam<ShareCase> {};

// One session keeps run 1001, held at its first rename out of a workbench;
// the other starts then, and keeps run 1002 into the same folder. The
// starter removes nothing of the keeper's and says what it left; both keep
// every page. Whatever the keeper's program is named and wherever its
// process can be seen: the keep's lock tells.
TEST_P(SharedKeep, AStartRemovesNothingOfASessionThatKeepsAndBothKeepEveryPage) {
    const ShareCase& c = GetParam();
    rawdata();
    SharedPS shared;
    Session& keeper = c.keeperlinked ? shared.b : shared.a;
    Session& starter = c.keeperlinked ? shared.a : shared.b;
    if (c.renamed) {
        fs::create_directories(keeper.root / "dev");
        keeper.program = keeper.root / "dev" / "kavex-dev";
        fs::copy_file(fs::path(KX_BIN) / "kavex", keeper.program);
    }
    keeper.ownpidns = starter.ownpidns = c.namespaces;
    spit(keeper.work / "kavex.cmd", "set PsKeep = All\nshow 1001\nsystem touch done.flag\n");
    spit(starter.work / "kavex.cmd",
         "system touch started.flag\nset PsKeep = All\nshow 1002\nsystem touch done.flag\n");
    const fs::path log = keeper.root / "renames.log", hold = keeper.root / "hold";
    spit(hold, "");
    ASSERT_NO_FATAL_FAILURE(heldstart(keeper, log, hold));
    std::string bench;
    ASSERT_TRUE(await([&] { return !(bench = heldbench(log)).empty(); })) << keeper.out() << keeper.err();
    ASSERT_TRUE(fs::is_directory(keeper.work / bench));

    starter.start();
    ASSERT_TRUE(await([&] { return fs::exists(starter.work / "started.flag"); })) << starter.out() << starter.err();
    EXPECT_TRUE(fs::is_directory(keeper.work / bench)) << "the starter removed the keeper's workbench";
    fs::remove(hold);
    for (Session* s : {&keeper, &starter}) {
        ASSERT_TRUE(await([&] { return fs::exists(s->work / "done.flag"); })) << s->out() << s->err();
        s->send(Control, "QUIT\n");
        ASSERT_EQ(s->finish(), 0);
    }
    EXPECT_EQ(kxtest::withoutprocn(keeper.out()), " ... kavex: quit\n");
    EXPECT_EQ(kxtest::withoutprocn(starter.out()), c.said(keeper, bench) + " ... kavex: quit\n");
    std::set<std::string> want = keptpages("001001");
    want.merge(keptpages("001002"));
    EXPECT_EQ(shared.ps(), want);
}

INSTANTIATE_TEST_SUITE_P(Each, SharedKeep, ::testing::ValuesIn(sharecases),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder's own session, killed while it keeps, leaves its workbench in
// the shared folder; its next start removes it while the linked session runs
// and keeps into the folder too: only what a live process holds is left.
TEST(SharedKeep, AKilledSessionsWorkbenchIsRemovedByItsNextStartWhileAnotherSessionUsesTheFolder) {
    rawdata();
    SharedPS shared;
    Session &a = shared.a, &b = shared.b;
    spit(b.work / "kavex.cmd", "system touch started.flag\n");
    b.start();
    ASSERT_TRUE(await([&] { return fs::exists(b.work / "started.flag"); })) << b.out() << b.err();
    spit(a.work / "kavex.cmd", "set PsKeep = All\nshow 1001\n");
    ASSERT_NO_FATAL_FAILURE(killedwhilekeeping(a));
    std::string bench;
    for (const std::string& n : shared.ps())
        if (n.rfind(".kxkeep.kavex-temp-", 0) == 0) bench = "PS/" + n;
    ASSERT_NE(bench, "") << "a keep was on its way";

    a.pathfirst.clear();
    spit(a.work / "kavex.cmd", "system touch done.flag\n");
    a.start();
    ASSERT_TRUE(await([&] { return fs::exists(a.work / "done.flag"); })) << a.out() << a.err();
    a.send(Control, "QUIT\n");
    ASSERT_EQ(a.finish(), 0);
    EXPECT_EQ(a.out(), " ... kavex: removed " + bench + ", a temporary folder an ended session left\n"
                       " ... kavex: quit\n");
    b.send(Control, "QUIT\n");
    ASSERT_EQ(b.finish(), 0);
    EXPECT_EQ(b.out(), " ... kavex: quit\n");
    EXPECT_EQ(shared.ps(), std::set<std::string>{});
}

// The session whose PS is the link, killed while it keeps: its next start
// leaves the workbench in the shared folder and says so; the start of the
// folder's own session, once no other runs, removes it.
TEST(SharedKeep, WhatAKilledSessionLeftThroughTheLinkIsLeftAndSaidThenRemovedByTheFoldersOwnSession) {
    rawdata();
    SharedPS shared;
    Session& b = shared.b;
    spit(b.work / "kavex.cmd", "set PsKeep = All\nshow 1001\n");
    ASSERT_NO_FATAL_FAILURE(killedwhilekeeping(b));
    std::string bench;
    for (const std::string& n : shared.ps())
        if (n.rfind(".kxkeep.kavex-temp-", 0) == 0) bench = "PS/" + n;
    ASSERT_NE(bench, "") << "a keep was on its way";
    ASSERT_FALSE(fs::is_empty(shared.a.work / bench));

    b.pathfirst.clear();
    spit(b.work / "kavex.cmd", "system touch done.flag\n");
    b.start();
    ASSERT_TRUE(await([&] { return fs::exists(b.work / "done.flag"); })) << b.out() << b.err();
    b.send(Control, "QUIT\n");
    ASSERT_EQ(b.finish(), 0);
    EXPECT_EQ(b.out(), " ... kavex: left the temporaries in PS as they are (" + bench + "): it is " +
                           fs::canonical(shared.a.work / "PS").string() +
                           ", outside this working directory\n ... kavex: quit\n");
    EXPECT_TRUE(fs::is_directory(shared.a.work / bench));

    Session& a = shared.a;
    spit(a.work / "kavex.cmd", "system touch done.flag\n");
    a.start();
    ASSERT_TRUE(await([&] { return fs::exists(a.work / "done.flag"); })) << a.out() << a.err();
    a.send(Control, "QUIT\n");
    ASSERT_EQ(a.finish(), 0);
    EXPECT_EQ(a.out(), " ... kavex: removed " + bench + ", a temporary folder an ended session left\n"
                       " ... kavex: quit\n");
    EXPECT_EQ(shared.ps(), std::set<std::string>{});
}

}  // namespace
}  // namespace kxtest
