// The temporary files and folders that a killed session left behind. Each
// name is looked at and removed relative to its opened folder, never through
// a symbolic link.
#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "util/tempname.h"

namespace kx {

namespace {

// A regular file of ours by what it is: this user's, one link.
bool ownfile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1; }

// The names in an open folder (the descriptor stays open); false when it
// cannot be read.
bool names(int dirfd, std::vector<Text>& out) {
    const int fd = dup(dirfd);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    closedir(d);
    return true;
}

// A workbench inside folder: removed with its files when it holds nothing but
// files of ours.
bool removeworkbench(int folder, const Text& name) {
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<Text> inside;
    bool ours = names(fd, inside);
    for (const Text& n : inside) {
        struct stat st{};
        if (!ours || fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !ownfile(st)) {
            ours = false;
            break;
        }
    }
    for (std::size_t i = 0; ours && i < inside.size(); ++i) ours = unlinkat(fd, inside[i].c_str(), 0) == 0;
    ::close(fd);
    return ours && unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

const std::vector<Text>& sessionfolders() {
    static const std::vector<Text> folders = {"", "PS", "RadialShow", "RadialAnalyse"};
    return folders;
}

bool tempfileshape(const Text& name) { return tempname(name); }

bool tempfoldershape(const Text& name) { return workbenchname(name); }

std::vector<Leftover> removetemporaries(const Text& dir) {
    std::vector<Leftover> removed;
    for (const Text& sub : sessionfolders()) {
        const Text path = sub.empty() ? dir : dir + "/" + sub;
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;  // a folder not made yet holds nothing
        std::vector<Text> all;
        names(folder, all);
        std::sort(all.begin(), all.end());  // said in an order the user can follow
        for (const Text& name : all) {
            const bool file = tempfileshape(name), bench = tempfoldershape(name);
            if (!file && !bench) continue;
            struct stat st{};
            if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const Text shown = sub.empty() ? name : sub + "/" + name;
            if (S_ISREG(st.st_mode)) {
                if (file && ownfile(st) && unlinkat(folder, name.c_str(), 0) == 0) removed.push_back({shown, false});
            } else if (S_ISDIR(st.st_mode) && bench && st.st_uid == geteuid() && removeworkbench(folder, name)) {
                removed.push_back({shown, true});
            }
        }
        ::close(folder);
    }
    return removed;
}

}  // namespace kx
