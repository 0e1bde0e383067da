// A user's shell on a pseudo-terminal, as far as these tests need one: a
// session leader whose controlling terminal is the slave starts a job (a
// program, and one that reads its standard output through a pipe when asked)
// in a process group of its own and gives it the terminal, as a job-control
// shell does; when the first program stops it takes the terminal back and
// says so, and on fg gives the job the terminal again and continues it; once
// the job has ended it says which group had the terminal then, and takes the
// terminal back. The test types keys into the master, reads what the
// terminal shows and looks at its modes and foreground group.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

struct Job {
    std::vector<std::string> argv;    // the first program
    std::vector<std::string> reader;  // reads its standard output through a pipe; empty: none
    std::string out;                  // its standard output, when there is no reader: a file, else the terminal
    std::string err;                  // its standard error: a file, "pipe" (2>&1 into the reader), else the terminal
    std::string readerout;            // the reader's standard output: a file, else the terminal
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;  // set for both ("" as the value unsets)
};

class PtyShell {
public:
    explicit PtyShell(const Job& job) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slavename = ptsname(master_);
        int ctl[2], rep[2];
        if (pipe2(ctl, O_CLOEXEC) != 0 || pipe2(rep, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        shell_ = fork();
        if (shell_ == 0) {
            close(ctl[1]);
            close(rep[0]);
            _exit(runshell(job, slavename, ctl[0], rep[1]));
        }
        close(ctl[0]);
        close(rep[1]);
        ctl_ = ctl[1];
        rep_ = rep[0];
        fcntl(rep_, F_SETFL, O_NONBLOCK);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyShell() {
        if (shell_ > 0) {
            if (job_ > 0 && !ended_) kill(-job_, SIGKILL);
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        for (int fd : {master_, ctl_, rep_})
            if (fd >= 0) close(fd);
    }
    PtyShell(const PtyShell&) = delete;
    PtyShell& operator=(const PtyShell&) = delete;

    bool ok() const { return shell_ > 0; }
    // Keys typed at the terminal.
    void type(const std::string& keys) {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::abort();
    }
    // Everything the terminal has shown so far, its line ends made plain.
    const std::string& screen() {
        pump();
        return screen_;
    }
    bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }
    // The first program's process and the job's group (the same), once started.
    pid_t job() {
        pump();
        return job_;
    }
    // The shell has seen the first program stop and taken the terminal back.
    bool stopped() {
        pump();
        return stopped_;
    }
    // As the shell's fg: the terminal to the job's group, then SIGCONT to it;
    // returns once the shell has done both, so that a key typed next reaches the job.
    void fg() {
        stopped_ = false;
        continued_ = false;
        if (write(ctl_, "f", 1) != 1) std::abort();
        pollfd p{rep_, POLLIN, 0};
        while (!continued_ && !ended_ && poll(&p, 1, 120000) > 0) pump();
    }
    // The first program's wait status once the whole job has ended.
    std::optional<int> status() {
        pump();
        if (!ended_) return std::nullopt;
        return status_;
    }
    // The group that had the terminal as the job ended, before the shell took
    // it back (the job's own when what the job gave away came back to it).
    pid_t foregroundatend() {
        pump();
        return atend_;
    }
    // The terminal's foreground group now; -1 when it cannot be had.
    pid_t foreground() const { return tcgetpgrp(master_); }
    // The terminal's modes now (the master gives those of the terminal).
    std::optional<termios> modes() const {
        termios t{};
        if (tcgetattr(master_, &t) != 0) return std::nullopt;
        return t;
    }

private:
    // Reads what the terminal shows and what the shell says, without waiting.
    void pump() {
        char buf[4096];
        for (ssize_t n; master_ >= 0 && (n = read(master_, buf, sizeof buf)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r') screen_ += buf[i];
        for (ssize_t n; rep_ >= 0 && (n = read(rep_, buf, sizeof buf)) > 0;) said_.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = said_.find('\n')) != std::string::npos; said_.erase(0, nl + 1)) {
            const std::string line = said_.substr(0, nl);
            if (line.rfind("job ", 0) == 0) job_ = static_cast<pid_t>(std::atol(line.c_str() + 4));
            if (line == "stopped") stopped_ = true;
            if (line == "continued") continued_ = true;
            if (line.rfind("ended ", 0) == 0) {
                char* rest = nullptr;
                status_ = static_cast<int>(std::strtol(line.c_str() + 6, &rest, 10));
                atend_ = static_cast<pid_t>(std::strtol(rest, nullptr, 10));
                ended_ = true;
            }
        }
    }

    static void say(int rep, const std::string& line) {
        const std::string l = line + "\n";
        if (write(rep, l.data(), l.size()) < 0) _exit(3);
    }

    static int openfor(const std::string& file, int flags) {
        return open(file.c_str(), flags | O_CLOEXEC, 0644);
    }

    // One program of the job, in the group pg (0: a group of its own, the job's).
    static pid_t startone(const Job& job, const std::vector<std::string>& argv, pid_t pg, int tty, int in, int out,
                          int err) {
        const pid_t pid = fork();
        if (pid != 0) {
            if (pid > 0) setpgid(pid, pg == 0 ? pid : pg);
            return pid;
        }
        // Both sides set the group, so that it exists before either goes on.
        setpgid(0, pg);
        if (pg == 0) tcsetpgrp(tty, getpid());
        for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : job.env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (!job.cwd.empty() && chdir(job.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }

    static int runshell(const Job& job, const std::string& slavename, int ctl, int rep) {
        if (setsid() < 0) return 1;
        const int tty = open(slavename.c_str(), O_RDWR | O_CLOEXEC);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) return 2;
        // An interactive shell's own signals: none of the job's keys or stops reach it.
        for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) signal(sig, SIG_IGN);
        int p[2] = {-1, -1};
        if (!job.reader.empty() && pipe2(p, O_CLOEXEC) != 0) return 3;
        const auto target = [&](const std::string& file, int pipeend) {
            if (file == "pipe") return pipeend;
            return file.empty() ? tty : openfor(file, O_WRONLY | O_CREAT | O_TRUNC);
        };
        const int out = job.reader.empty() ? target(job.out, -1) : p[1];
        const int err = target(job.err, p[1]);
        const pid_t first = startone(job, job.argv, 0, tty, tty, out, err);
        if (first < 0) return 4;
        int running = 1;
        if (!job.reader.empty()) {
            const int rout = target(job.readerout, -1);
            if (startone(job, job.reader, first, tty, p[0], rout, tty) > 0) ++running;
            close(p[0]);
            close(p[1]);
        }
        tcsetpgrp(tty, first);
        say(rep, "job " + std::to_string(first));
        int status = -1;
        while (running > 0) {
            int st = 0;
            const pid_t got = waitpid(-first, &st, WUNTRACED);
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (WIFSTOPPED(st)) {
                if (got != first) continue;
                tcsetpgrp(tty, getpgrp());
                say(rep, "stopped");
                char c;
                if (read(ctl, &c, 1) != 1) break;
                tcsetpgrp(tty, first);
                kill(-first, SIGCONT);
                say(rep, "continued");
                continue;
            }
            if (got == first) status = st;
            --running;
        }
        // As a shell does once its job is done: the terminal back to itself.
        const pid_t atend = tcgetpgrp(tty);
        tcsetpgrp(tty, getpgrp());
        say(rep, "ended " + std::to_string(status) + " " + std::to_string(atend));
        return 0;
    }

    int master_ = -1, ctl_ = -1, rep_ = -1;
    pid_t shell_ = -1, job_ = 0, atend_ = 0;
    std::string screen_, said_;
    bool stopped_ = false, continued_ = false, ended_ = false;
    int status_ = -1;
};

}  // namespace kxtest
