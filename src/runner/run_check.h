// Whether a run can start: the one check that the window and the headless runner make
// before they start a worker, so that neither front end keeps rules of its own.
//
// A batch ("Create ZIP Files") needs a checked project in the current view, an output
// folder for {OutDir}, a schedule whose texts are numbers that form a time of day or an
// interval, and no checked project whose stored password cannot be read (the run would
// refuse it and end the batch there). A command-line run ("-start NAMES") needs the
// output folder; a named project that cannot run is the run's own failure, and the
// others still run.
//
// Thread: the owner's (the lists are read).
#pragma once

#include "records/run_schedule.h"

#include <QString>

#include <optional>

class TZIPProjectList;

struct TRunRequest {
    QString OutDir;
    // A command-line run of these ","-separated names; a batch when unset.
    std::optional<QString> Names;
    // A batch's schedule as the controls show it.
    TExportPeriod Period = TExportPeriod::Now;
    QString HTime, MTime, Minutes;
};

struct TRunCheck {
    enum class TRefusal {
        None,
        NoProject,          // "Please, check one or more projects."
        NoOutputFolder,     // "Please, enter Output Folder"
        NotANumber,         // "'x' is not a valid integer value"
        NoSuchTime,         // "24:00 is not a valid time of day."
        NegativeInterval,   // "-5 is not a valid number of minutes."
        PasswordUnreadable, // the runner's own refusal of that project
    };
    TRefusal Refusal = TRefusal::None;
    QString Message;    // what to tell the user; empty when the run may start
    TSchedule Schedule; // the batch's schedule, when the run may start

    bool CanStart() const { return Refusal == TRefusal::None; }
};

TRunCheck CheckRunStart(const TZIPProjectList &Projects, const TRunRequest &Request);
