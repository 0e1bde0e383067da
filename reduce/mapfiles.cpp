// Reference map files: each written whole to a synced temporary file that is
// renamed over the old one; the files one command writes together go as a
// set (wholefiles/sets.h), whose record of renames getmaps finishes before it
// reads any map, so that a set a kill cut short is never read half old, half
// new. Every write, rename and read goes through the World.
#include "reduce/mapfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "wholefiles/sets.h"
#include "util/numtext.h"

namespace kx {

namespace {

// An integer that keeps a blank before it in its 7-character field.
bool fitsfield(double x) { return x >= -99999 && x <= 999999; }

Num floored(Num m) {
    for (double& x : m.v) x = std::floor(x);
    m.type = Elt::Int;
    return m;
}

// Read one map file into a shared map, floored when asked.
void readinto(std::optional<Num>& map, const Text& file, bool floor, const World& env) {
    std::optional<Num> r = readnum(file, env);
    if (r && floor) r = floored(std::move(*r));
    map = std::move(r);
}

}  // namespace

Text maptext(const Num& map) {
    // An empty map is no row at all.
    if (map.empty()) return Text();
    const double* wide = nullptr;
    if (map.type != Elt::Real)
        for (const double& x : map.v)
            if (!fitsfield(x) && (!wide || std::fabs(x) > std::fabs(*wide))) wide = &x;
    Text out;
    if (!wide) {
        for (const Text& row : formatrows(map).rows) {
            out += row;
            out += '\n';
        }
        return out;
    }
    // Integer digits in fields wide enough for the widest number and a blank,
    // which the number reader takes back exactly.
    char buf[400];
    int width = 1;
    for (double x : map.v) width = std::max(width, 1 + std::snprintf(buf, sizeof buf, "%.0f", x));
    std::fprintf(stderr, " ... map file: value %.0f does not fit a 7-character field, map written in %d-character fields\n",
                 *wide, width);
    const std::size_t cols = map.rank() >= 2 ? map.cols() : map.size();
    out.reserve(map.size() * static_cast<std::size_t>(width) + map.size() / cols);
    for (std::size_t i = 0; i < map.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%*.0f", width, map.v[i]);
        out += buf;
        if ((i + 1) % cols == 0) out += '\n';
    }
    return out;
}

std::optional<MapFileError> writemaps(const std::vector<std::pair<Text, const Num*>>& maps, const World& env) {
    // The texts stay here while putfiles looks at them.
    std::vector<Text> texts;
    texts.reserve(maps.size());
    for (const auto& m : maps) texts.push_back(maptext(*m.second));
    std::vector<NamedText> files;
    files.reserve(maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i) files.push_back({maps[i].first, texts[i]});
    if (files.size() > 1) {
        // A set left before this one is finished first; a record that is
        // none of ours stays, and no set is written over it, nor over one
        // that cannot be looked at or read.
        Text unread;
        finishrenames(".", SetMapFiles, env, &unread);
        if (!unread.empty()) return MapFileError{files.front().name, unread};
        if (env.look(RenameRecord, false).kind != FileInfo::Kind::None)
            return MapFileError{files.front().name,
                                RenameRecord + " is in the way, a record of renames that is not finished"};
        // The next start finishes only a set of files of this folder itself.
        for (const NamedText& f : files)
            if (env.look(f.name, false).kind == FileInfo::Kind::Link)
                return MapFileError{f.name, "a symbolic link, and a set is written only to files of this folder"};
    }
    std::size_t failed = 0;
    if (const int err = putfiles(files, Replace::Synced, failed, env))
        return MapFileError{files[failed].name, std::strerror(err),
                            files.size() > 1 && env.look(RenameRecord, false).kind != FileInfo::Kind::None};
    return std::nullopt;
}

std::optional<MapFileError> writemap(const Text& file, const Num& map, const World& env) {
    return writemaps({{file, &map}}, env);
}

std::optional<Num> readnum(const Text& file, const World& env) {
    Text refused;
    const Text content = env.readname(file, refused);
    if (!refused.empty() && refused != NoSuchFile) {
        // Not a missing file (which stands for every pixel 0): no map at all.
        std::fprintf(stderr, " ... readnum: %s %s: no map read\n", file.c_str(), refused.c_str());
        return std::nullopt;
    }
    return readnumtext(content, file);
}

std::optional<Num> readnumtext(const Text& content, const Text& file) {
    Text text = "\n" + content;
    if (text.back() != '\n') text += '\n';
    if (text.size() <= 2) return Num::vector({0});
    std::vector<double> v;
    std::size_t rows = 0, cols = 0;
    std::size_t line = 0;
    for (std::size_t p = 1; p < text.size();) {
        const std::size_t e = text.find('\n', p);
        const Text piece = text.substr(p, e - p);
        p = e + 1;
        ++line;
        const Num nums = execute(piece);
        if (line > 1 && nums.empty()) continue;  // blank lines after the first
        if (line == 1) cols = nums.size();
        if (nums.size() != cols) {
            std::fprintf(stderr,
                         " ... readnum: %s: length failure, line %zu holds %zu numbers, the first %zu\n",
                         file.c_str(), line, nums.size(), cols);
            return std::nullopt;
        }
        v.insert(v.end(), nums.v.begin(), nums.v.end());
        ++rows;
    }
    return Num::matrix(rows, cols, std::move(v), Elt::Real);
}

void getmaps(RefSets& refs, EffState& eff, CurrentRun& run, const World& env) {
    // A set cut short by a kill is finished before any of it is read.
    finishrenames(".", SetMapFiles, env);
    readinto(refs.C.ECSMap, refs.C.ECSFile, true, env);
    readinto(refs.O.ECSMap, refs.O.ECSFile, true, env);
    readinto(eff.EffDet, DetectorFile, false, env);
    if (eff.EffDet) {
        Num mask = *eff.EffDet;
        mask.type = Elt::Bool;
        for (double& x : mask.v) x = x != 0 ? 1 : 0;
        run.Mask = std::move(mask);
    } else {
        run.Mask.reset();
    }
    readinto(refs.C.RefMap, refs.C.RefFile, false, env);
    readinto(refs.O.RefMap, refs.O.RefFile, false, env);
    readinto(refs.C.WMask, refs.C.WMaskFile, true, env);
    readinto(refs.O.WMask, refs.O.WMaskFile, true, env);
}

}  // namespace kx
