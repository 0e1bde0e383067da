// The scratch folder that the tests of files and of child programs run in.
#pragma once

#include "lib/scratch.h"

class Sys : public kxtest::TempDir {};
