// The text of shell commands and of their failures.
#include "util/shelltext.h"

// Only the macros that read a wait status; nothing here calls the system.
#include <sys/wait.h>

#include <string>

namespace kx {

Text shellword(const Text& s) {
    Text q = "'";
    // Each quote closes the quoted part, adds an escaped quote and reopens, so it's becomes
    // 'it'\''s'.
    for (char c : s) q += c == '\'' ? Text("'\\''") : Text(1, c);
    return q + "'";
}

bool background(const Text& cmd) {
    const std::size_t last = cmd.find_last_not_of(" \t");
    if (last == Text::npos || cmd[last] != '&') return false;
    // A final & that is doubled (&&) or escaped (\&) does not count, while "a & b &" still does.
    return last == 0 || (cmd[last - 1] != '&' && cmd[last - 1] != '\\');
}

Text firstline(const Text& err) {
    const std::size_t a = err.find_first_not_of('\n');
    if (a == Text::npos) return Text();
    // When the first line has no line feed after it, find gives npos and substr takes the rest of
    // the text.
    return err.substr(a, err.find('\n', a) - a);
}

Text lastline(const Text& err) {
    const std::size_t z = err.find_last_not_of('\n');
    if (z == Text::npos) return Text();
    const std::size_t nl = err.rfind('\n', z);
    // With no line feed before z the line starts at 0; the trailing line feeds are never part of
    // it.
    const std::size_t a = nl == Text::npos ? 0 : nl + 1;
    return err.substr(a, z + 1 - a);
}

Text failedstatus(const Text& program, int status, const Text& said) {
    // The command's own words take precedence over anything its wait status could say.
    if (!said.empty()) return said;
    if (status == -1) return program + " could not be started";
    if (WIFSIGNALED(status)) return program + " ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return program + " ended with status " + std::to_string(WEXITSTATUS(status));
    return program + " ended with wait status " + std::to_string(status);
}

}  // namespace kx
