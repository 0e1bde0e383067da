// kxdisplay: whether the X display named by DISPLAY answers, judged as kavex
// judges it at its start. For the run command, which must not start a
// session that stays for typed commands where no window can open. Status 0
// when it answers; else the reason on standard error and status 1.
#include <cstdio>

#include "platform/display.h"

int main() {
    kx::Text why;
    if (kx::displayanswers(why)) return 0;
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}
