// The rooms of the sources keep their layering: each room by its one rule, a
// file includes headers of its own room and of the rooms below it that its
// rule lists only, no file outside platform/ calls the operating system
// itself, platform/ takes no World but in its maker, the rooms above reach
// the outside through the World they are given, and only main makes the real
// one. The checker is first shown to catch each fault on small sources, so
// that one that passes everything fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layout/layering.h"

namespace {

using kx::layout::Fault;
using kx::layout::Hit;
using kx::layout::Source;

const char* faultname(Fault f) {
    switch (f) {
    case Fault::Above: return "Above";
    case Fault::NotListed: return "NotListed";
    case Fault::NoRoomPath: return "NoRoomPath";
    case Fault::OsHeader: return "OsHeader";
    case Fault::OsCall: return "OsCall";
    case Fault::RealSteps: return "RealSteps";
    case Fault::RealStep: return "RealStep";
    case Fault::TakesWorld: return "TakesWorld";
    case Fault::RealWorld: return "RealWorld";
    }
    return "?";
}

// Our own functions of the names of system calls, as the platform headers
// declare them; the cases include these as a file of a room would.
const std::vector<Source> Stubs = {
    {"platform/processes.h",
     "#pragma once\n#include <spawn.h>\nnamespace kx {\nText pipe(const Text& cmd, const Text& in);\n"
     "double sleep(double seconds);\ndouble clock();\nint shell(const Text& cmd);\n}  // namespace kx\n"},
    // A header of a room that reaches real steps (as a stub: the checker reads
    // what it includes, not whether it may).
    {"pages/viewers.h",
     "#pragma once\n#include \"platform/processes.h\"\n#include \"platform/files.h\"\nnamespace kx {\n"
     "void viewpages();\n}\n"},
    {"control/state.h", "#pragma once\n#include \"platform/files.h\"\n#include \"world/world.h\"\n"},
    // Real steps, the World's functions (one of a real step's name), a set
    // written through the World, the terminal, the maker of the real World.
    {"platform/files.h",
     "#pragma once\nnamespace kx {\nText readfile(const Text& name);\nText readfile(int fd);\n"
     "int putfile(const Text& name, std::string_view text, Put how);\n}\n"},
    {"world/world.h",
     "#pragma once\nnamespace kx {\nstruct World {\n    std::function<int(const Text& cmd)> shell;\n};\n"
     "World failingworld();\nText readfile(const World& env, const Text& name);\n}\n"},
    {"wholefiles/sets.h",
     "#pragma once\n#include \"world/world.h\"\nnamespace kx {\n"
     "int putfiles(const std::vector<NamedText>& files, Replace how, std::size_t& failed, const World& env);\n}\n"},
    {"platform/term.h", "#pragma once\nnamespace kx {\nlong windowwrite(OutWindow& w, const Text& text);\n}\n"},
    {"platform/realworld.h", "#pragma once\n#include \"world/world.h\"\nnamespace kx {\nWorld makerealworld();\n}\n"},
};

// "line:Fault" of each hit in the file, in the order of the lines (of one
// line: the maker, the includes, the calls).
std::vector<std::string> hitsin(const std::string& path, const std::string& text) {
    std::vector<Source> sources = Stubs;
    sources.push_back({path, text});
    std::vector<Hit> hits;
    for (const Hit& h : kx::layout::check(sources))
        if (h.path == path) hits.push_back(h);
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.line < b.line; });
    std::vector<std::string> out;
    for (const Hit& h : hits) out.push_back(std::to_string(h.line) + ":" + faultname(h.fault));
    return out;
}

