/*
 * Builds run state hooks whose two lambdas forward to State's settle and save calls, passing the
 * given settings and register file names.
 */
#include "runner/state_hooks.h"

#include "startup/app_state.h"

TRunStateHooks StateFileHooks(TAppState &State, const QString &SettingsFile,
                              const QString &ZIPListFile)
{
    TRunStateHooks Hooks;
    // The file names are copied into each lambda, so the caller's strings need not outlive the
    // returned hooks.
    Hooks.SettleVersion = [&State, SettingsFile, ZIPListFile](quint64 Identity, const auto &Step) {
        return State.SettleVersion(SettingsFile, ZIPListFile, Identity, Step);
    };
    Hooks.Save = [&State, SettingsFile, ZIPListFile] {
        State.SaveSettings(SettingsFile, ZIPListFile);
    };
    return Hooks;
}
