// A program that only waits until it is ended, whatever its name and
// arguments: run under the names of an editor, a pager, man, wish or kavexkey,
// it shows exactly the command line it was given.
#include <unistd.h>

int main() {
    for (;;) pause();
}
