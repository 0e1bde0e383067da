// The start-up clean-up of a working directory whose session folders are
// symbolic links: a folder is cleaned only when, the link followed, it lies
// in the working directory; the temporaries of one outside are left and said.
// What it removes it removes in the folder it looked at, though that folder
// be exchanged for a link meanwhile; a temporary that a live process holds
// is left and said, and a workbench that holds what kavex does not put there.
// Nothing on another file system than its folder is gone into or removed;
// what cannot be opened, listed or looked at is left as it is, and said.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lib/realworld.h"
#include "lib/scratch.h"
#include "platform/files.h"
#include "wholefiles/leftovers.h"
#include "util/tempname.h"

namespace {

namespace fs = std::filesystem;
using kxtest::spit;

struct LinkCase {
    const char* what;
    const char* folder;  // the session folder that is a link
    const char* to;      // where it leads, as the link says it (a path from the scratch folder when absolute is false)
    bool absolute;
    bool cleaned;        // its temporaries go; else they are left and said
};

// The scratch folder holds work/ (the working directory) and elsewhere/.
const LinkCase linkcases[] = {
    {"PS a link to a folder inside the working directory", "PS", "work/pages", true, true},
    {"PS a relative link to a folder inside", "PS", "pages", false, true},
    {"PS a link to the working directory itself", "PS", ".", false, true},
    {"PS a link to a folder outside", "PS", "elsewhere", true, false},
    {"RadialShow a relative link up and out", "RadialShow", "../elsewhere", false, false},
    {"RadialAnalyse a link to a folder below one outside", "RadialAnalyse", "elsewhere/deeper", true, false},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class LinkedFolder : public kxtest::Scratch, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedFolder, IsCleanedOnlyWhenItLeadsInsideTheWorkingDirectory) {
    const LinkCase& c = GetParam();
    for (const char* d : {"work/pages", "elsewhere/deeper"}) fs::create_directories(dir / d);
    const fs::path work = dir / "work";
    fs::create_directory_symlink(c.absolute ? dir / c.to : fs::path(c.to), work / c.folder);
    const fs::path target = fs::canonical(work / c.folder);
    const std::string temp = ".q001001.qi.kavex-temp-Ab3dE9", bench = ".kxkeep.kavex-temp-Q1w2E3";
    spit(target / temp, "part");
    fs::create_directories(target / bench);
    spit(target / bench / "q001001.qi", "part");
    // One in the working directory itself, which is cleaned in every case.
    spit(work / ".refc.map.kavex-temp-Zz9yY8", "part");

    const kx::CleanUp done = kx::removetemporaries(work.string(), kxtest::realworld());
    const std::string in = std::string(c.folder) + "/";
    std::vector<std::string> removed;
    for (const kx::Leftover& l : done.removed) removed.push_back(l.path + (l.folder ? " (folder)" : ""));
    if (std::string(c.to) == ".") {
        // The same folder twice: its temporaries go as those of the first.
        EXPECT_EQ(removed, (std::vector<std::string>{".kxkeep.kavex-temp-Q1w2E3 (folder)",
                                                     ".q001001.qi.kavex-temp-Ab3dE9", ".refc.map.kavex-temp-Zz9yY8"}));
        EXPECT_TRUE(done.left.empty());
    } else if (c.cleaned) {
        EXPECT_EQ(removed, (std::vector<std::string>{".refc.map.kavex-temp-Zz9yY8", in + bench + " (folder)",
                                                     in + temp}));
        EXPECT_TRUE(done.left.empty());
    } else {
        EXPECT_EQ(removed, std::vector<std::string>{".refc.map.kavex-temp-Zz9yY8"});
        ASSERT_EQ(done.left.size(), 1u);
        EXPECT_EQ(done.left[0].folder, c.folder);
        ASSERT_EQ(done.left[0].left.size(), 2u);
        EXPECT_EQ(done.left[0].left[0].path, in + bench);
        EXPECT_TRUE(done.left[0].left[0].folder);
        EXPECT_EQ(done.left[0].left[1].path, in + temp);
        EXPECT_EQ(done.left[0].why, "it is " + target.string() + ", outside this working directory");
    }
    EXPECT_EQ(fs::exists(target / temp), !c.cleaned);
    EXPECT_EQ(fs::exists(target / bench / "q001001.qi"), !c.cleaned);
    EXPECT_FALSE(fs::exists(work / ".refc.map.kavex-temp-Zz9yY8"));
}

INSTANTIATE_TEST_SUITE_P(Each, LinkedFolder, ::testing::ValuesIn(linkcases), [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

class OutsideFolder : public kxtest::Scratch {};

// Nothing of ours in it: nothing to say. The user's hidden files and a link
// with our mark are no temporaries of ours.
TEST_F(OutsideFolder, WithoutTemporariesOfOursIsNotSaid) {
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "work" / "PS");
    spit(dir / "elsewhere" / ".notes", "mine");
    fs::create_symlink("/dev/null", dir / "elsewhere" / ".m001001.qtf.kavex-temp-Ab3dE9");
    const kx::CleanUp done = kx::removetemporaries((dir / "work").string(), kxtest::realworld());
    EXPECT_TRUE(done.removed.empty());
    EXPECT_TRUE(done.left.empty());
}

// Every entry below root, not followed, with what it is and holds.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        all[name] = e.is_symlink()        ? "link"
                    : e.is_directory()    ? "folder"
                    : e.is_regular_file() ? "file " + kxtest::slurp(e.path())
                                          : "other";
    }
    return all;
}

