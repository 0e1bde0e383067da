// The rows of the fault harness (tests/lib/faultharness.h), each once: the
// program and fixture that walk it, the command words whose steps it fails,
// and how many slices of its steps run side by side. Each fault program
// builds its slices from here; a test of the command table checks that every
// command flagged as writing has a row, and that each program walks every
// row given to it.
#pragma once

#include <cstddef>
#include <vector>

namespace kxtest {

struct FaultRow {
    const char* program;  // the fault test program (its target's name)
    const char* fixture;  // its test fixture that walks the row
    const char* row;      // the row's name; its slices are named after it
    std::vector<const char*> words;  // the command words whose steps it fails; none for the start
    std::size_t parts = 1;           // ranges of its steps, each slice a test of its own
};

inline const std::vector<FaultRow>& faultrows() {
    static const std::vector<FaultRow> rows = {
        // The user's tables and files, the reference maps and deteff's set, old files in place.
        {"control_faults_writers_test", "WriterFaults", "writetbl", {"writetbl"}},
        {"control_faults_writers_test", "WriterFaults", "write", {"write"}},
        {"control_faults_writers_test", "WriterFaults", "saveecs", {"saveecs"}},
        {"control_faults_writers_test", "WriterFaults", "attqmask", {"attqmask"}, 2},
        {"control_faults_writers_test", "WriterFaults", "makemask", {"makemask"}},
        {"control_faults_writers_test", "WriterFaults", "deteff", {"deteff"}, 2},
        // A set a killed session left, finished by getmaps and by the start.
        {"control_faults_start_test", "StartFaults", "getmaps_before_first_rename", {"getmaps"}},
        {"control_faults_start_test", "StartFaults", "getmaps_after_first_rename", {"getmaps"}},
        {"control_faults_start_test", "StartFaults", "start_before_first_rename", {}, 2},
        {"control_faults_start_test", "StartFaults", "start_after_first_rename", {}, 2},
        {"control_faults_start_test", "StartFaults", "record_before_first_rename", {}},
        {"control_faults_start_test", "StartFaults", "record_after_first_rename", {}},
        {"control_faults_start_test", "StartFaults", "record_rename_refused", {}},
        // A shown run's pages and kept files; the pages the reduction commands draw.
        {"pages_faults_test", "ShownRunFaults", "shown", {"show"}, 3},
        {"pages_faults_test", "DrawnPageFaults", "getpeak", {"getpeak"}},
        {"pages_faults_test", "DrawnPageFaults", "subecs", {"subecs"}},
        {"pages_faults_test", "DrawnPageFaults", "fitwater", {"fitwater"}},
        // An analysed pair with the table written after it; a print to each kind of printer.
        {"pages_faults_analyse_test", "AnalyseFaultSlices", "pair", {"analyse", "writetbl"}, 6},
        {"pages_faults_analyse_test", "PrintFaults", "queue", {"print"}},
        {"pages_faults_analyse_test", "PrintFaults", "st600", {"print"}},
    };
    return rows;
}

}  // namespace kxtest
