// A pipe that stands in for an output window: what is written to the window
// is read back from the pipe's other end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/term.h"

namespace kxtest {

struct PipeWindow {
    int fd[2];
    kx::OutWindow w;
    PipeWindow() {
        EXPECT_EQ(pipe2(fd, O_NONBLOCK), 0);
        w.fd = fd[1];
        w.name = "Kavex: Log";
    }
    ~PipeWindow() { ::close(fd[0]); ::close(fd[1]); }
    kx::Text shown() { return kx::readfile(fd[0]); }
};

}  // namespace kxtest