std::vector<std::string> paths(const std::vector<kx::Leftover>& l) {
    std::vector<std::string> all;
    for (const kx::Leftover& x : l) all.push_back(x.path + (x.folder ? " (folder)" : ""));
    return all;
}

std::vector<std::string> lefttemps(const kx::CleanUp& c) {
    std::vector<std::string> all;
    for (const kx::LeftTemp& l : c.lefttemps) all.push_back(l.what.path + ": " + l.why);
    return all;
}

const std::string Temp = ".m001001.qtf.kavex-temp-Ab3dE9", Bench = ".kxkeep.kavex-temp-Q1w2E3";

class ExchangedFolder : public kxtest::Scratch {};

// Someone who may write into the working directory exchanges PS for a link
// to a folder outside (renameat2 RENAME_EXCHANGE) after the clean-up looked
// at a name and before it removes it: here the world's removal does so
// first. The folder outside holds a file, a workbench with a folder in it
// and a temporary of the same names; none goes. What goes is what was looked
// at, in the folder that PS was.
TEST_F(ExchangedFolder, ForALinkOutsideAtAnyRemovalRemovesNothingOutside) {
    const struct {
        const char* what;
        int at;  // the removal at which PS is exchanged
    } cases[] = {
        {"at the removal of a workbench's file", 1},
        {"at the removal of the emptied workbench", 2},
        {"at the removal of a temporary file", 3},
    };
    const fs::path work = dir / "work", outside = dir / "outside";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& d : {work, outside}) fs::remove_all(d);
        fs::create_directories(work / "PS" / Bench);
        spit(work / "PS" / Bench / "m001001.qtf", "part\n");
        spit(work / "PS" / Temp, "part\n");
        fs::create_directories(outside / Bench / "notes");
        spit(outside / Bench / "m001001.qtf", "the outside m001001.qtf\n");
        spit(outside / Bench / "notes" / "todo.txt", "the outside todo.txt\n");
        spit(outside / Temp, "the outside temporary\n");
        spit(outside / "victim.txt", "the outside victim.txt\n");
        fs::create_directory_symlink(outside, work / ".swap");
        const auto before = tree(outside);

        kx::World w = kxtest::realsteps<&kx::World::openfolder, &kx::World::list, &kx::World::checkat,
                                        &kx::World::removeat, &kx::World::removedirat, &kx::World::openup,
                                        &kx::World::resolve, &kx::World::locktemp, &kx::World::lockfolder,
                                        &kx::World::user>();
        int removals = 0;
        const auto exchange = [&] {
            if (++removals != c.at) return;
            EXPECT_EQ(renameat2(AT_FDCWD, (work / "PS").c_str(), AT_FDCWD, (work / ".swap").c_str(), RENAME_EXCHANGE), 0)
                << std::strerror(errno);
        };
        w.removeat = [&, real = w.removeat](int folder, const kx::Text& name) {
            exchange();
            return real(folder, name);
        };
        w.removedirat = [&, real = w.removedirat](int folder, const kx::Text& name) {
            exchange();
            return real(folder, name);
        };
        const kx::CleanUp done = kx::removetemporaries(work.string(), w);
        ASSERT_TRUE(fs::is_symlink(work / "PS")) << "PS was not exchanged";
        EXPECT_EQ(tree(outside), before);
        EXPECT_EQ(paths(done.removed), (std::vector<std::string>{"PS/" + Bench + " (folder)", "PS/" + Temp}));
        EXPECT_TRUE(fs::is_empty(work / ".swap"));
        EXPECT_TRUE(done.failed.empty() && done.left.empty() && done.lefttemps.empty());
    }
}

