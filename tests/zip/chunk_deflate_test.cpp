// Large entries are deflated in chunks, on several threads, and joined into one stream:
// whatever the chunk boundaries and the number of threads, the stream inflates to the
// input with its CRC, and the archive's entry gives the file's bytes back, plain and
// encrypted. The other ZIP tools judge the same entries in zip_peers_test.cpp.
#include "support/zip_memory_archive.h"
#include "zip/aes_keys.h"
#include "zip/chunk_deflate.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using namespace ZipTest;

// The stream TChunkDeflate makes of Data, fed in pieces of Piece bytes (odd against the
// chunk size), and the CRC it reports.
std::pair<QByteArray, quint32> ChunkStream(const QByteArray &Data, int Threads, qint64 Piece)
{
    QByteArray out;
    TChunkDeflate deflate(Threads, [&](char *Bytes, qint64 Length) { out.append(Bytes, Length); });
    for (qint64 at = 0; at < Data.size(); at += Piece)
        deflate.Add(Data.constData() + at, std::min<qint64>(Piece, Data.size() - at));
    deflate.Finish();
    return {out, deflate.Crc()};
}

TEST(ChunkDeflate, EveryChunkEdgeInflatesToTheInputWithItsCrc)
{
    const TSmallChunks chunks;
    for (const auto &[name, data] : ChunkEdgeContents()) {
        const quint32 crc = ZipCrc32(data.constData(), data.size());
        const auto [alone, aloneCrc] = ChunkStream(data, 1, 1000);
        for (const int threads : {1, 3}) {
            for (const qint64 piece : {qint64(1000), SmallChunk, 3 * SmallChunk + 1}) {
                const std::string what = name.toStdString() + ", threads " +
                                         std::to_string(threads) + ", pieces of " +
                                         std::to_string(piece);
                const auto [stream, streamCrc] = ChunkStream(data, threads, piece);
                EXPECT_EQ(Inflate(stream), std::optional<QByteArray>(data)) << what;
                EXPECT_EQ(streamCrc, crc) << what;
                // The threads change when a chunk is made, never the stream.
                EXPECT_TRUE(stream == alone) << what;
            }
        }
        EXPECT_EQ(aloneCrc, crc) << name.toStdString();
    }
}

TEST(ChunkDeflate, AnEmptyInputIsTheTwoByteFinalBlock)
{
    for (const int threads : {1, 3}) {
        const auto [stream, crc] = ChunkStream("", threads, 1);
        EXPECT_EQ(stream, QByteArray("\x03\x00", 2)) << threads;
        EXPECT_EQ(crc, 0u) << threads;
    }
}

// A sink that fails (a full disk) while chunks are still being deflated: the failure
// passes out, and the threads end with the object, whatever they were doing.
TEST(ChunkDeflate, AFailingSinkPassesItsErrorOutAndTheThreadsEnd)
{
    const TSmallChunks chunks;
    const QByteArray data = RandomBytes(40 * SmallChunk, 9);
    for (const int threads : {1, 3}) {
        int calls = 0;
        try {
            TChunkDeflate deflate(threads, [&](char *, qint64) {
                if (++calls == 2)
                    throw std::runtime_error("disk full");
            });
            deflate.Add(data.constData(), data.size());
            deflate.Finish();
            ADD_FAILURE() << threads << ": no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "disk full") << threads;
        }
        EXPECT_EQ(calls, 2) << threads;
    }
}

// Entries written from a source in chunks: our reader inflates each and checks its CRC
// and size (plain), or its authentication code (AES), against the file's bytes.
TEST(ChunkedEntry, EveryChunkEdgeGivesTheFilesBytesBackPlainAndEncrypted)
{
    const TSmallChunks chunks;
    const auto contents = ChunkEdgeContents();
    for (const QByteArray &password : {QByteArray(), QByteArray("p\xc3\xa4ss")}) {
        for (const int threads : {1, 3}) {
            const std::string what = (password.isEmpty() ? "plain" : "AES") +
                                     std::string(", threads ") + std::to_string(threads);
            QTemporaryDir dir;
            const QString path = dir.filePath("chunked.zip");
            {
                TAesEntryKeys keys(password.isEmpty() ? "unused" : password);
                TZipStreamWriter writer(path, false);
                for (const auto &[name, data] : contents)
                    PutStreamedBytes(writer, name, data, password.isEmpty() ? nullptr : &keys,
                                     0x5A8C6000, 0100644, threads);
                writer.Commit();
            }
            TZipFile zip;
            zip.LoadFromFile(path);
            ASSERT_EQ(zip.Count(), contents.size()) << what;
            for (int i = 0; i < zip.Count(); ++i) {
                const auto &[name, data] = contents[i];
                ASSERT_EQ(zip.GetName(i), name) << what;
                if (password.isEmpty())
                    EXPECT_TRUE(zip.GetUncompressed(i) == data) << what << " " << name.data();
                else
                    EXPECT_EQ(AesContent(zip, i, password), std::optional<QByteArray>(data))
                        << what << " " << name.data();
            }
        }
    }
}

} // namespace
