#include "runner/store_pipeline.h"

#include "zip/aes_keys.h"
#include "zip/zip_file.h"

#include <algorithm>
#include <atomic>

namespace
{

std::atomic<int> WorkerCountSetting{0};

TStoreResult Prepare(const TStoreJob &Job, std::unique_ptr<TAesEntryKeys> &Keys)
{
    TStoreResult result;
    try {
        result.File =
            PrepareSourceFile(Job.FullPath, Job.Password, EntryKeysFor(Keys, Job.Password),
                              Job.Writing, Job.Folder.get(), Job.Name);
    } catch (...) {
        result.Failure = std::current_exception();
    }
    return result;
}

qint64 HeldBytes(const TStoreResult &Result)
{
    return Result.File && Result.File->Content ? Result.File->Content->CompressedData.size() : 0;
}

} // namespace

struct TStorePipeline::TSlot {
    TStoreJob Job;
    bool Done = false;
    bool Dropped = false;
    qint64 Bytes = 0;
    TStoreResult Result;
};

TStorePipeline::TStorePipeline(int Workers, int MaxJobs, qint64 MaxBytes)
    : FMaxJobs(std::max(1, MaxJobs)), FMaxBytes(MaxBytes),
      FWakeAt(std::min(WakeBatch, size_t(std::max(1, FMaxJobs / 2))))
{
    for (int i = 0; i < std::max(1, Workers); ++i)
        FWorkers.emplace_back([this] { Work(); });
}

TStorePipeline::~TStorePipeline()
{
    Drop();
    {
        const std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWorkReady.notify_all();
    for (std::thread &worker : FWorkers)
        worker.join();
}

int TStorePipeline::Pending() const
{
    const std::lock_guard lock(FLock);
    return int(FOrder.size());
}

bool TStorePipeline::Full() const
{
    return Pending() >= FMaxJobs;
}

void TStorePipeline::Submit(TStoreJob Job)
{
    auto slot = std::make_shared<TSlot>();
    slot->Job = std::move(Job);
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        FOrder.push_back(slot);
        FWaiting.push_back(std::move(slot));
        // A sleeping worker is woken only once a batch of jobs waits: woken for each
        // small file, it would sleep again after it, two thread switches per file. Jobs
        // that never make a batch are prepared by the owner in their turn, and wake
        // workers for the ones after them then (TakeOldest).
        wake = FSleeping > 0 && FWaiting.size() >= FWakeAt;
    }
    if (wake)
        FWorkReady.notify_one();
}

bool TStorePipeline::OldestReady() const
{
    const std::lock_guard lock(FLock);
    return !FOrder.empty() && FOrder.front()->Done;
}

TStoreResult TStorePipeline::TakeOldest()
{
    std::shared_ptr<TSlot> slot;
    bool room = false;
    {
        std::unique_lock lock(FLock);
        if (!FWaiting.empty() && FWaiting.front() == FOrder.front()) {
            // Not started yet: the owner prepares it rather than wait for a worker, and
            // the workers take what follows.
            slot = std::move(FOrder.front());
            FOrder.pop_front();
            FWaiting.pop_front();
            // As many sleepers as there are jobs left to take them.
            const size_t wake = std::min(FWaiting.size(), size_t(FSleeping));
            lock.unlock();
            if (wake > 1)
                FWorkReady.notify_all();
            else if (wake == 1)
                FWorkReady.notify_one();
            return Prepare(slot->Job, FOwnerKeys);
        }
        if (!FOrder.front()->Done) {
            FOwnerWaits = true;
            FJobDone.wait(lock, [&] { return FOrder.front()->Done; });
            FOwnerWaits = false;
        }
        slot = std::move(FOrder.front());
        FOrder.pop_front();
        room = FHeldBytes >= FMaxBytes && FHeldBytes - slot->Bytes < FMaxBytes && !FWaiting.empty();
        FHeldBytes -= slot->Bytes;
    }
    // Workers are woken only when the byte bound held them back: a wake-up that finds
    // nothing to do costs two thread switches per file.
    if (room)
        FWorkReady.notify_all();
    return std::move(slot->Result);
}

void TStorePipeline::Drop()
{
    std::unique_lock lock(FLock);
    for (const std::shared_ptr<TSlot> &slot : FOrder)
        slot->Dropped = true;
    FOrder.clear();
    FWaiting.clear();
    FHeldBytes = 0;
    FOwnerWaits = true;
    FJobDone.wait(lock, [&] { return FRunning == 0; });
    FOwnerWaits = false;
}

// Jobs are started in submission order, so the oldest pending job has always been
// started before any later one: while it waits, nothing later holds bytes, and the byte
// bound never keeps it from starting.
void TStorePipeline::Work()
{
    std::unique_ptr<TAesEntryKeys> keys;
    std::unique_lock lock(FLock);
    for (;;) {
        ++FSleeping;
        FWorkReady.wait(lock,
                        [&] { return FQuit || (!FWaiting.empty() && FHeldBytes < FMaxBytes); });
        --FSleeping;
        if (FQuit)
            return;
        std::shared_ptr<TSlot> slot = std::move(FWaiting.front());
        FWaiting.pop_front();
        ++FRunning;
        lock.unlock();

        TStoreResult result = Prepare(slot->Job, keys);

        lock.lock();
        --FRunning;
        if (!slot->Dropped) {
            slot->Bytes = HeldBytes(result);
            slot->Result = std::move(result);
            slot->Done = true;
            FHeldBytes += slot->Bytes;
        }
        // The owner waits for the oldest job, or (dropping) for the last one running.
        if (FOwnerWaits && (FRunning == 0 || (!FOrder.empty() && FOrder.front() == slot)))
            FJobDone.notify_one();
        if (slot->Dropped) {
            // The file's data is freed outside the lock.
            lock.unlock();
            result = {};
            slot.reset();
            lock.lock();
        }
    }
}

int StoreWorkerCount()
{
    const int set = WorkerCountSetting.load();
    return set > 0 ? set : std::max(1, int(std::thread::hardware_concurrency()));
}

void SetStoreWorkerCount(int Count)
{
    WorkerCountSetting.store(std::max(0, Count));
}