class Held : public kxtest::Scratch {};

// A temporary that a live process holds is left and said: a set's temporary
// file, a keep's workbench, a file another program holds shared. Once they
// are dropped, the next clean-up removes them.
TEST_F(Held, TemporariesALiveProcessHoldsAreLeftAndSaidThenRemovedOnceDropped) {
    for (const char* d : {"PS", "RadialShow"}) fs::create_directories(d);
    kx::Text temp;
    kx::Descriptor held;
    ASSERT_EQ(kx::puttemp("RadialShow/q001001.qi", "part\n", std::nullopt, false, temp, held), 0);
    kx::TempFolder bench;
    ASSERT_EQ(kx::maketempdir(kx::workbenchtemplate("PS"), bench), 0);
    spit(bench.path + "/m001001.qtf", "part\n");
    const std::string other = ".refc.map.kavex-temp-Ab3dE9";
    spit(other, "part\n");
    kx::Descriptor shared = kx::closing(open(other.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(shared.fd(), LOCK_SH), 0);

    const kx::CleanUp first = kx::removetemporaries(".", kxtest::realworld());
    const std::string holds = ": a running program holds it";
    EXPECT_EQ(lefttemps(first), (std::vector<std::string>{other + holds, bench.path + holds, temp + holds}));
    EXPECT_TRUE(first.removed.empty() && first.failed.empty() && first.left.empty());
    for (const std::string& f : {other, bench.path + "/m001001.qtf", temp}) EXPECT_TRUE(fs::exists(f)) << f;

    const std::string benchpath = bench.path;
    held.reset();
    bench = kx::TempFolder{};
    shared.reset();
    const kx::CleanUp second = kx::removetemporaries(".", kxtest::realworld());
    EXPECT_EQ(paths(second.removed), (std::vector<std::string>{other, benchpath + " (folder)", temp}));
    EXPECT_TRUE(second.lefttemps.empty());
}

// A clean-up beside a session that makes temporary files and workbenches all
// the time in the same folders never removes one of them: each is locked
// from the moment its name appears till its maker is done with it. A pass
// runs beside each making, and one whole pass while each is in use.
TEST_F(Held, ACleanUpBesideAMakerNeverRemovesWhatItMakes) {
    fs::create_directories("PS");
    std::atomic<int> wanted{0}, passes{0};  // the passes asked for, and those done
    std::atomic<bool> done{false};
    std::vector<std::string> removed, lost;
    std::thread cleaner([&] {
        for (int served = 0;;) {
            wanted.wait(served);
            if (done) break;
            const int asked = wanted;
            for (const kx::Leftover& l : kx::removetemporaries(".", kxtest::realworld()).removed)
                removed.push_back(l.path);
            served = asked;
            passes = asked;
            passes.notify_all();
        }
    });
    const auto ask = [&] {
        const int n = ++wanted;
        wanted.notify_one();
        return n;
    };
    // One whole pass begun after the asking.
    const auto pass = [&] {
        const int n = ask();
        for (int p = passes; p < n; p = passes) passes.wait(p);
    };
    const auto gone = [&](const std::string& what, int err) { lost.push_back(what + ": " + std::strerror(err)); };
    for (int i = 0; i < 600 && lost.empty(); ++i) {
        kx::Text temp;
        kx::Descriptor held;
        ask();
        if (const int err = kx::puttemp(i % 2 ? "PS/m001001.qtf" : "refc.map", "new\n", std::nullopt, false, temp, held))
            gone("a temporary file", err);
        pass();
        if (!temp.empty() && ::unlink(temp.c_str()) != 0) gone(temp, errno);
        held.reset();

        kx::TempFolder bench;
        ask();
        if (const int err = kx::maketempdir(kx::workbenchtemplate("PS"), bench)) gone("a workbench", err);
        if (bench.path.empty()) continue;
        const std::string page = bench.path + "/m001001.qtf";
        if (FILE* f = std::fopen(page.c_str(), "w"); f) std::fclose(f);
        else gone(page, errno);
        pass();
        if (::unlink(page.c_str()) != 0) gone(page, errno);
        if (::rmdir(bench.path.c_str()) != 0) gone(bench.path, errno);
    }
    done = true;
    ask();
    cleaner.join();
    EXPECT_EQ(lost, std::vector<std::string>{});
    EXPECT_EQ(removed, std::vector<std::string>{});
}

// A folder that another program holds locked for long holds up neither the
// making of a temporary nor the start: past the bound the temporary is made,
// and the clean-up leaves the folder's temporaries as they are, saying why.
TEST_F(Held, AFolderLockedByAnotherForLongHoldsUpNothing) {
    fs::create_directories("PS");
    spit("PS/" + Temp, "part\n");
    const kx::Descriptor lock = kx::closing(open("PS", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(flock(lock.fd(), LOCK_EX), 0);
    kx::Text temp;
    kx::Descriptor held;
    ASSERT_EQ(kx::puttemp("PS/m001002.qtf", "new\n", std::nullopt, false, temp, held), 0);
    EXPECT_EQ(kxtest::slurp(temp), "new\n");
    held.reset();
    kx::TempFolder bench;
    ASSERT_EQ(kx::maketempdir(kx::workbenchtemplate("PS"), bench), 0);
    EXPECT_TRUE(fs::is_directory(bench.path));
    const std::string benchpath = bench.path;
    bench = kx::TempFolder{};

    const kx::CleanUp c = kx::removetemporaries(".", kxtest::realworld());
    EXPECT_TRUE(c.removed.empty());
    ASSERT_EQ(c.left.size(), 1u);
    EXPECT_EQ(c.left[0].folder, "PS");
    EXPECT_EQ(c.left[0].why, "another program has held the folder locked for more than 2 s");
    std::vector<std::string> want = {benchpath + " (folder)", "PS/" + Temp, temp};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(paths(c.left[0].left), want);
    for (const std::string& f : {benchpath, "PS/" + Temp, temp}) EXPECT_TRUE(fs::exists(f)) << f;
}

// A workbench of ours that holds anything kavex does not put there is left
// as it is, and said; the rest of the folder is cleaned.
TEST_F(Held, AWorkbenchHoldingWhatKavexDoesNotPutThereIsLeftAndSaid) {
    const struct {
        const char* what;
        std::function<void(const fs::path& bench)> plant;
        const char* said;  // after "it holds "
        bool root;         // needs root
    } cases[] = {
        {"a sub-folder", [](const fs::path& b) { fs::create_directories(b / "notes"); },
         "notes, a folder that kavex did not put there", false},
        {"another user's file",
         [](const fs::path& b) {
             spit(b / "theirs.txt", "theirs\n");
             ASSERT_EQ(lchown((b / "theirs.txt").c_str(), 65534, 65534), 0);
         },
         "theirs.txt, a file of another user (uid 65534) that kavex did not put there", true},
        {"a file with two links",
         [](const fs::path& b) { fs::create_hard_link(b.parent_path().parent_path() / "victim.txt", b / "v.txt"); },
         "v.txt, a file with 2 links that kavex did not put there", false},
        {"a symbolic link",
         [](const fs::path& b) { fs::create_symlink(b.parent_path().parent_path() / "victim.txt", b / "v.txt"); },
         "v.txt, a symbolic link that kavex did not put there", false},
        {"a FIFO", [](const fs::path& b) { ASSERT_EQ(mkfifo((b / "f").c_str(), 0600), 0); },
         "f, a special file that kavex did not put there", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root && geteuid() != 0) continue;  // chown needs it
        fs::remove_all("PS");
        fs::create_directories("PS/" + Bench);
        spit("victim.txt", "mine\n");
        spit("PS/" + Bench + "/m001001.qtf", "part\n");
        spit("PS/" + Temp, "part\n");
        c.plant(dir / "PS" / Bench);
        const auto before = tree(dir / "PS" / Bench);
        const kx::CleanUp done = kx::removetemporaries(".", kxtest::realworld());
        EXPECT_EQ(lefttemps(done), std::vector<std::string>{"PS/" + Bench + ": it holds " + c.said});
        EXPECT_EQ(paths(done.removed), std::vector<std::string>{"PS/" + Temp});
        EXPECT_EQ(tree(dir / "PS" / Bench), before);
        EXPECT_EQ(kxtest::slurp("victim.txt"), "mine\n");
    }
}

// The session folders as these tests lay them out: the working directory
// with a temporary file, PS with one and a workbench holding a page,
// RadialShow with one; RadialAnalyse not made yet.
const std::string WorkTemp = ".refc.map.kavex-temp-Zz9yY8", ShowTemp = "RadialShow/.q001001.qi.kavex-temp-k2L3m4";

void laidout() {
    for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) fs::remove_all(d);
    fs::remove(WorkTemp);
    fs::create_directories("PS/" + Bench);
    fs::create_directories("RadialShow");
    spit("PS/" + Bench + "/m001001.qtf", "part\n");
    for (const std::string& f : {WorkTemp, "PS/" + Temp, ShowTemp}) spit(f, "part\n");
}

// An open folder's path below the scratch working directory ("." for itself).
std::string folderpath(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).lexically_relative(fs::current_path()).string();
}
std::string namepath(int fd, const kx::Text& name) {
    const std::string f = folderpath(fd);
    return f == "." ? name : f + "/" + name;
}

// The clean-up's own steps real; the tests put theirs over them.
kx::World cleanupsteps() {
    return kxtest::realsteps<&kx::World::openfolder, &kx::World::list, &kx::World::checkat, &kx::World::removeat,
                             &kx::World::removedirat, &kx::World::openup, &kx::World::resolve,
                             &kx::World::locktemp, &kx::World::lockfolder, &kx::World::user>();
}

std::vector<std::string> notlooked(const kx::CleanUp& c) {
    std::vector<std::string> all;
    for (const kx::NotLooked& n : c.notlooked) all.push_back(n.path + ": " + std::strerror(n.err));
    return all;
}

class Unlooked : public kxtest::Scratch {};

// A session folder that cannot be opened, listed, placed or locked, or a
// name of ours in one that cannot be looked at, is left as it is and said
// with the reason; the rest is cleaned. A working directory that cannot be
// opened leaves every session folder so. A folder that is not there holds
// nothing, and is not said; nor is a name gone by its look, nor a folder
// whose file system takes no locks (it is cleaned without, as its makers
// make their temporaries without).
TEST_F(Unlooked, WhatCannotBeOpenedListedOrLookedAtIsLeftAndSaid) {
    const std::string benchpath = "PS/" + Bench, temppath = "PS/" + Temp;
    const struct {
        const char* what;
        const char* step;  // "open", "list", "check", "up" or "lockfolder"
        std::string at;    // the folder opened, listed, gone up from or locked, or the name looked at
        int err;
        std::vector<std::string> left;  // below the working directory; all else goes
        std::vector<std::string> said;  // "PATH: REASON"
    } cases[] = {
        {"PS cannot be opened", "open", "PS", EACCES, {benchpath, temppath}, {"PS: Permission denied"}},
        {"PS cannot be listed", "list", "PS", EIO, {benchpath, temppath}, {"PS: Input/output error"}},
        {"the working directory cannot be listed", "list", ".", EIO, {WorkTemp},
         {"this working directory: Input/output error"}},
        {"a temporary cannot be looked at", "check", temppath, EACCES, {temppath}, {temppath + ": Permission denied"}},
        {"a workbench cannot be looked at", "check", benchpath, EIO, {benchpath}, {benchpath + ": Input/output error"}},
        {"a temporary is gone by its look", "check", temppath, ENOENT, {temppath}, {}},
        {"the working directory cannot be opened", "open", ".", EACCES, {WorkTemp, benchpath, temppath, ShowTemp},
         {"this working directory: Permission denied", "PS: Permission denied", "RadialShow: Permission denied",
          "RadialAnalyse: Permission denied"}},
        {"the folder above PS cannot be opened", "up", "PS", EIO, {benchpath, temppath}, {"PS: Input/output error"}},
        {"PS cannot be locked", "lockfolder", "PS", EIO, {benchpath, temppath}, {"PS: Input/output error"}},
        {"PS takes no locks", "lockfolder", "PS", ENOLCK, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        laidout();
        kx::World w = cleanupsteps();
        const std::string step = c.step;
        w.openfolder = [&, real = w.openfolder](const kx::Text& path, kx::Descriptor& folder, kx::FileInfo& what) {
            return step == "open" && path == c.at ? c.err : real(path, folder, what);
        };
        w.list = [&, real = w.list](int folder, std::vector<kx::Text>& names) {
            return step == "list" && folderpath(folder) == c.at ? c.err : real(folder, names);
        };
        w.checkat = [&, real = w.checkat](int folder, const kx::Text& name, kx::FileInfo& what) {
            return step == "check" && namepath(folder, name) == c.at ? c.err : real(folder, name, what);
        };
        w.openup = [&, real = w.openup](int folder, kx::Descriptor& above, kx::FileInfo& what) {
            return step == "up" && folderpath(folder) == c.at ? c.err : real(folder, above, what);
        };
        w.lockfolder = [&, real = w.lockfolder](int folder, double seconds) {
            return step == "lockfolder" && folderpath(folder) == c.at ? c.err : real(folder, seconds);
        };
        const kx::CleanUp done = kx::removetemporaries(".", w);
        EXPECT_EQ(notlooked(done), c.said);
        std::vector<std::string> gone;
        for (const std::string& p : {WorkTemp, benchpath, temppath, ShowTemp}) {
            const bool stays = std::find(c.left.begin(), c.left.end(), p) != c.left.end();
            EXPECT_EQ(fs::exists(p), stays) << p;
            if (!stays) gone.push_back(p == benchpath ? p + " (folder)" : p);
        }
        EXPECT_EQ(paths(done.removed), gone);
        EXPECT_EQ(fs::exists(benchpath + "/m001001.qtf"), fs::exists(benchpath));
        EXPECT_TRUE(done.failed.empty() && done.left.empty() && done.lefttemps.empty());
    }
}

// A temporary whose lock is held by a running program, or whose file system
// takes no locks, is left as it is and said so; one whose opening or lock
// fails otherwise was to go, and is said as not removed, with the reason.
// Nothing else of the folder is held up.
TEST_F(Unlooked, ATemporaryWhoseLockCannotBeTakenIsLeftAndSaid) {
    const std::string temppath = "PS/" + Temp;
    const struct {
        const char* what;
        int err;
        std::string left, failed;  // "PATH: why" as the clean-up says it
    } cases[] = {
        {"held by a running program", EWOULDBLOCK, temppath + ": a running program holds it", ""},
        {"a file system that takes no locks", ENOLCK, temppath + ": its lock cannot be tried: " + std::strerror(ENOLCK),
         ""},
        {"an opening that fails", EACCES, "", temppath + ": " + std::strerror(EACCES)},
        {"a lock that fails", EIO, "", temppath + ": " + std::strerror(EIO)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        laidout();
        kx::World w = cleanupsteps();
        w.locktemp = [&, real = w.locktemp](int folder, const kx::Text& name, bool isfolder, kx::Descriptor& held,
                                            kx::FileInfo& what) {
            return namepath(folder, name) == temppath ? c.err : real(folder, name, isfolder, held, what);
        };
        const kx::CleanUp done = kx::removetemporaries(".", w);
        EXPECT_EQ(lefttemps(done), c.left.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.left});
        std::vector<std::string> failed;
        for (const kx::NotRemoved& n : done.failed) failed.push_back(n.what.path + ": " + std::strerror(n.err));
        EXPECT_EQ(failed, c.failed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.failed});
        EXPECT_TRUE(fs::exists(temppath));
        EXPECT_EQ(paths(done.removed), (std::vector<std::string>{WorkTemp, "PS/" + Bench + " (folder)", ShowTemp}));
        EXPECT_TRUE(done.notlooked.empty() && done.left.empty());
    }
}

class OtherFileSystem : public kxtest::Scratch {};

// What lies on another file system than the folder it is in (another device,
// or another mount of the same device, as a folder bound there is) is never
// gone into nor removed: it is left and said. A workbench holding a mount
// point holds what kavex does not put there. Here the world's look tells it of
// one name; the clean-up's other temporaries go.
TEST_F(OtherFileSystem, IsNeverGoneIntoNorRemovedAndIsSaid) {
    kx::FileInfo here;
    ASSERT_EQ(kxtest::realworld().checkat(AT_FDCWD, "", here), 0) << "the scratch folder cannot be looked at";
    const std::string benchpath = "PS/" + Bench, temppath = "PS/" + Temp, mine = "it is another file system (a mount point)";
    const struct {
        const char* what;
        std::string at;  // the name the look moves elsewhere
        bool device;     // to another device; else to another mount of the same one
        std::string left, said;
    } cases[] = {
        {"a workbench on another device", benchpath, true, benchpath, mine},
        {"a workbench bound from elsewhere on the same device", benchpath, false, benchpath, mine},
        {"a temporary file bound from elsewhere", temppath, false, temppath, mine},
        {"a workbench holding a mount point", benchpath + "/m001001.qtf", false, benchpath,
         "it holds m001001.qtf, a mount point that kavex did not put there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.device && here.mount == 0) {
            std::cout << "no mount told by this system's look: " << c.what << " not tried\n";
            continue;
        }
        laidout();
        kx::World w = cleanupsteps();
        w.checkat = [&, real = w.checkat](int folder, const kx::Text& name, kx::FileInfo& what) {
            const int err = real(folder, name, what);
            if (!err && namepath(folder, name) == c.at) (c.device ? what.device : what.mount) += 1;
            return err;
        };
        const auto before = tree(dir / "PS" / Bench);
        const kx::CleanUp done = kx::removetemporaries(".", w);
        EXPECT_EQ(lefttemps(done), std::vector<std::string>{c.left + ": " + c.said});
        EXPECT_TRUE(fs::exists(c.left));
        if (c.left == benchpath && fs::is_directory(benchpath)) {
            EXPECT_EQ(tree(dir / "PS" / Bench), before);
        }
        std::vector<std::string> gone;
        for (const std::string& p : {WorkTemp, benchpath, temppath, ShowTemp})
            if (p != c.left) gone.push_back(p == benchpath ? p + " (folder)" : p);
        EXPECT_EQ(paths(done.removed), gone);
        EXPECT_TRUE(done.failed.empty() && done.left.empty() && done.notlooked.empty());
    }
}

}  // namespace