TEST(Layering, CheckerCatchesEachFaultAndNothingElse) {
    struct Case {
        const char* path;
        const char* text;
        std::vector<std::string> hits;
    };
    const Case cases[] = {
        // Includes of a room above, or of the sibling on the same floor.
        {"runfile/a.cpp", "#include \"pages/keep.h\"\n", {"1:Above"}},
        {"util/a.h", "#pragma once\n#include \"platform/files.h\"\n", {"2:Above"}},
        {"platform/a.cpp", "#include \"params/vartbl.h\"\n", {"1:Above"}},
        {"params/a.cpp", "#include \"keyboard/editor.h\"\n", {"1:Above"}},
        {"keyboard/a.cpp", "#include \"params/vartbl.h\"\n", {"1:Above"}},
        {"reduce/a.cpp", "#include <control/state.h>\n", {"1:Above"}},
        {"pages/a.cpp", "  #  include \"reduce/show.h\"\n", {"1:Above"}},
        // Headers of ours not named by their room.
        {"pages/a.cpp", "#include \"keep.h\"\n#include \"../control/state.h\"\n", {"1:NoRoomPath", "2:NoRoomPath"}},
        // Headers of the operating system outside platform/.
        {"pages/a.cpp", "#include <unistd.h>\n", {"1:OsHeader"}},
        {"control/main.cpp", "#include <sys/stat.h>\n", {"1:OsHeader"}},
        // The rooms that reach the outside only through the World take no header of real steps.
        {"pages/a.cpp", "#include \"platform/processes.h\"\n#include \"world/world.h\"\n", {"1:RealSteps"}},
        {"runfile/a.cpp", "#include \"platform/files.h\"\n#include \"world/filekinds.h\"\n", {"1:RealSteps"}},
        {"params/a.h", "#include \"platform/term.h\"\n", {"1:RealSteps"}},
        {"reduce/a.cpp", "#include \"platform/files.h\"\n#include \"wholefiles/sets.h\"\n", {"1:RealSteps"}},
        {"control/a.cpp", "#include \"platform/processes.h\"\n#include \"wholefiles/renamerecord.h\"\n",
         {"1:RealSteps"}},
        // Only the files named for a header of real steps include it, and that one only.
        {"control/log.cpp", "#include \"platform/term.h\"\n#include \"platform/stop.h\"\n", {"2:RealSteps"}},
        {"control/main.cpp", "#include \"platform/lock.h\"\n#include \"platform/display.h\"\n", {}},
        // A real step called or named from a room that reaches the outside
        // through the World, directly or through the headers it includes.
        {"reduce/a.cpp", "#include \"platform/processes.h\"\nvoid f() {\n    kx::shell(\"rm -f ecsc.map\");\n}\n",
         {"1:RealSteps", "3:RealStep"}},
        {"reduce/a.cpp", "#include \"pages/viewers.h\"\nText t = pipe(cmd, \"\");\n", {"2:RealStep"}},
        {"control/a.cpp",
         "#include \"control/state.h\"\nText a = readfile(env, \"x\");\nText b = readfile(\"x\");\n"
         "auto f = &kx::putfile;\nText c = kx::readfile(fd);\n",
         {"3:RealStep", "4:RealStep", "5:RealStep"}},
        {"pages/a.cpp", "#include \"world/world.h\"\n#include \"pages/viewers.h\"\nText t = readfile(\"x\");\n",
         {"3:RealStep"}},
        {"control/runs.cpp", "#include \"control/log.h\"\nvoid f() { windowwrite(w, \"x\"); }\n", {}},
        {"control/runs.cpp", "#include \"platform/term.h\"\nvoid f() { windowwrite(w, \"x\"); }\n",
         {"1:RealSteps", "2:RealStep"}},
        // The World's own functions and steps, our own of a real step's name,
        // the files named for a header, and a room of a program of its own.
        {"reduce/a.cpp",
         "#include \"pages/viewers.h\"\n#include \"wholefiles/sets.h\"\nint putfile(int x);\nvoid f() {\n"
         "    env.shell(\"x\");\n    k.W.putfile(n, t, h);\n    readfile(env, name);\n    kx::readfile(k.W, name);\n"
         "    putfiles(files, Replace::Synced, failed, env);\n    putfile(2);\n    World w = kx::failingworld();\n}\n",
         {}},
        {"control/log.cpp", "#include \"platform/term.h\"\nvoid f() { windowwrite(w, \"x\"); }\n", {}},
        {"keyboard/a.cpp", "#include \"platform/processes.h\"\nvoid f() {\n    sleep(0.2);\n    kx::shell(\"x\");\n}\n", {}},
        // The real World made anywhere but by main and the tests' and benchmarks' own helper.
        {"reduce/a.cpp", "#include \"platform/realworld.h\"\nconst kx::World real = kx::makerealworld();\n",
         {"1:RealWorld", "1:RealSteps", "2:RealWorld", "2:RealStep"}},
        {"tests/a.cpp", "#include \"platform/realworld.h\"\nstatic const kx::World w = kx::makerealworld();\n",
         {"1:RealWorld", "2:RealWorld"}},
        {"bench/a.cpp", "auto made = &kx::makerealworld;\n", {"1:RealWorld"}},
        {"control/main.cpp", "#include \"platform/realworld.h\"\nconst kx::World world = kx::makerealworld();\n", {}},
        {"tests/lib/realworld.h", "#include \"platform/realworld.h\"\nstatic const kx::World r = kx::makerealworld();\n",
         {}},
        {"bench/benchworld.h", "#include \"platform/realworld.h\"\nstatic const kx::World r = kx::makerealworld();\n", {}},
        {"pages/a.cpp",
         "// makerealworld() in a comment\nconst char* s = \"kx::makerealworld()\";\nint makerealworlds = 0;\n", {}},
        // world/ calls no system and takes nothing but util: the id and size
        // types are no call.
        {"world/a.h", "#pragma once\n#include <sys/types.h>\n#include \"util/array.h\"\n", {}},
        {"world/a.cpp", "#include <unistd.h>\nvoid let(int fd) { ::close(fd); }\n", {"1:OsHeader", "2:OsCall"}},
        {"world/a.h", "#include \"platform/files.h\"\n#include \"wholefiles/sets.h\"\n", {"1:Above", "2:Above"}},
        // platform/ takes no World but in its maker; it speaks in the World's kinds.
        {"platform/a.cpp", "#include \"world/world.h\"\n", {"1:TakesWorld"}},
        {"platform/a.h", "#include \"world/filekinds.h\"\n#include \"world/writenotice.h\"\n", {}},
        {"platform/realworld.cpp", "#include \"platform/realworld.h\"\n#include \"world/world.h\"\n", {}},
        {"platform/a.cpp", "#include \"wholefiles/sets.h\"\n", {"1:Above"}},
        // wholefiles/ is written over the World: no real step, no system, not even the user's id.
        {"wholefiles/a.cpp", "#include \"platform/files.h\"\n", {"1:RealSteps", "1:Above"}},
        {"wholefiles/a.cpp", "#include <sys/file.h>\nint e = flock(fd, LOCK_EX);\nuid_t me = geteuid();\n",
         {"1:OsHeader", "2:OsCall", "3:OsCall"}},
        {"wholefiles/a.cpp",
         "#include <sys/types.h>\n#include \"world/world.h\"\n#include \"util/tempname.h\"\n"
         "uid_t me = env.user();\nint e = env.locktemp(fd, n, false, held, what);\nText f = folderof(n);\n",
         {}},
        // A room takes of the rooms below it only what its rule lists.
        {"runfile/a.cpp", "#include \"wholefiles/sets.h\"\n", {"1:NotListed"}},
        {"pages/a.cpp", "#include \"wholefiles/leftovers.h\"\n", {"1:NotListed"}},
        {"keyboard/a.cpp", "#include \"world/world.h\"\n", {"1:NotListed"}},
        {"reduce/a.cpp", "#include \"wholefiles/sets.h\"\n#include \"world/world.h\"\n", {}},
        {"control/startup.cpp", "#include \"wholefiles/leftovers.h\"\n#include \"platform/sources.h\"\n", {}},
        // A wait status decoded is text; a wait made is a call.
        {"util/a.cpp", "#include <sys/wait.h>\nbool e(int s) { return WIFEXITED(s); }\nint w = waitpid(p, &s, 0);\n",
         {"3:OsCall"}},
        {"runfile/a.cpp", "#include <fstream>\n#include <filesystem>\n", {"1:OsHeader", "2:OsHeader"}},
        {"keyboard/a.cpp", "#include <termios.h>\n#include <pty.h>\n", {"1:OsHeader", "2:OsHeader"}},
        {"util/a.cpp", "#include <thread>\n#include <chrono>\n#include <ctime>\n",
         {"1:OsHeader", "2:OsHeader", "3:OsHeader"}},
        {"reduce/a.cpp", "# include <csignal>\n#include <spawn.h>\n#include <X11/Xlib.h>\n",
         {"1:OsHeader", "2:OsHeader", "3:OsHeader"}},
        // Calls of the system by name outside platform/.
        {"reduce/a.cpp", "int fd = ::open(name.c_str(), O_RDONLY);\n::close(fd);\n", {"1:OsCall", "2:OsCall"}},
        {"pages/a.cpp", "void f() {\n    std::system(\"ls\");\n}\n", {"2:OsCall"}},
        {"pages/a.cpp", "std::FILE* f = std::fopen(\"x\", \"r\");\nFILE* p = popen(\"ls\", \"r\");\n",
         {"1:OsCall", "2:OsCall"}},
        {"params/a.cpp", "if (const char* h = std::getenv(\"HOME\")) use(h);\n", {"1:OsCall"}},
        {"runfile/a.cpp", "std::ofstream out(\"x\");\nstd::ifstream in(name);\n", {"1:OsCall", "2:OsCall"}},
        {"control/a.cpp", "namespace fs = std::filesystem;\nfs::remove(p);\n", {"1:OsCall"}},
        {"control/a.cpp", "std::this_thread::sleep_for(d);\nauto t = std::chrono::steady_clock::now();\n",
         {"1:OsCall", "2:OsCall"}},
        {"control/a.cpp", "std::thread worker(f);\n", {"1:OsCall"}},
        {"pages/a.cpp", "std::remove(\"file\");\nremove(path.c_str());\nstd::rename(a, b);\n",
         {"1:OsCall", "2:OsCall", "3:OsCall"}},
        {"control/a.cpp", "pid_t p = fork();\nkill(p, SIGTERM);\nwaitpid(p, &st, 0);\n",
         {"1:OsCall", "2:OsCall", "3:OsCall"}},
        {"pages/a.cpp", "sleep(1);\nusleep(10);\nstd::time(nullptr);\n", {"1:OsCall", "2:OsCall", "3:OsCall"}},
        {"keyboard/a.cpp", "if (isatty(0)) tcgetattr(0, &t);\nstd::cin >> x;\n",
         {"1:OsCall", "1:OsCall", "2:OsCall"}},
        {"util/a.cpp", "std::exit(1);\nsignal(SIGINT, SIG_IGN);\n", {"1:OsCall", "2:OsCall"}},
        // A digit separator starts no character literal that would hide the call.
        {"pages/a.cpp", "long n = 1'000'000; std::system(\"x\");\n", {"1:OsCall"}},
        // A call after a comment, a string and a raw string on its line.
        {"pages/a.cpp", "/* x */ f(\"a\\\"b\", R\"(q)\"); fork();\n", {"1:OsCall"}},

        // Includes that keep the layering: own room, rooms below, the standard library.
        {"pages/a.cpp",
         "#include <algorithm>\n#include <cstdio>\n#include <cstdlib>\n#include <iostream>\n#include <cstring>\n"
         "#include \"pages/keep.h\"\n#include \"runfile/runfile.h\"\n#include \"params/vartbl.h\"\n"
         "#include \"world/world.h\"\n#include \"util/text.h\"\n",
         {}},
        {"control/a.cpp", "#include \"keyboard/lineedit.h\"\n#include \"reduce/show.h\"\n#include <pages/keep.h>\n",
         {}},
        // platform/ calls the system, and a file of no room is not looked at.
        {"platform/a.cpp", "#include <unistd.h>\n#include <fstream>\nint fd = ::open(p, O_RDONLY);\nfork();\n", {}},
        {"tests/a.cpp", "#include \"control/state.h\"\n#include <unistd.h>\nfork();\n", {}},
        {"standins/a.cpp", "#include <unistd.h>\nstd::system(\"x\");\n", {}},
        // Names in comments and literals.
        {"pages/a.cpp",
         "// ::open( and fork(), std::system(\"x\")\n/* #include <unistd.h>\n   sleep(1); */\n"
         "std::printf(\"sleep(1) fork()\\n\");\nconst char c = '(';\nauto s = R\"x(std::system(\"y\"))x\";\n"
         "const char* q = \"kill(\";\n",
         {}},
        // Members, other namespaces, our own functions.
        {"pages/a.cpp",
         "env.sleep(0.5);\nin_->read(buf, n, why);\nk.W.shell(\"x\");\nenv.remove(final);\nenv.rename(a, b);\n"
         "kx::pipe(cmd, in);\npipeitem(t, V, arg, kx::pipe);\nstd::function<void(double seconds)> sleep;\n",
         {}},
        {"keyboard/a.cpp", "#include \"platform/processes.h\"\nvoid f() {\n    sleep(0.2);\n    clock();\n}\n", {}},
        {"runfile/a.cpp",
         "std::optional<Text> read(const World& env, const Text& name, Text& text) {\n    return {};\n}\n"
         "void g() { read(env, \"x\", t); }\n",
         {}},
        // The algorithm std::remove, names that hold a call's name, the standard streams.
        {"pages/a.cpp",
         "v.erase(std::remove(v.begin(), v.end(), 0), v.end());\nmysleep(1);\nreopen(x);\nreadfile(env, \"x\");\n"
         "timer(3);\nint timeout = 0x1f;\nstd::fprintf(stderr, \"x\");\nstd::cout << x;\nstd::fflush(stdout);\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ":\n" + c.text);
        EXPECT_EQ(hitsin(c.path, c.text), c.hits);
    }
}

// The rules keep the house standing: a room lists only rooms below it,
// and only platform/ calls the system.
TEST(Layering, EachRoomsRuleListsOnlyRoomsBelowIt) {
    for (const kx::layout::Room& r : kx::layout::Rooms) {
        SCOPED_TRACE(r.name);
        std::istringstream words(r.includes);
        for (std::string below; words >> below;) {
            EXPECT_GE(kx::layout::floorof(below), 0) << below << " is no room";
            EXPECT_LT(kx::layout::floorof(below), r.floor) << below << " is not below";
            EXPECT_TRUE(kx::layout::listed(r, below)) << below;
        }
        EXPECT_FALSE(kx::layout::listed(r, r.name));
        EXPECT_EQ(r.system, std::string(r.name) == "platform");
    }
}

TEST(Layering, RoomsKeepTheirLayering) {
    for (const Hit& h : kx::layout::check(kx::layout::readrooms(KX_SOURCE_DIR))) ADD_FAILURE() << kx::layout::format(h);
}

// The check sees every room, and no folder of the build's sources escapes it
// by being no room.
TEST(Layering, EveryFolderOfSourcesIsARoomOrKnown) {
    namespace fs = std::filesystem;
    const std::vector<Source> sources = kx::layout::readrooms(KX_SOURCE_DIR);
    for (const kx::layout::Room& r : kx::layout::Rooms)
        EXPECT_TRUE(std::any_of(sources.begin(), sources.end(),
                                [&](const Source& s) { return s.path.rfind(std::string(r.name) + "/", 0) == 0; }))
            << "no source read in " << r.name << "/";
    // Not rooms: the installation's outside programs, benchmarks, tests, installed files, scripts.
    const std::set<std::string> others = {"standins", "bench", "tests", "installation", "scripts"};
    for (const auto& d : fs::directory_iterator(KX_SOURCE_DIR)) {
        const std::string name = d.path().filename().string();
        if (!d.is_directory() || !fs::exists(d.path() / "CMakeLists.txt") || others.count(name) ||
            kx::layout::floorof(name) >= 0)
            continue;
        for (const auto& f : fs::directory_iterator(d.path())) {
            const std::string ext = f.path().extension().string();
            EXPECT_FALSE(ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c")
                << name << "/ holds sources but is no room: give it its floor in kx::layout::Rooms";
        }
    }
}

}  // namespace
