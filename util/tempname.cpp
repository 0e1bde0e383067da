// The names of kavex's temporary files and folders.
#include "util/tempname.h"

namespace kx {

namespace {

// Builds and recognizes temporary names of the form "." NAME TempMark plus six letters or digits.
// temptemplate makes the template, and folderof and basenameof split the target path for it.
// tempname parses a bare name back to its NAME, which tempof and workbenchname compare against a
// target.
const Text WorkbenchFor = "kxkeep";

bool randomchars(const Text& s, std::size_t from) {
    // Exactly six characters must follow from, so a longer tail fails.
    if (s.size() != from + 6) return false;
    for (std::size_t i = from; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

Text folderof(const Text& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    // "/x" gives "/", while "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

Text basenameof(const Text& path) {
    const std::size_t slash = path.rfind('/');
    return slash == Text::npos ? path : path.substr(slash + 1);
}

Text temptemplate(const Text& folder, const Text& name) {
    const Text base = "." + name + TempMark + "XXXXXX";
    return folder == "." ? base : folder + "/" + base;
}

bool tempname(const Text& name, Text* forname) {
    // "." NAME MARK XXXXXX
    if (name.size() < 1 + 1 + TempMark.size() + 6 || name[0] != '.') return false;
    // ".a.kavex-temp-Ab12cd" has size 20, so mark is 20-6-12=2 and NAME is substr(1,1)="a".
    const std::size_t mark = name.size() - 6 - TempMark.size();
    if (name.compare(mark, TempMark.size(), TempMark) != 0 || !randomchars(name, mark + TempMark.size()))
        return false;
    if (forname) *forname = name.substr(1, mark - 1);
    return true;
}

bool tempof(const Text& temp, const Text& target) {
    Text forname;
    return tempname(temp, &forname) && forname == target;
}

Text workbenchtemplate(const Text& folder) { return temptemplate(folder, WorkbenchFor); }

bool workbenchname(const Text& name) { return tempof(name, WorkbenchFor); }

}  // namespace kx
