// The real kavexkey on a real pseudo-terminal, the test playing its window
// (see ptywindow.h): echo, the lines sent, and how it ends.
#include <termios.h>

#include "keyboard/ptywindow.h"

namespace {

using namespace kxtest;

const std::string P = Prompt;

TEST(KeyboardWindow, OpensItsWindowInRawModeAndSendsFinishedLines) {
    Session s(KAVEXKEY);
    ASSERT_TRUE(s.acceptWindows(1));
    Window& w = s.keyboard();
    ASSERT_EQ(w.args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(w.args.begin(), w.args.begin() + 5),
              (std::vector<std::string>{"-name", KeyboardName, "-sb", "-geometry", "46x7+740+518"}));
    EXPECT_EQ(w.args[5].substr(0, 2), "-S");
    ASSERT_TRUE(w.waitFor(P)) << "no prompt";

    termios t{};
    ASSERT_EQ(tcgetattr(w.fd, &t), 0);  // the slave's mode, seen from the master
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(t.c_iflag & ICRNL);
    EXPECT_FALSE(t.c_oflag & OPOST);

    s.type("4e00011\n");  // xterm's window-id line: dropped
    s.typeEach("show 5\r");
    ASSERT_TRUE(w.waitFor(echoOf("show 5") + "\r\n" + P));
    s.type("\x1b[A");  // Up recalls it
    ASSERT_TRUE(w.waitFor("\r" + P + "\r" + P + "show 5"));
    s.type("\x02");  // refused: the bell goes to standard error, not to the window
    s.type("\x1b");  // an escape sequence split over reads: Left
    s.type("[");
    s.type("D");
    s.type("\x7f");  // Delete the 5 under the cursor
    s.type("6\r");
    s.type("ab exit\r");
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(w.rest(), "\b" + S7 + " " + R8 + "6" + S7 + R8 + "\r\n" + P + "ab exit" + S7 + R8 +
                            "\r\n");
    EXPECT_EQ(s.out(), "show 5\nshow 6\nab exit\n");
    // What the terminal program said went to standard error, then the bell.
    EXPECT_EQ(s.err(), "xterm: stand-in started\n\a");
}

// Keys that come in one read are each taken, in order: the lines kavex gets
// and the bells on standard error.
TEST(KeyboardWindow, TakesEveryKeyOfARead) {
    Session s(KAVEXKEY);
    ASSERT_TRUE(s.acceptWindows(1));
    Window& w = s.keyboard();
    ASSERT_TRUE(w.waitFor(P));
    s.type("4e00011\n");
    s.typeTogether("show 1\x7f\r");     // Delete at the end: nothing, and no character
    s.typeTogether("ab\bc\r");          // Backspace
    s.typeTogether("ab\x1b[Dx\r");      // Left, then text inserted before the b
    s.typeTogether("one\rtwo\r");       // two lines
    s.typeTogether("z\x1b[A\r");        // Up replaces what was typed with the newest line
    s.typeTogether("a\x1b[5~b\x01" "c\r");  // an unknown sequence and a control character
    s.typeTogether("ab exit\rlost\r");  // ends: the rest is not taken
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(s.out(), "show 1\nac\naxb\none\ntwo\ntwo\nabc\nab exit\n");
    EXPECT_EQ(s.err(), "xterm: stand-in started\n\a\a");
    const std::string shown = w.rest();
    EXPECT_NE(shown.find("ab" + S7 + R8 + "\b" + "x" + S7 + "b" + R8 + "\r\n"), std::string::npos) << shown;
}

// --help and --version answer and end without a window; any other argument
// is named on standard error and the window opens as without it.
TEST(KeyboardWindow, Arguments) {
    const std::string ignored = " (kavexkey takes no arguments)\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;  // what standard output begins with
        std::string err;  // before the stand-in's line, when the window opens
        bool window;
    } cases[] = {
        {{"--help"}, "usage: kavexkey\n", "", false},
        {{"--version"}, std::string("kavexkey ") + KAVEX_VERSION + "\n", "", false},
        {{"x", "--help"}, "usage: kavexkey\n", "", false},
        {{"foo"}, "quit\n", "kavexkey: ignoring the argument \"foo\"" + ignored, true},
        {{"-h", ""}, "quit\n",
         "kavexkey: ignoring the argument \"-h\"" + ignored + "kavexkey: ignoring the argument \"\"" + ignored,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Session s(KAVEXKEY, "", true, c.args);
        if (c.window) {
            ASSERT_TRUE(s.acceptWindows(1));
            ASSERT_TRUE(s.keyboard().waitFor(P));
            s.type("4e00011\n");
            s.type("quit\r");
        }
        EXPECT_EQ(s.waitExit(), 0);
        EXPECT_EQ(s.out().substr(0, c.out.size()), c.out) << s.out();
        EXPECT_EQ(s.err(), c.err + (c.window ? "xterm: stand-in started\n" : ""));
        if (!c.window) {
            EXPECT_FALSE(s.windowWaiting()) << "a window was opened";
        }
    }
}

TEST(KeyboardWindow, EndsWhenItsWindowCloses) {
    struct Case {
        const char* name;
        bool idLine;                    // xterm's window-id line came first
        std::vector<std::string> keys;  // then these keys
    } cases[] = {
        {"at a fresh prompt", true, {}},
        {"with a line half typed", true, {"l", "s"}},
        {"in the middle of an escape sequence", true, {"\x1b"}},
        {"before the window said anything", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(KAVEXKEY);
        ASSERT_TRUE(s.acceptWindows(1));
        ASSERT_TRUE(s.keyboard().waitFor(P));
        if (c.idLine) s.type("4e00011\n");
        for (const auto& k : c.keys) s.type(k);
        s.closeWindow(KeyboardName);
        EXPECT_EQ(s.waitExit(), 0) << "kavexkey did not see the end of input";
        EXPECT_EQ(s.out(), "");
    }
}

TEST(KeyboardWindow, EndsWhenTheTerminalProgramCannotStart) {
    Session s(KAVEXKEY, "", false);
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(s.out(), "");
}

}  // namespace
