// The temporary files and folders that a killed session left behind.
#include "platform/leftovers.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace kx {

namespace {

bool tempchars(const Text& s) {
    if (s.size() != 6) return false;
    for (unsigned char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

const std::vector<Text>& sessionfolders() {
    static const std::vector<Text> folders = {"", "PS", "RadialShow", "RadialAnalyse"};
    return folders;
}

bool tempfileshape(const Text& name) {
    // "." NAME "." XXXXXX, NAME not empty
    if (name.size() < 1 + 1 + 1 + 6 || name[0] != '.') return false;
    if (name[name.size() - 7] != '.') return false;
    return tempchars(name.substr(name.size() - 6));
}

bool tempfoldershape(const Text& name) {
    const Text head = ".kxkeep-";
    return name.size() == head.size() + 6 && name.compare(0, head.size(), head) == 0 &&
           tempchars(name.substr(head.size()));
}

long removetemporaries(const Text& dir) {
    namespace fs = std::filesystem;
    long removed = 0;
    for (const Text& sub : sessionfolders()) {
        const fs::path folder = sub.empty() ? fs::path(dir) : fs::path(dir) / sub;
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) continue;  // a folder not made yet holds nothing
        std::vector<fs::path> files, folders;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const Text name = it->path().filename().string();
            struct stat st{};
            if (lstat(it->path().c_str(), &st) != 0) continue;
            if (S_ISREG(st.st_mode) && tempfileshape(name)) files.push_back(it->path());
            else if (S_ISDIR(st.st_mode) && tempfoldershape(name)) folders.push_back(it->path());
        }
        for (const fs::path& p : files)
            if (fs::remove(p, ec)) ++removed;
        for (const fs::path& p : folders)
            if (fs::remove_all(p, ec) != static_cast<std::uintmax_t>(-1) && !ec) ++removed;
    }
    return removed;
}

}  // namespace kx
