// Peer checks: other ZIP tools (7zz, bsdtar, unzip and zipinfo, zip, Python's zipfile)
// judge the archives we write. They take most of the run time of the ZIP and runner
// tests and answer the same in every build, so test.sh runs them in the plain build only:
// - a suite whose name ends in "Peers" holds only peer checks; its ctest entry carries
//   the label "peers" (`ctest -L peers` runs them alone, `ctest -LE peers` leaves them
//   out);
// - a suite whose name ends in "Large" holds tests of archives of gigabytes, labelled
//   "large" and likewise run in the plain build only;
// - where a functional test also asks the peers, it asks only when PeerChecksWanted():
//   BW_SKIP_PEERS=1 in the environment (set by test.sh for the sanitizer builds) skips
//   the peer part alone, while our own code paths still run.
#pragma once

#include <QtGlobal>

inline bool PeerChecksWanted()
{
    return qEnvironmentVariableIntValue("BW_SKIP_PEERS") == 0;
}
