// The layering of the source folders (rooms), checked from their text: which
// room's headers a file includes, whether a file outside platform/ calls the
// operating system or a real step of platform/ itself, and who makes the real
// World.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::layout {

// The rooms from the bottom up; rooms of one floor may not include each other.
struct Room {
    const char* name;
    int floor;
};
inline constexpr Room Rooms[] = {
    {"util", 0},    {"platform", 1}, {"params", 2},  {"keyboard", 2},
    {"runfile", 3}, {"pages", 4},    {"reduce", 5},  {"control", 6},
};
// The room's floor, or -1 for a folder that is no room.
int floorof(std::string_view room);

// A source file: its path from the top of the tree ("pages/keep.cpp") and its text.
struct Source {
    std::string path;
    std::string text;
};

enum class Fault {
    Above,       // includes a header of a room above its own, or of a sibling on its floor
    NoRoomPath,  // a quoted include that does not start with a room's folder
    OsHeader,    // outside platform/: includes a header of the operating system's interface
    OsCall,      // outside platform/: names a call of the operating system
    RealSteps,   // in a room that reaches the outside through the World: includes a platform/
                 // header that declares real steps, where only the World's headers may come from
                 // platform/ (but for the files named in RealStepFiles)
    RealStep,    // in such a room: calls a real step of platform/ (one a header of platform/ that
                 // is none of the World's declares, reached through the file's includes), or names
                 // one as kx::name, outside the files named in RealStepFiles
    RealWorld,   // anywhere: includes the real World's maker or names it, outside MakerCallers
};

// The rooms that reach the outside only through the World, and the platform/
// headers they may include: the World, the kinds it speaks in, and the sets
// of files and their record of renames, which are done through a World given.
inline constexpr const char* WorldOnlyRooms[] = {"params", "runfile", "pages", "reduce", "control"};
inline constexpr const char* WorldHeaders[] = {"platform/world.h", "platform/filekinds.h", "platform/sets.h",
                                               "platform/renamerecord.h"};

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
    // The start-up: what an ended session left, the command sources and the windows started.
    {"control/startup.cpp", "platform/leftovers.h"},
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
