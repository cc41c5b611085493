// Preparing a run's files on several cores while one thread places them in order.
//
// The scan's thread settles each file's archive and entry name and submits a job; the
// pipeline's worker threads prepare jobs (PrepareSourceFile: read, CRC, deflate,
// encrypt) in whatever order they finish, the scan's thread prepares the oldest job
// itself when it needs it and no worker has started it, and takes the results back
// strictly in the order it submitted the jobs, so entries, log lines and failures keep
// the order of a run that stores one file at a time.
//
// Memory stays flat whatever the size of the archive: at most MaxJobs jobs are
// submitted and not yet taken back (Full), and a worker starts no new file while the
// prepared files not yet taken back hold MaxBytes or more. The worker that prepares the
// oldest job never waits, so the bounds cannot stall the pipeline.
//
// A file that PrepareSourceFile leaves unread, to be streamed when placed (too large to
// hold whole), is opened by a worker and written by the scan's thread in its turn, after
// every file before it.
//
// Each worker, and the owner, derives AES keys with a TAesEntryKeys object of its own,
// made for the job's password, so key derivation runs beside the writer and no keys
// object is shared between threads.
//
// Thread: every member function belongs to one thread, the owner's (the scan's). The
// workers are the pipeline's own and end in the destructor.
#pragma once

#include "runner/prepared_file.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TAesEntryKeys;
class TZipStreamWriter;

struct TStoreJob {
    QString FullPath;
    QByteArray Password; // empty for no encryption
    // The archive being written, whose temporary file is never stored; it must outlive
    // the job, that is until the job is taken back or dropped.
    const TZipStreamWriter *Writing = nullptr;
    // When set, the folder that holds the file, open: the file is opened as Name inside
    // it, and FullPath only names it. Shared by the jobs of one folder.
    std::shared_ptr<const TFd> Folder;
    QByteArray Name;
};

struct TStoreResult {
    // What PrepareSourceFile returned: nullopt for a file that is gone, no longer a
    // regular file, or the archive's own temporary file.
    std::optional<TPreparedFile> File;
    // What PrepareSourceFile threw (an ERunError naming the file), or null.
    std::exception_ptr Failure;
};

class TStorePipeline
{
  public:
    static constexpr qint64 DefaultMaxBytes = 16 * 1024 * 1024;
    // Jobs that wait before a sleeping worker is woken for them (at most half of MaxJobs).
    static constexpr size_t WakeBatch = 16;

    // Starts Workers threads (at least one). MaxJobs: at least 1.
    explicit TStorePipeline(int Workers, int MaxJobs, qint64 MaxBytes = DefaultMaxBytes);
    // Drops what is pending (see Drop) and ends the workers.
    ~TStorePipeline();
    TStorePipeline(const TStorePipeline &) = delete;
    TStorePipeline &operator=(const TStorePipeline &) = delete;

    // Jobs submitted and not yet taken back or dropped.
    int Pending() const;
    // True when Pending has reached MaxJobs: take the oldest back before submitting more.
    bool Full() const;
    void Submit(TStoreJob Job);

    // True when the oldest pending job is prepared. Precondition for both: Pending() > 0.
    bool OldestReady() const;
    // Hands back the oldest pending job's result: prepared on the calling thread when no
    // worker has started it yet (workers are woken only once jobs pile up, so a lone
    // small file costs no thread switch), else once its worker is done.
    TStoreResult TakeOldest();

    // Forgets every pending job: waiting ones are never started, and the call returns
    // once the jobs being prepared have ended (their results are discarded), so that no
    // worker uses a job's Writing archive any more.
    void Drop();

  private:
    struct TSlot;
    void Work();

    mutable std::mutex FLock;
    std::condition_variable FWorkReady;          // workers wait here for a job or for room
    std::condition_variable FJobDone;            // the owner waits here for the oldest job
    std::deque<std::shared_ptr<TSlot>> FOrder;   // pending, in submission order
    std::deque<std::shared_ptr<TSlot>> FWaiting; // pending and not started, in order
    int FRunning = 0;
    int FSleeping = 0;        // workers waiting on FWorkReady
    bool FOwnerWaits = false; // the owner waits on FJobDone
    qint64 FHeldBytes = 0;    // prepared data of the pending jobs
    bool FQuit = false;
    const int FMaxJobs;
    const qint64 FMaxBytes;
    const size_t FWakeAt; // WakeBatch, or half of MaxJobs where that is fewer
    std::vector<std::thread> FWorkers;
    std::unique_ptr<TAesEntryKeys> FOwnerKeys; // for the jobs the owner prepares itself
};

// How many threads prepare the files of a run: one per core unless set. With 1, a run
// stores its files one at a time on its own thread, as the preview always does.
int StoreWorkerCount();
// For tests and benchmarks (any thread, between runs): Count threads, or one per core
// again with 0.
void SetStoreWorkerCount(int Count);
