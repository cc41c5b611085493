// Reading entries back from an archive's file and holding what comes out against their
// records, on several threads.
#include "zip/zip_check.h"

#include "zip/extra_fields.h"
#include "zip/file_cipher.h"
#include "zip/pbkdf2.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <unistd.h>
#include <zlib.h>

using namespace ZipFormat;

namespace
{

// Entries up to this size (stored and inflated) are read and inflated whole, which
// libdeflate does faster than a stream; larger ones in pieces of Piece. Each thread
// keeps buffers of about twice this size.
constexpr quint64 SmallEntry = 2 * 1024 * 1024;
constexpr qint64 Piece = 256 * 1024;
// Entries a thread takes at once: their AES keys are derived together, filling the
// lanes of the key-derivation engine (16 with AVX-512).
constexpr size_t Batch = 16;

// A fault of one entry, as the end of "the entry "x" ...".
struct TFault {
    QString Text;
};

// What the records say an entry's data holds and how to read it.
struct TEntryFacts {
    QByteArray Name;
    qint64 DataStart = 0;
    quint64 Stored = 0; // bytes of data in the file
    quint64 Size = 0;   // bytes once decrypted and inflated
    quint32 Crc = 0;
    bool CheckCrc = true;
    quint16 Method = MethodStored; // of the data once decrypted
    int AesMode = 0;               // 1 .. 3 for an AES entry, else 0
};

// The facts of entry i, or the fault that keeps it from being read at all.
std::optional<TFault> FactsOf(const TZipDirectory &Directory,
                              const std::vector<TZipEntryPlace> &Places, int i, TEntryFacts &Facts)
{
    const TFileHeader &central = Directory.CentralDirectory[size_t(i)];
    const TCommonFileHeader &h = central.CommonFileHeader;
    const TZipEntryPlace &place = Places[size_t(i)];
    Facts.Name = Directory.EntryName(i);
    Facts.DataStart = place.DataStart;
    Facts.Stored = quint64(place.DataEnd - place.DataStart);
    Facts.Size = h.UncompressedSize;
    Facts.Crc = h.Crc32;
    Facts.Method = h.CompressionMethod;
    if (h.CompressionMethod == MethodAes) {
        std::optional<ExtraFields::TAesField> aes = ExtraFields::FindAes(central.extrafield);
        if (!aes)
            aes = ExtraFields::FindAes(Directory.Files[size_t(i)].extrafield);
        if (!aes)
            return TFault{QStringLiteral("has no AES field")};
        if (!aes->Known())
            return TFault{QStringLiteral("has an AES field of an unknown kind")};
        Facts.AesMode = aes->Strength;
        Facts.Method = aes->ActualMethod;
        Facts.CheckCrc = aes->VendorVersion == 1; // AE-2 stores no CRC: the code covers the data
        const quint64 frame = quint64(FileCipher::SaltLength(Facts.AesMode) +
                                      FileCipher::VerifierLength + FileCipher::MacLength);
        if (Facts.Stored < frame)
            return TFault{QStringLiteral("is shorter than its encryption header and code")};
    } else if (h.GeneralPurposeBitFlag & FlagEncrypted) {
        return TFault{QStringLiteral("is encrypted in a way that cannot be tested")};
    }
    if (Facts.Method != MethodStored && Facts.Method != MethodDeflate)
        return TFault{
            QStringLiteral("uses compression method %1, which cannot be tested").arg(Facts.Method)};
    return std::nullopt;
}

// Reads Length bytes at At; the fault when the file refuses or ends early.
std::optional<TFault> ReadAt(int Fd, char *Into, qint64 Length, qint64 At)
{
    while (Length > 0) {
        const ssize_t n = ::pread(Fd, Into, size_t(Length), off_t(At));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return TFault{QStringLiteral("cannot be read: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)))};
        if (n == 0)
            return TFault{QStringLiteral("ends before its data does")};
        Into += n;
        Length -= n;
        At += n;
    }
    return std::nullopt;
}

struct TDecompressorFree {
    void operator()(libdeflate_decompressor *D) const { libdeflate_free_decompressor(D); }
};

// One thread's tools and buffers, kept from entry to entry.
class TEntryTester
{
  public:
    TEntryTester(int Fd) : FFd(Fd) {}
    ~TEntryTester()
    {
        if (FInflating)
            inflateEnd(&FZ);
    }
    TEntryTester(const TEntryTester &) = delete;
    TEntryTester &operator=(const TEntryTester &) = delete;

    // Material: the AES key material of an AES entry (FileCipher::MaterialLength).
    std::optional<TFault> Test(const TEntryFacts &Facts, const unsigned char *Material)
    {
        qint64 at = Facts.DataStart;
        quint64 data = Facts.Stored;
        TFCryptContext cipher;
        const int saltLength = Facts.AesMode ? FileCipher::SaltLength(Facts.AesMode) : 0;
        if (Facts.AesMode) {
            char header[16 + FileCipher::VerifierLength];
            if (auto fault =
                    ReadAt(FFd, header, saltLength + FileCipher::VerifierLength, Facts.DataStart))
                return fault;
            unsigned char verifier[FileCipher::VerifierLength];
            if (FileCipherStart(Facts.AesMode, Material, verifier, cipher) != 0)
                return TFault{QStringLiteral("cannot be decrypted: libcrypto failed")};
            if (std::memcmp(verifier, header + saltLength, sizeof verifier) != 0)
                return TFault{QStringLiteral("does not open with the project's password")};
            at += saltLength + FileCipher::VerifierLength;
            data -= quint64(saltLength + FileCipher::VerifierLength + FileCipher::MacLength);
        }
        const bool small = data <= SmallEntry && Facts.Size <= SmallEntry;
        bool readWhole = true;
        std::optional<TFault> fault = small ? TestWhole(Facts, at, data, cipher, readWhole)
                                            : TestInPieces(Facts, at, data, cipher, readWhole);
        if (!Facts.AesMode || !readWhole)
            return fault;
        // Damaged encrypted bytes decrypt to data that does not inflate either: the code,
        // which covers every encrypted byte, names the cause.
        char stored[FileCipher::MacLength];
        unsigned char made[FileCipher::MacLength];
        if (std::optional<TFault> unread = ReadAt(FFd, stored, sizeof stored, at + qint64(data)))
            return unread;
        if (FileCipherFinish(made, cipher) != FileCipher::MacLength)
            return TFault{QStringLiteral("cannot be decrypted: libcrypto failed")};
        if (std::memcmp(made, stored, sizeof made) != 0)
            return TFault{QStringLiteral("does not match its authentication code")};
        return fault;
    }

    // The content of the last entry that Test found whole.
    const TEntryDigest &Content() const { return FContent; }

  private:
    // Each sets ReadWhole to false when the file could not be read to the entry's end
    // (so that no code can be checked).
    std::optional<TFault> TestWhole(const TEntryFacts &Facts, qint64 At, quint64 Data,
                                    TFCryptContext &Cipher, bool &ReadWhole)
    {
        FIn.resize(qsizetype(Data));
        if (auto fault = ReadAt(FFd, FIn.data(), qint64(Data), At)) {
            ReadWhole = false;
            return fault;
        }
        if (Facts.AesMode)
            FileCipherDecrypt(reinterpret_cast<unsigned char *>(FIn.data()), size_t(Data), Cipher);
        if (Facts.Method == MethodStored)
            return Ends(Facts, Data, ZipCrc32(FIn.constData(), FIn.size()));
        if (!FDecompressor)
            FDecompressor.reset(libdeflate_alloc_decompressor());
        if (!FDecompressor)
            throw std::bad_alloc();
        // Room for the size the records give and no more: longer data is a fault too.
        FOut.resize(qsizetype(std::max<quint64>(Facts.Size, 1)));
        size_t in = 0, out = 0;
        const libdeflate_result result =
            libdeflate_deflate_decompress_ex(FDecompressor.get(), FIn.constData(), size_t(Data),
                                             FOut.data(), size_t(Facts.Size), &in, &out);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            return TFault{
                QStringLiteral("holds more than the %1 bytes its records give").arg(Facts.Size)};
        if (result != LIBDEFLATE_SUCCESS)
            return TFault{QStringLiteral("holds damaged deflate data")};
        if (in != Data)
            return TFault{QStringLiteral("holds bytes after the end of its deflate data")};
        return Ends(Facts, out, ZipCrc32(FOut.constData(), qint64(out)));
    }

    std::optional<TFault> TestInPieces(const TEntryFacts &Facts, qint64 At, quint64 Data,
                                       TFCryptContext &Cipher, bool &ReadWhole)
    {
        Start(Facts);
        std::optional<TFault> fault;
        for (quint64 left = Data; left > 0;) {
            const qint64 n = qint64(std::min<quint64>(left, quint64(Piece)));
            if (std::optional<TFault> unread = ReadAt(FFd, FIn.data(), n, At)) {
                ReadWhole = false;
                return unread;
            }
            At += n;
            left -= quint64(n);
            if (Facts.AesMode)
                FileCipherDecrypt(reinterpret_cast<unsigned char *>(FIn.data()), size_t(n), Cipher);
            // After a fault only an AES entry reads on, for its code.
            if (!fault)
                fault = Take(Facts, n);
            else if (!Facts.AesMode)
                return fault;
        }
        if (!fault)
            fault = TakeEnd(Facts);
        return fault;
    }

    // The stream that a large entry's data goes through, piece by piece.
    void Start(const TEntryFacts &Facts)
    {
        FIn.resize(Piece);
        FCrc = 0;
        FMade = 0;
        FEnded = false;
        if (Facts.Method != MethodDeflate)
            return;
        if (FInflating)
            inflateReset(&FZ);
        else if (inflateInit2(&FZ, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
        FInflating = true;
        FOut.resize(Piece);
    }

    // Takes the first N bytes of FIn (decrypted) into the stream.
    std::optional<TFault> Take(const TEntryFacts &Facts, qint64 N)
    {
        if (Facts.Method != MethodDeflate) {
            FCrc = libdeflate_crc32(FCrc, FIn.constData(), size_t(N));
            FMade += quint64(N);
            return std::nullopt;
        }
        if (FEnded)
            return TFault{QStringLiteral("holds bytes after the end of its deflate data")};
        FZ.next_in = reinterpret_cast<Bytef *>(FIn.data());
        FZ.avail_in = uInt(N);
        do {
            FZ.next_out = reinterpret_cast<Bytef *>(FOut.data());
            FZ.avail_out = uInt(FOut.size());
            const int rc = inflate(&FZ, Z_NO_FLUSH);
            const size_t out = size_t(FOut.size()) - FZ.avail_out;
            FCrc = libdeflate_crc32(FCrc, FOut.constData(), out);
            FMade += out;
            if (rc == Z_STREAM_END) {
                FEnded = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return TFault{QStringLiteral("holds damaged deflate data (%1)")
                                  .arg(QString::fromLatin1(FZ.msg ? FZ.msg : "zlib error"))};
            if (FMade > Facts.Size)
                return TFault{QStringLiteral("holds more than the %1 bytes its records give")
                                  .arg(Facts.Size)};
        } while (FZ.avail_in > 0 || FZ.avail_out == 0);
        if (FEnded && FZ.avail_in > 0)
            return TFault{QStringLiteral("holds bytes after the end of its deflate data")};
        return std::nullopt;
    }

    std::optional<TFault> TakeEnd(const TEntryFacts &Facts)
    {
        if (Facts.Method == MethodDeflate && !FEnded)
            return TFault{QStringLiteral("holds deflate data cut short")};
        return Ends(Facts, FMade, FCrc);
    }

    // The last word on an entry whose data came out as Made bytes of CRC Crc.
    std::optional<TFault> Ends(const TEntryFacts &Facts, quint64 Made, quint32 Crc)
    {
        FContent = {Crc, Made};
        if (Made != Facts.Size)
            return TFault{QStringLiteral("holds %1 bytes, not the %2 its records give")
                              .arg(Made)
                              .arg(Facts.Size)};
        if (Facts.CheckCrc && Crc != Facts.Crc)
            return TFault{QStringLiteral("does not match its CRC-32 (%1 read, %2 recorded)")
                              .arg(Crc, 8, 16, QLatin1Char('0'))
                              .arg(Facts.Crc, 8, 16, QLatin1Char('0'))};
        return std::nullopt;
    }

    int FFd;
    QByteArray FIn, FOut;
    std::unique_ptr<libdeflate_decompressor, TDecompressorFree> FDecompressor;
    z_stream FZ{};
    bool FInflating = false;
    quint32 FCrc = 0;
    quint64 FMade = 0;
    bool FEnded = false;
    TEntryDigest FContent;
};

// The entries of one test and the first fault found, shared by its threads.
class TArchiveTest
{
  public:
    TArchiveTest(int Fd, const TZipDirectory &Directory, const std::vector<TZipEntryPlace> &Places,
                 const std::vector<int> &Which, const QByteArray &Password)
        : FFd(Fd), FDirectory(Directory), FPlaces(Places), FWhich(Which),
          FKey(reinterpret_cast<const unsigned char *>(Password.constData()),
               size_t(Password.size()))
    {
    }

    // Takes batches of entries until none is left before the first fault found.
    void Work()
    {
        try {
            TEntryTester tester(FFd);
            for (;;) {
                const size_t first = FNext.fetch_add(Batch);
                if (first >= std::min(FWhich.size(), FStopAt.load()))
                    return;
                TestBatch(tester, first, std::min(first + Batch, FWhich.size()));
            }
        } catch (const std::exception &e) {
            Fail(0, TFault{QString::fromUtf8(e.what())}, false);
        }
    }

    // The fault found, as the message of the whole test; empty when there is none.
    QString Message(const QString &Where) const
    {
        if (!FFault)
            return {};
        if (!FFaultOfEntry)
            return QStringLiteral("Test of %1 failed: %2").arg(Where, FFault->Text);
        return QStringLiteral("Test of %1 failed: the entry \"%2\" %3.")
            .arg(Where, QString::fromUtf8(FDirectory.EntryName(FWhich[FFaultAt])), FFault->Text);
    }

  private:
    // Tests the entries at positions First .. End - 1 of FWhich, those before a fault
    // found elsewhere.
    void TestBatch(TEntryTester &Tester, size_t First, size_t End)
    {
        TEntryFacts facts[Batch];
        unsigned char salts[Batch][16];
        unsigned char material[Batch][FileCipher::MaterialLength(3)];
        TPbkdf2Request requests[Batch];
        size_t keyed = 0;
        for (size_t k = First; k < End; ++k) {
            TEntryFacts &f = facts[k - First];
            std::optional<TFault> fault = FactsOf(FDirectory, FPlaces, FWhich[k], f);
            if (!fault && f.AesMode)
                fault = ReadAt(FFd, reinterpret_cast<char *>(salts[k - First]),
                               FileCipher::SaltLength(f.AesMode), f.DataStart);
            if (fault) {
                Fail(k, *fault);
                End = k; // the entries before it may hold a fault of their own
                break;
            }
            if (f.AesMode)
                requests[keyed++] = {salts[k - First], size_t(FileCipher::SaltLength(f.AesMode)),
                                     material[k - First],
                                     size_t(FileCipher::MaterialLength(f.AesMode))};
        }
        if (keyed > 0 && !Pbkdf2HmacSha1(FKey, FileCipher::Iterations, requests, keyed)) {
            OPENSSL_cleanse(material, sizeof material);
            Fail(First, TFault{QStringLiteral("cannot be decrypted: libcrypto failed")});
            return;
        }
        for (size_t k = First; k < End && k < FStopAt.load(); ++k)
            if (std::optional<TFault> fault = Tester.Test(facts[k - First], material[k - First]))
                Fail(k, *fault);
        OPENSSL_cleanse(material, sizeof material);
    }

    // Keeps the fault of the lowest position, and stops the work past it: every entry
    // before it is still tested, so that the first damaged entry is the one named, however
    // the threads met the damage.
    void Fail(size_t At, TFault Fault, bool OfEntry = true)
    {
        const std::lock_guard<std::mutex> hold(FLock);
        if (!FFault || At < FFaultAt || (At == FFaultAt && !OfEntry)) {
            FFault = std::move(Fault);
            FFaultAt = At;
            FFaultOfEntry = OfEntry;
            FStopAt = At;
        }
    }

    const int FFd;
    const TZipDirectory &FDirectory;
    const std::vector<TZipEntryPlace> &FPlaces;
    const std::vector<int> &FWhich;
    const THmacSha1Key FKey;
    std::atomic<size_t> FNext{0};
    std::atomic<size_t> FStopAt{SIZE_MAX}; // the position of the first fault found
    std::mutex FLock;
    std::optional<TFault> FFault;
    size_t FFaultAt = 0;
    bool FFaultOfEntry = true;
};

} // namespace

void CheckZipEntries(int Fd, const TZipDirectory &Directory,
                     const std::vector<TZipEntryPlace> &Places, const std::vector<int> &Which,
                     const QByteArray &Password, int Threads, const QString &Where)
{
    TArchiveTest test(Fd, Directory, Places, Which, Password);
    // No more threads than batches: a small archive is tested on the caller's alone.
    const size_t batches = (Which.size() + Batch - 1) / Batch;
    const size_t extra = std::min(size_t(std::max(Threads, 1)), std::max<size_t>(batches, 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(extra);
    for (size_t t = 0; t < extra; ++t)
        threads.emplace_back([&test] { test.Work(); });
    test.Work();
    for (std::thread &t : threads)
        t.join();
    if (const QString message = test.Message(Where); !message.isEmpty())
        throw EZipFileError(message);
}

std::optional<TEntryDigest> DigestZipEntry(int Fd, const TZipDirectory &Directory,
                                           const std::vector<TZipEntryPlace> &Places, int Index,
                                           const QByteArray &Password)
{
    if (Index < 0 || size_t(Index) >= Places.size() ||
        size_t(Index) >= Directory.CentralDirectory.size())
        return std::nullopt;
    TEntryFacts facts;
    if (FactsOf(Directory, Places, Index, facts))
        return std::nullopt;
    // An AES entry's key comes from its salt, read ahead of the rest.
    unsigned char salt[16];
    const int saltLength = facts.AesMode ? FileCipher::SaltLength(facts.AesMode) : 0;
    if (facts.AesMode && ReadAt(Fd, reinterpret_cast<char *>(salt), saltLength, facts.DataStart))
        return std::nullopt;
    unsigned char material[FileCipher::MaterialLength(3)];
    const THmacSha1Key key(reinterpret_cast<const unsigned char *>(Password.constData()),
                           size_t(Password.size()));
    const TPbkdf2Request request{salt, size_t(saltLength), material,
                                 size_t(FileCipher::MaterialLength(facts.AesMode))};
    std::optional<TEntryDigest> content;
    if (!facts.AesMode || Pbkdf2HmacSha1(key, FileCipher::Iterations, &request, 1)) {
        TEntryTester tester(Fd);
        if (!tester.Test(facts, material))
            content = tester.Content();
    }
    OPENSSL_cleanse(material, sizeof material);
    return content;
}
