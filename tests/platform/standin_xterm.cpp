// Stand-in for the terminal program: records its arguments one per line in
// "$KX_XTERM_DIR/NAME.args", copies everything its window receives on the
// inherited master (the number after the "/" of -S) to NAME.out, and creates
// NAME.done when the program on the slave has let go of it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* d = std::getenv("KX_XTERM_DIR");
    const std::string dir = d ? d : ".";
    std::string name = "xterm", args;
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        args += a + "\n";
        if (a == "-name" && i + 1 < argc) name = argv[i + 1];
        if (a.rfind("-S", 0) == 0 && a.find('/') != std::string::npos) fd = std::atoi(a.substr(a.rfind('/') + 1).c_str());
    }
    // Whole or not at all: a test reads the file as soon as it exists.
    const std::string argsfile = dir + "/" + name + ".args";
    std::ofstream(argsfile + ".part") << args;
    std::rename((argsfile + ".part").c_str(), argsfile.c_str());
    std::string seen;
    char buf[4096];
    ssize_t n;
    // The master reads as hung up (an error) once the slave is closed everywhere.
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(n));
    std::ofstream(dir + "/" + name + ".out", std::ios::binary) << seen;
    std::ofstream(dir + "/" + name + ".done");
    return 0;
}
