// Feeds arbitrary bytes to the archive loader (through the tests' in-memory archive,
// which reads the directory as a run does and then the entries' data). Whatever loads
// must save, load again and save to the same bytes; the entries' content is inflated
// and checked as well.
#include "support/zip_memory_archive.h"
#include "zip/zip_error.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace
{

QByteArray Save(TZipFile &Zip)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Zip.SaveToStream(buffer);
    return bytes;
}

void Load(TZipFile &Zip, QByteArray Bytes)
{
    QBuffer buffer(&Bytes);
    buffer.open(QIODevice::ReadOnly);
    Zip.LoadFromStream(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    TZipFile zip;
    try {
        Load(zip, QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)));
    } catch (const EZipFileError &) {
        return 0;
    }
    const QByteArray first = Save(zip);
    TZipFile again;
    try {
        Load(again, first);
    } catch (const EZipFileError &) {
        std::abort(); // what we wrote must load
    }
    if (Save(again) != first)
        std::abort(); // and write back the same bytes

    for (int i = 0; i < zip.Count(); ++i) {
        if (zip.CentralDirectory[size_t(i)].CommonFileHeader.UncompressedSize > (1u << 24))
            continue; // keep each run short; the growth of the output is bounded anyway
        try {
            zip.GetUncompressed(i);
        } catch (const EZipFileError &) {
        }
    }
    return 0;
}
