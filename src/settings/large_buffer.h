// Memory for the few large blocks of a state file's load (its bytes, the index of its
// keys): the kernel is asked to back them with huge pages where it can, so that touching
// tens of megabytes costs tens of page faults rather than thousands. A register after a
// year of runs is read in a fraction of the time when its pages fault one by one.
//
// Only advice: where the kernel or the block gives no huge pages, nothing changes.
//
// Thread: any.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class QFile;

// Advises the whole huge pages inside [Data, Data + Size) before their first use. Blocks
// smaller than a few huge pages are left alone.
void AdviseHugePages(void *Data, size_t Size);

// Reads the open File (a regular file) to its end into Bytes, the size it has now read
// into memory advised as above; what was appended meanwhile is read too. False when
// reading fails (File's error says why).
bool ReadFileToEnd(QFile &File, QByteArray &Bytes);
