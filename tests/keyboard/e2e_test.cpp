// A line typed into the keyboard window reaches kavex's queue and runs: the
// real kavex in a scratch working directory, its kavexkey found on PATH, every
// window played by the test (see ptywindow.h).
#include <cstdlib>

#include "keyboard/ptywindow.h"
#include "lib/shell.h"
#include "lib/xdisplay.h"

namespace {

using namespace kxtest;

TEST(KeyboardToKavex, TypedLinesRunAndQuitEndsBoth) {
    char tmpl[] = "/tmp/kxsession.XXXXXX";
    const std::string session = mkdtemp(tmpl);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::system(("rm -rf '" + dir + "'").c_str()); }
    } cleanup{session};
    ASSERT_EQ(std::system(("sh " + shq(MKWORKDIR) + " " + shq(session)).c_str()), 0);
    const std::string work = session + "/work";
    {
        std::ofstream cmd(work + "/kavex.cmd");
        cmd << "set Log on\n";
    }

    testdisplay();
    Session s(KAVEX, work);
    ASSERT_TRUE(s.acceptWindows(4)) << "kavex's three windows and the keyboard window";
    Window& key = s.keyboard();
    Window& done = s.window("Kavex: Commands processed");
    ASSERT_GE(done.fd, 0);
    ASSERT_TRUE(key.waitFor(Prompt));
    s.type("4e00011\n");
    const pid_t kavexkey = s.keyPid();

    s.typeEach("system echo typed >typed.txt\r");
    s.typeEach("set Typed = yes\r");
    ASSERT_TRUE(done.waitFor("system echo typed >typed.txt")) << done.screen;
    s.typeEach("writetbl tbl.txt\r");
    s.typeEach("quit\r");

    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_FALSE(Session::alive(kavexkey)) << "kavexkey goes on after quit";
    EXPECT_EQ(slurp(work + "/typed.txt"), "typed\n");
    EXPECT_NE(slurp(work + "/tbl.txt").find("Typed"), std::string::npos) << slurp(work + "/tbl.txt");
    const std::string processed = done.rest();
    EXPECT_NE(processed.find("set Typed = yes"), std::string::npos) << processed;
    EXPECT_NE(processed.find("quit"), std::string::npos) << processed;
}

}  // namespace
