#include "settings/large_buffer.h"

#include <QFile>

#include <cstdint>
#include <sys/mman.h>

namespace
{

constexpr size_t HugePage = size_t(2) << 20;

} // namespace

void AdviseHugePages(void *Data, size_t Size)
{
    if (!Data || Size < 4 * HugePage)
        return;
    const uintptr_t Begin = (uintptr_t(Data) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t End = (uintptr_t(Data) + Size) & ~(HugePage - 1);
    if (End > Begin)
        ::madvise(reinterpret_cast<void *>(Begin), End - Begin, MADV_HUGEPAGE);
}

bool ReadFileToEnd(QFile &File, QByteArray &Bytes)
{
    const qint64 Size = File.size();
    Bytes = QByteArray(Size, Qt::Uninitialized);
    AdviseHugePages(Bytes.data(), size_t(Size));
    qint64 Got = 0;
    while (Got < Size) {
        const qint64 Read = File.read(Bytes.data() + Got, Size - Got);
        if (Read < 0)
            return false;
        if (Read == 0)
            break; // the file shrank since
        Got += Read;
    }
    Bytes.truncate(Got);
    if (Got == Size)
        Bytes.append(File.readAll()); // the file grew since
    return File.error() == QFileDevice::NoError;
}
