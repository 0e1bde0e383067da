// Stand-in for the keyboard program as a command source: writes the line in
// KX_SOURCE_LINE (and a line feed) to standard output in one write, marks
// "ck.ready" in the working directory, then waits on its standard input
// until that ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main() {
    const char* l = std::getenv("KX_SOURCE_LINE");
    const std::string line = std::string(l ? l : "") + "\n";
    if (write(1, line.data(), line.size()) < 0) return 1;
    const int m = open("ck.ready", O_WRONLY | O_CREAT, 0644);
    if (m >= 0) close(m);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}
