// How runs keep the stored state in step with other processes: another run of the
// headless program, or the window, may save the settings file and the register while a
// run goes on. A run settles its version and saves what it made through these hooks,
// which the owner of the records sets up; both are called on the owner's thread (through
// a hand-over) and throw when the state cannot be read or saved.
#pragma once

#include <QString>

#include <functional>

class TAppState;

struct TRunStateHooks {
    // Settles the version of the listed project with identity Identity one process at a
    // time: Step gets the version the stored settings hold for it now, the listed
    // project takes the result, which is saved before another process may settle it.
    // Returns the settled version. Null: Step gets the run's own version and nothing is
    // saved (the owner saves after the run).
    std::function<QString(quint64 Identity, const std::function<QString(const QString &)> &Step)>
        SettleVersion;
    // Saves the settings and the register (merged with what others saved). A run calls
    // it after its archives are saved and its register entries added, before it deletes
    // any source file, so that a run killed while deleting never leaves deleted files
    // whose archive the next run would make again. Null: nothing is saved then.
    std::function<void()> Save;
};

// The hooks of an owner whose records are State, stored in SettingsFile and ZIPListFile
// (TAppState::SettleVersion and TAppState::SaveSettings). State must outlive them.
TRunStateHooks StateFileHooks(TAppState &State, const QString &SettingsFile,
                              const QString &ZIPListFile);
