// The layering of the source folders (rooms), checked from their text: which
// room's headers a file includes, whether a file calls the operating system
// or a real step of platform/ where its room may not, and who makes the real
// World.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::layout {

// The rooms from the bottom up, each with its one rule: its floor (rooms of
// one floor include neither the other), the rooms below whose headers it
// may include, whether it may call the operating system (and include its
// headers), and whether it reaches the outside only through the World it is
// given (it includes no header of platform/ but those that RealStepFiles
// names, and calls no real step).
struct Room {
    const char* name;
    int floor;
    const char* includes;  // the rooms below it may include, a blank between two
    bool system;
    bool worldonly;
};
inline constexpr Room Rooms[] = {
    // Text, arrays and names: nothing outside.
    {"util", 0, "", false, false},
    // The World: the interface, its kinds, the failing world, what is read and written through one.
    {"world", 1, "util", false, false},
    // The system's own steps and the maker of the real World; it takes no World (WorldHeader).
    {"platform", 2, "util world", true, false},
    // What is written over the World to keep files whole: replaces, sets, the start's clean-up.
    {"wholefiles", 2, "util world", false, true},
    {"params", 3, "util world", false, true},
    // kavexkey, a program of its own: platform's steps called as they are.
    {"keyboard", 3, "util platform", false, false},
    {"runfile", 4, "util world params", false, true},
    {"pages", 5, "util world params runfile", false, true},
    {"reduce", 6, "util world wholefiles params runfile pages", false, true},
    {"control", 7, "util world wholefiles params keyboard runfile pages reduce", false, true},
};
// The room's floor, or -1 for a folder that is no room.
int floorof(std::string_view room);
// The room's rule, or none for a folder that is no room.
const Room* ruleof(std::string_view room);
// Whether room's rule lists below among the rooms it may include.
bool listed(const Room& room, std::string_view below);

// A source file: its path from the top of the tree ("pages/keep.cpp") and its text.
struct Source {
    std::string path;
    std::string text;
};

enum class Fault {
    Above,       // includes a header of a room above its own, or of a sibling on its floor
    NotListed,   // includes a header of a room below that its rule does not list
    NoRoomPath,  // a quoted include that does not start with a room's folder
    OsHeader,    // in a room that may not call the system: includes a header of its interface
    OsCall,      // in such a room: names a call of the operating system
    RealSteps,   // in a room that reaches the outside through the World: includes a header of
                 // platform/, which declares real steps (but for the files named in RealStepFiles)
    RealStep,    // in such a room: calls a real step of platform/ (one a header of platform/
                 // declares, reached through the file's includes), or names one as kx::name,
                 // outside the files named in RealStepFiles
    TakesWorld,  // in platform/: includes the World itself (WorldHeader), outside its maker
    RealWorld,   // anywhere: includes the real World's maker or names it, outside MakerCallers
};

// The World itself: of world/, platform/ takes the kinds its steps speak in
// and the write notice, never the World, but in its maker.
inline constexpr const char* WorldHeader = "world/world.h";
inline constexpr const char* MakerFiles[] = {"platform/realworld.h", "platform/realworld.cpp"};

// What only main and the start-up need, and the loop's own look at the
// terminal windows, the command sources and the stop signals: the files of
// those rooms that may include these headers of real steps and call them.
struct RealStepFile {
    const char* path;
    const char* header;
};
inline constexpr RealStepFile RealStepFiles[] = {
    // main: the standard descriptors, the lock, the display check, the installation's
    // programs, the stop signals, the terminal, and the one real World.
    {"control/main.cpp", "platform/display.h"},
    {"control/main.cpp", "platform/files.h"},
    {"control/main.cpp", "platform/lock.h"},
    {"control/main.cpp", "platform/programs.h"},
    {"control/main.cpp", "platform/realworld.h"},
    {"control/main.cpp", "platform/stop.h"},
    {"control/main.cpp", "platform/term.h"},
    // The start-up: the command sources and the windows started.
    {"control/startup.cpp", "platform/sources.h"},
    {"control/startup.cpp", "platform/term.h"},
    // The loop's state holds its sources and windows; the loop reads the sources
    // (through the World) and looks for a stop signal between two steps.
    {"control/cmdloop.h", "platform/sources.h"},
    {"control/cmdloop.h", "platform/term.h"},
    {"control/dispatch.cpp", "platform/sources.h"},
    {"control/dispatch.cpp", "platform/stop.h"},
    // What is said in the windows and the log window.
    {"control/log.h", "platform/term.h"},
    {"control/log.cpp", "platform/term.h"},
    {"control/commands.cpp", "platform/term.h"},
    // Quit: the windows and sources ended, the stop signal named.
    {"control/quit.cpp", "platform/sources.h"},
    {"control/quit.cpp", "platform/stop.h"},
    {"control/quit.cpp", "platform/term.h"},
};

// The only files that may reach the maker of the real World: main, the maker
// itself, and the tests' and the benchmarks' own helper.
inline constexpr const char* MakerHeader = "platform/realworld.h";
inline constexpr const char* MakerName = "makerealworld";
inline constexpr const char* MakerCallers[] = {"control/main.cpp", "platform/realworld.h", "platform/realworld.cpp",
                                               "tests/lib/realworld.h", "bench/benchworld.h"};

struct Hit {
    std::string path;
    int line = 0;
    Fault fault{};
    std::string what;  // the header or the name, as written
    std::string why;
};

// The hits of every file of sources whose room it knows; of the others (the
// tests, the benchmarks) only RealWorld. They are there for their
// declarations too: a name of a system call that the file, or a header of
// ours it includes (directly or not), declares as a function is ours.
std::vector<Hit> check(const std::vector<Source>& sources);

// Every C and C++ file of the rooms, the tests and the benchmarks below top.
std::vector<Source> readrooms(const std::string& top);

// "file:line: why", as a compiler says it.
std::string format(const Hit& h);

}  // namespace kx::layout
