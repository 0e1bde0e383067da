// The layering of the source folders (rooms), checked from their text: which
// room's headers a file includes, and whether a file outside platform/ calls
// the operating system itself.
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
    RealSteps,   // in params/, runfile/ or pages/: includes a platform/ header that declares real
                 // steps, where only the World's headers may come from platform/
};

// The rooms that reach the outside only through the World, and the platform/
// headers they may include: the World and the kinds it speaks in.
inline constexpr const char* WorldOnlyRooms[] = {"params", "runfile", "pages"};
inline constexpr const char* WorldHeaders[] = {"platform/world.h", "platform/filekinds.h"};

struct Hit {
    std::string path;
    int line = 0;
    Fault fault{};
    std::string what;  // the header or the name, as written
    std::string why;
};

// The hits of every file of sources whose room it knows. The other files are
// there for their declarations: a name of a system call that the file, or a
// header of ours it includes (directly or not), declares as a function is ours.
std::vector<Hit> check(const std::vector<Source>& sources);

// Every C and C++ file of the rooms below top.
std::vector<Source> readrooms(const std::string& top);

// "file:line: why", as a compiler says it.
std::string format(const Hit& h);

}  // namespace kx::layout
