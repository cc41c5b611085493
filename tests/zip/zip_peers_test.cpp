// Whole archives written as runs write them (the streamed writer) and judged by
// independent ZIP tools: 7-Zip, libarchive's bsdtar, Info-ZIP's unzip/zipinfo/zip and
// Python's zipfile. A missing tool fails the test.
#include "support/files.h"
#include "support/zip_memory_archive.h"
#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{

using namespace ZipTest;
using TEntries = QMap<QByteArray, QByteArray>; // entry name -> content

// Every call sets LC_ALL in this process's environment, and the setting stays for all later calls
// as well; the tool is then run with an optional working folder.
TToolResult Peer(const QString &Program, const QStringList &Args,
                 const QString &WorkDir = QString())
{
    qputenv("LC_ALL", "C.UTF-8"); // names with UTF-8 bytes must reach the disk as they are
    return RunTool(Program, Args, WorkDir);
}

// Python script run as "python3 -c" with the archive path as argv[1]: testzip() reads every entry
// and returns the name of the first one that fails, or None, and the exit code is 1 only in that
// case.
const char *PythonTest = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "bad = z.testzip()\n"
                         "print('bad entry', bad) if bad else print('entries', len(z.infolist()))\n"
                         "sys.exit(1 if bad else 0)\n";

// Every peer tests the archive, and bsdtar extracts exactly Expected.
void JudgePlain(const QString &Archive, const TEntries &Expected, const std::string &What)
{
    // Info-ZIP exits with 1 on an archive with no entries, so only that case may accept a nonzero
    // code.
    const bool empty = Expected.isEmpty();
    // unzip -t tests each entry's data, and zipinfo -v lists every header field; both must accept
    // the archive.
    for (const QString &tool : {QStringLiteral("unzip"), QStringLiteral("zipinfo")}) {
        const TToolResult r =
            Peer(tool, tool == "unzip" ? QStringList{"-t", Archive} : QStringList{"-v", Archive});
        // Info-ZIP answers 1 with "zipfile is empty" (or "Empty zipfile.") for no entries.
        if (empty && r.ExitCode == 1)
            EXPECT_TRUE(r.Output.contains("mpty"))
                << What << " " << tool.toStdString() << ": " << r.Output.toStdString();
        else
            EXPECT_EQ(r.ExitCode, 0)
                << What << " " << tool.toStdString() << ": " << r.Output.toStdString();
    }
    // 7zz t decompresses and checks each entry.
    const TToolResult seven = Peer("7zz", {"t", Archive});
    EXPECT_EQ(seven.ExitCode, 0) << What << " 7zz: " << seven.Output.toStdString();
    const TToolResult py = Peer("python3", {"-c", PythonTest, Archive});
    EXPECT_EQ(py.ExitCode, 0) << What << " python: " << py.Output.toStdString();

    // Each call extracts into its own temporary folder, which is removed when the function
    // returns.
    QTemporaryDir out;
    const TToolResult bsd = Peer("bsdtar", {"-xf", Archive, "-C", out.path()});
    EXPECT_EQ(bsd.ExitCode, 0) << What << " bsdtar: " << bsd.Output.toStdString();
    // Each name in Expected is read back from the extraction folder and compared with its bytes;
    // an empty entry must come out as an empty file.
    for (auto it = Expected.begin(); it != Expected.end(); ++it)
        EXPECT_TRUE(ReadFile(out.filePath(QString::fromUtf8(it.key()))) == it.value())
            << What << ": bsdtar extracted other bytes for " << it.key().toStdString();
}

// The peers that read AE-2 entries: 7-Zip tests the archive with Password, and bsdtar
// extracts exactly Expected (Info-ZIP has no AES; Python's zipfile reads no AES).
void JudgeAes(const QString &Archive, const TEntries &Expected, const QByteArray &Password,
              const std::string &What)
{
    // 7-Zip takes the password glued to -p, as one argument; the UTF-8 bytes reach it unchanged
    // because Peer sets a UTF-8 locale.
    const TToolResult seven = Peer("7zz", {"t", "-p" + QString::fromUtf8(Password), Archive});
    EXPECT_EQ(seven.ExitCode, 0) << What << " 7zz: " << seven.Output.toStdString();
    QTemporaryDir out;
    // bsdtar takes the passphrase as a separate argument and needs it to decrypt the entries it
    // extracts.
    const TToolResult bsd = Peer(
        "bsdtar", {"--passphrase", QString::fromUtf8(Password), "-xf", Archive, "-C", out.path()});
    EXPECT_EQ(bsd.ExitCode, 0) << What << " bsdtar: " << bsd.Output.toStdString();
    for (auto it = Expected.begin(); it != Expected.end(); ++it)
        EXPECT_TRUE(ReadFile(out.filePath(QString::fromUtf8(it.key()))) == it.value())
            << What << ": bsdtar extracted other bytes for " << it.key().toStdString();
}

// Each case is written to a fresh archive of its own by the streamed writer and then handed to
// every peer.
TEST(ZipPeers, ArchivesWeWritePassEveryPeer)
{
    // Entries are a QMap, so they are put in byte order of their names, not in the order written
    // in the initializer.
    struct {
        const char *Name;
        TEntries Entries;
    } cases[] = {
        {"empty archive", {}},
        {"empty entries", {{"empty.txt", ""}, {"dir/also-empty", ""}}},
        {"1 MiB random entry", {{"random.bin", RandomBytes(1 << 20)}}},
        {"highly compressible text",
         {{"text.txt", QByteArray("all work and no play\n").repeated(50000)}}},
        {"names in sub-folders", {{"a/b/c.txt", "c"}, {"a/d.txt", "d"}, {"e.txt", "e"}}},
        {"non-ASCII name",
         {{"f\xc3\xbcr/Gr\xc3\xbc\xc3\x9f"
           "e \xe2\x82\xac.txt",
           "gr\xc3\xbc\xc3\x9f"
           "e"}}},
    };
    // One folder holds every case's archive, each under its own file name.
    QTemporaryDir dir;
    for (const auto &c : cases) {
        // The case name becomes the file name, for example "empty archive" gives
        // "empty_archive.zip".
        const QString path = dir.filePath(QString::fromLatin1(c.Name).replace(' ', '_') + ".zip");
        // false here, as for a new archive; the update tests below pass true to keep the entries
        // already at the path.
        TZipStreamWriter writer(path, false);
        for (auto it = c.Entries.begin(); it != c.Entries.end(); ++it)
            writer.Put(it.key(), DeflateContent(it.value()), Stamp, 0100644);
        // Commit writes the archive, even with no entries at all, which gives the "empty archive"
        // case its end record only.
        writer.Commit();
        JudgePlain(path, c.Entries, c.Name);
    }
}

TEST(ZipPeers, AesArchivesOpenWithTheRightPasswordOnly)
{
    // Mixes a large random entry, a compressible one, an empty one and a name with UTF-8 bytes,
    // all under one password.
    const TEntries entries{{"secret/random.bin", RandomBytes(300000)},
                           {"secret/text.txt", QByteArray("confidential\n").repeated(1000)},
                           {"empty", ""},
                           {"\xc3\xa9t\xc3\xa9.txt", "summer"}};
    // A password with UTF-8 bytes and a space, so each tool must take it as one argument and keep
    // its bytes.
    const QByteArray password = "p\xc3\xa4ss word!";
    QTemporaryDir dir;
    const QString path = dir.filePath("aes.zip");
    // One key object is made from the password and used for every entry.
    TAesEntryKeys keys(password);
    TZipStreamWriter writer(path, false);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        TZipEntryContent content = DeflateContent(it.value());
        // ASSERT stops the test at the first entry that fails to encrypt, so no half-encrypted
        // archive is judged.
        ASSERT_TRUE(EncryptContent(content, keys));
        writer.Put(it.key(), std::move(content), Stamp, 0100644);
    }
    writer.Commit();

    JudgeAes(path, entries, password, "AES");
    // The same archive must fail 7-Zip's test with another password, so the entries really depend
    // on it.
    const TToolResult wrong = Peer("7zz", {"t", "-pnot the password", path});
    EXPECT_NE(wrong.ExitCode, 0) << wrong.Output.toStdString();
    QTemporaryDir out2;
    // bsdtar extracts into its own fresh folder and must fail with a wrong passphrase as well.
    const TToolResult bsdWrong =
        Peer("bsdtar", {"--passphrase", "nope", "-xf", path, "-C", out2.path()});
    EXPECT_NE(bsdWrong.ExitCode, 0) << bsdWrong.Output.toStdString();
}

// Executables stay executable: each peer that extracts restores the Unix modes we
// record, plain and encrypted alike; Python reports them as it reads them.
// Large files are deflated in chunks on several threads and joined into one stream:
// with chunk edges at every place that matters, each peer gets the files' bytes back,
// as from entries deflated in one piece.
TEST(ZipPeers, ChunkedEntriesGiveTheFilesBytesBack)
{
    // Lives until the end of the test, so every entry below is written while it exists.
    const TSmallChunks chunks;
    TEntries entries;
    // The entries are named after the chunk edge each one's content is built around.
    for (const auto &[name, data] : ChunkEdgeContents())
        entries.insert(name, data);
    const QByteArray password = "p\xc3\xa4ss";
    TAesEntryKeys keys(password);
    QTemporaryDir dir;
    // The same entries go once without and once with AES, into two archives in the same folder.
    for (const bool encrypted : {false, true}) {
        const QString path = dir.filePath(encrypted ? "aes.zip" : "plain.zip");
        TZipStreamWriter writer(path, false);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            PutStreamedBytes(writer, it.key(), it.value(), encrypted ? &keys : nullptr, Stamp,
                             0100644, 3);
        writer.Commit();
        // Plain archives go to all peers; AES archives go only to the peers that read AE-2.
        if (encrypted)
            JudgeAes(path, entries, password, "chunked AES");
        else
            JudgePlain(path, entries, "chunked");
    }
}

TEST(ZipPeers, UnixModesAreRestoredByEveryPeer)
{
    // Three entries with an executable, a common and a private permission, each checked after
    // extraction.
    const QList<QPair<QByteArray, uint>> modes = {
        {"bin/run.sh", 0755}, {"doc/readme.txt", 0644}, {"private.key", 0600}};
    for (const bool encrypted : {false, true}) {
        // A fresh folder in each pass, so both passes can use the name "modes.zip".
        QTemporaryDir dir;
        const QString path = dir.filePath("modes.zip");
        // Made in both passes but used only in the encrypted one.
        TAesEntryKeys keys("pw");
        TZipStreamWriter writer(path, false);
        for (const auto &m : modes) {
            // The content names its own entry, so each entry's data differs.
            TZipEntryContent content = DeflateContent("#!/bin/sh\necho " + m.first + "\n");
            if (encrypted) {
                ASSERT_TRUE(EncryptContent(content, keys));
            }
            // S_IFREG joined with the permission, so the recorded mode is that of a regular file,
            // as Python's output below shows.
            writer.Put(m.first, std::move(content), Stamp, S_IFREG | m.second);
        }
        writer.Commit();
        const std::string what = encrypted ? "encrypted" : "plain";

        // Each extractor's arguments end where the output folder goes.
        const struct {
            const char *Tool;
            QStringList Args;
        } extractors[] = {
            {"unzip", {"-q", "-P", "pw", path, "-d"}},
            {"bsdtar", {"--passphrase", "pw", "-xf", path, "-C"}},
            {"7zz", {"x", "-ppw", path, "-o"}},
        };
        for (const auto &x : extractors) {
            // Only bsdtar and 7-Zip extract the encrypted pass; in the plain pass unzip gets -P
            // too, with nothing to decrypt.
            if (encrypted && QLatin1String(x.Tool) == QLatin1String("unzip"))
                continue; // Info-ZIP has no AES
            QTemporaryDir out;
            QStringList args = x.Args;
            // 7-Zip needs the folder glued to -o, as "-o/path"; unzip and bsdtar take it as the
            // next argument after -d and -C.
            if (args.last() == "-o")
                args.last() += out.path();
            else
                args << out.path();
            const TToolResult r = Peer(x.Tool, args);
            ASSERT_EQ(r.ExitCode, 0) << what << " " << x.Tool << ": " << r.Output.toStdString();
            for (const auto &m : modes) {
                // Zero-initialised, so a failed stat leaves no stale mode to compare.
                struct stat st {
                };
                // The name is converted with the local file name encoding before stat, the same
                // way Qt names files on disk.
                ASSERT_EQ(
                    ::stat(QFile::encodeName(out.filePath(QString::fromUtf8(m.first))).constData(),
                           &st),
                    0)
                    << what << " " << x.Tool << " " << m.first.toStdString();
                // Masking with 07777 keeps the permission and setuid, setgid and sticky bits and
                // drops the file type, so 0755 compares as 0755.
                EXPECT_EQ(st.st_mode & 07777, m.second)
                    << what << " " << x.Tool << " " << m.first.toStdString();
            }
        }
        // Prints each entry's name, its creating host and the upper 16 bits of its external
        // attributes in octal.
        const char *py = "import sys, zipfile\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                         "    print(i.filename, i.create_system, oct(i.external_attr >> 16))\n";
        const TToolResult r = Peer("python3", {"-c", py, path});
        // Host 3 is Unix in the ZIP format, and 0o100755 is S_IFREG with 0755; the lines follow
        // the order in which the entries were put.
        EXPECT_EQ(r.Output,
                  "bin/run.sh 3 0o100755\ndoc/readme.txt 3 0o100644\nprivate.key 3 0o100600\n")
            << what;
    }
}

// The files other tools pack, in a folder of their own.
void MakeSourceTree(const QString &Root)
{
    // Four files, one empty and one two folders deep, so every maker writes a directory tree.
    WriteFile(Root + "/text.txt", QByteArray("a line of text\n").repeated(3000));
    // The same arguments give the same bytes, which the test below relies on when it writes an
    // entry and expects it again.
    WriteFile(Root + "/random.bin", RandomBytes(40000, 7));
    WriteFile(Root + "/empty.txt", QByteArray());
    WriteFile(Root + "/sub/deep/x.txt", "x");
}

const char *PythonWriter =
    "import sys, os, zipfile\n"
    "src, mode = sys.argv[1], sys.argv[2]\n"
    "out = sys.stdout.buffer if mode == 'pipe' else open(sys.argv[3], 'wb')\n"
    "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for d, _, files in sorted(os.walk(src)):\n"
    "        for f in sorted(files):\n"
    "            p = os.path.join(d, f)\n"
    "            rel = os.path.relpath(p, src)\n"
    "            if mode == 'pipe':\n"
    "                with open(p, 'rb') as i, z.open(rel, 'w') as o: o.write(i.read())\n"
    "            else:\n"
    "                z.write(p, rel, compress_type=zipfile.ZIP_STORED if f == 'empty.txt' else "
    "None)\n";

// Each maker packs the same source tree; the engine then replaces text.txt and adds an entry, and
// every peer must read the result.
TEST(ZipPeers, ArchivesOfOtherToolsTakeAReplacedAndAnAddedEntry)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    MakeSourceTree(src);
    // Makers that write to a pipe run through sh, so cat makes the output unseekable and the tool
    // must write data descriptors.
    const QString sh = QStringLiteral("sh");
    struct {
        const char *Name;
        QString Program;
        QStringList Args;
    } makers[] = {
        {"zip", "zip", {"-qr", "../zip.zip", "."}},
        {"zip to a pipe (data descriptors)", sh, {"-c", "zip -qr - . | cat > ../zip-pipe.zip"}},
        {"7zz", "7zz", {"a", "-tzip", "../7zz.zip", "."}},
        {"bsdtar", "bsdtar", {"--format", "zip", "-cf", "../bsdtar.zip", "."}},
        {"bsdtar to a pipe (data descriptors, padding)",
         sh,
         {"-c", "bsdtar --format zip -cf - . | cat > ../bsdtar-pipe.zip"}},
        {"python zipfile", "python3", {"-c", PythonWriter, ".", "file", "../python.zip"}},
        {"python zipfile to a pipe (data descriptors)",
         sh,
         {"-c", QStringLiteral("python3 -c \"$0\" . pipe | cat > ../python-pipe.zip"),
          PythonWriter}},
    };
    // Must stay in the order of makers: outputs[m] is the file that makers[m] writes into dir.
    const QStringList outputs = {"zip.zip",         "zip-pipe.zip", "7zz.zip",        "bsdtar.zip",
                                 "bsdtar-pipe.zip", "python.zip",   "python-pipe.zip"};
    for (size_t m = 0; m < std::size(makers); ++m) {
        const auto &maker = makers[m];
        // Run inside src, so "." is the tree and "../x.zip" lands in dir.
        const TToolResult made = Peer(maker.Program, maker.Args, src);
        ASSERT_EQ(made.ExitCode, 0) << maker.Name << ": " << made.Output.toStdString();
        const QString path = dir.filePath(outputs[int(m)]);

        TZipFile zip;
        // Loading first checks that the maker's archive is one the engine accepts at all.
        ASSERT_NO_THROW(zip.LoadFromFile(path)) << maker.Name;
        // The raw bytes of each entry before the update, to compare after it.
        const std::vector<QByteArray> before = EntryBytes(path);
        TEntries expected;
        int replaced = -1;
        // Directory entries end in '/' and are skipped; names starting with "./" map to the file
        // without that prefix.
        for (int i = 0; i < zip.Count(); ++i) {
            const QByteArray name = zip.GetName(i);
            if (name.endsWith('/'))
                continue;
            const QByteArray rel = name.startsWith("./") ? name.mid(2) : name;
            // Expected is keyed by the name as the archive holds it, which is also the name bsdtar
            // extracts to.
            expected[name] = ReadFile(src + "/" + QString::fromUtf8(rel));
            if (rel == "text.txt")
                replaced = i;
        }
        // Replacing needs the index of text.txt, whatever name form the maker gave it.
        ASSERT_GE(replaced, 0) << maker.Name;
        // One expected entry for each of the four files of the source tree, none lost or doubled.
        EXPECT_EQ(expected.size(), 4) << maker.Name << ": every file loaded";

        const QByteArray newText = "replaced by the engine\n";
        {
            // true keeps the entries already in the archive; the braces close the writer before
            // any peer reads the file.
            TZipStreamWriter writer(path, true);
            // The same name as the loaded entry, so it replaces it instead of adding a second one.
            writer.Put(zip.GetName(replaced), DeflateContent(newText), Stamp, 0100644);
            writer.Put("added/new.bin", DeflateContent(RandomBytes(5000, 3)), Stamp, 0100644);
            writer.Commit();
        }
        // The expected set follows the update: new bytes for the replaced name and one new entry.
        expected[zip.GetName(replaced)] = newText;
        expected["added/new.bin"] = RandomBytes(5000, 3);

        JudgePlain(path, expected, maker.Name);
        const std::vector<QByteArray> after = EntryBytes(path);
        // Exactly one entry more: the replaced one is not doubled.
        ASSERT_EQ(after.size(), before.size() + 1) << maker.Name;
        // Every entry except the replaced one keeps its index and its bytes, whatever headers or
        // descriptors the maker wrote.
        for (size_t i = 0; i < before.size(); ++i) {
            if (int(i) == replaced)
                continue;
            EXPECT_TRUE(after[i] == before[i]) << maker.Name << ": the bytes of "
                                               << zip.GetName(int(i)).toStdString() << " changed";
        }
        EXPECT_TRUE(InDirectoryOrder(path)) << maker.Name;
    }
}

// Two entries written by Python's zipfile, then odd bytes where a reader looks for the
// end record: an archive comment, the second entry's comment and bytes after the end.
const char *PythonTwoEntries =
    "import sys, zipfile\n"
    "path, comment, last, tail = sys.argv[1], *(bytes.fromhex(a) for a in sys.argv[2:5])\n"
    "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    z.writestr('one.txt', 'first entry\\n' * 20)\n"
    "    i = zipfile.ZipInfo('two.txt')\n"
    "    i.compress_type, i.comment = zipfile.ZIP_DEFLATED, last\n"
    "    z.writestr(i, 'second entry\\n' * 20)\n"
    "    z.comment = comment\n"
    "with open(path, 'ab') as f:\n"
    "    f.write(tail)\n";

// Each case places bytes near the end of a Python-made archive that a reader looking for the end
// record could take for one.
TEST(ZipPeers, OddBytesNearTheEndRecordLoseNoEntry)
{
    struct {
        const char *Name;
        QByteArray Comment, LastEntryComment, Tail;
    } cases[] = {
        {"an empty end record inside the archive comment",
         QByteArray("note: PK\x05\x06", 10) + QByteArray(18, '\0'),
         {},
         {}},
        {"a ZIP64 locator signature ending the last entry's comment",
         {},
         QByteArray("PK\x06\x07\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20),
         {}},
        {"zero padding after the end record", "a comment", {}, QByteArray(1000, '\0')},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        // Every case reuses the same path; Python's 'w' mode writes it anew.
        const QString path = dir.filePath("odd.zip");
        // Arbitrary bytes reach Python as hex text, so zeros and signatures survive the command
        // line.
        const TToolResult made =
            Peer("python3", {"-c", PythonTwoEntries, path, QString::fromLatin1(c.Comment.toHex()),
                             QString::fromLatin1(c.LastEntryComment.toHex()),
                             QString::fromLatin1(c.Tail.toHex())});
        ASSERT_EQ(made.ExitCode, 0) << c.Name << ": " << made.Output.toStdString();

        TZipFile zip;
        ASSERT_NO_THROW(zip.LoadFromFile(path)) << c.Name;
        // Both entries must be found, and the second one's content must be read through its
        // comment.
        ASSERT_EQ(zip.Count(), 2) << c.Name;
        EXPECT_EQ(zip.GetUncompressed(1), QByteArray("second entry\n").repeated(20)) << c.Name;
        // No bytes before the archive, so no stray signature is taken for its start.
        EXPECT_EQ(zip.Preamble, QByteArray()) << c.Name;
        // A comment that other readers would take for the end record is not kept.
        EXPECT_EQ(zip.ZipFileComment, c.Comment.contains("PK\x05\x06") ? QByteArray() : c.Comment)
            << c.Name;
        // Appending after the load checks that the odd bytes do not hide either old entry from the
        // peers.
        TZipStreamWriter writer(path, true);
        writer.Put("three.txt", DeflateContent("third entry\n"), Stamp, 0100644);
        writer.Commit();
        JudgePlain(path,
                   {{"one.txt", QByteArray("first entry\n").repeated(20)},
                    {"two.txt", QByteArray("second entry\n").repeated(20)},
                    {"three.txt", "third entry\n"}},
                   c.Name);
    }
}

// Python's zipfile with force_zip64: ZIP64 fields in the local headers of entries that do
// not need them, and to a pipe data descriptors with 8-byte sizes. Those entries are kept
// as they are while another is replaced and one added.
const char *PythonZip64 =
    "import sys, zipfile\n"
    "out = sys.stdout.buffer if sys.argv[1] == 'pipe' else open(sys.argv[2], 'wb')\n"
    "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for name, text in (('one.txt', b'first\\n' * 300), ('two.txt', b'second\\n'),\n"
    "                       ('three.txt', b'third\\n' * 50)):\n"
    "        with z.open(name, 'w', force_zip64=True) as f:\n"
    "            f.write(text)\n";

TEST(ZipPeers, Zip64ArchivesOfPythonTakeAReplacedAndAnAddedEntry)
{
    QTemporaryDir dir;
    // Once to a file, once through a pipe, where the entries get data descriptors.
    for (const QString &mode : {QStringLiteral("file"), QStringLiteral("pipe")}) {
        const QString path = dir.filePath(mode + ".zip");
        const TToolResult made =
            mode == "file"
                ? Peer("python3", {"-c", PythonZip64, mode, path})
                : Peer("sh", {"-c", QStringLiteral("python3 -c \"$0\" pipe | cat > \"$1\""),
                              PythonZip64, path});
        ASSERT_EQ(made.ExitCode, 0) << made.Output.toStdString();
        const std::vector<QByteArray> before = EntryBytes(path);
        // One entry for each file of the script, before any update.
        ASSERT_EQ(before.size(), 3u) << mode.toStdString();
        {
            TZipStreamWriter writer(path, true);
            // two.txt sits between the two entries that must stay untouched.
            writer.Put("two.txt", DeflateContent("second, replaced\n"), Stamp, 0100644);
            writer.Put("four.txt", DeflateContent("fourth\n"), Stamp, 0100644);
            writer.Commit();
        }
        JudgePlain(path,
                   {{"one.txt", QByteArray("first\n").repeated(300)},
                    {"two.txt", "second, replaced\n"},
                    {"three.txt", QByteArray("third\n").repeated(50)},
                    {"four.txt", "fourth\n"}},
                   mode.toStdString());
        const std::vector<QByteArray> after = EntryBytes(path);
        ASSERT_EQ(after.size(), 4u);
        // The ZIP64 entries around the replaced one keep their bytes at their index.
        EXPECT_TRUE(after[0] == before[0]) << mode.toStdString();
        EXPECT_TRUE(after[2] == before[2]) << mode.toStdString();
        EXPECT_TRUE(InDirectoryOrder(path)) << mode.toStdString();
    }
}

// Info-ZIP's traditional encryption writes data descriptors, and checks the password
// against the stamp when one follows: the entry is kept with both, byte for byte.
TEST(ZipPeers, PasswordArchivesOfInfoZipKeepTheirEntriesByteForByte)
{
    QTemporaryDir dir;
    // A one-file tree, zipped from inside src so the entry is named a.txt.
    WriteFile(dir.filePath("src/a.txt"), "secret\n");
    const TToolResult made =
        Peer("zip", {"-q", "-P", "pw", "../locked.zip", "a.txt"}, dir.filePath("src"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output.toStdString();
    const QString path = dir.filePath("locked.zip");
    const std::vector<QByteArray> before = EntryBytes(path);
    {
        TZipStreamWriter writer(path, true);
        // Only an entry is added; a.txt is kept as it was.
        writer.Put("b.txt", DeflateContent("open\n"), Stamp, 0100644);
        writer.Commit();
    }
    const std::vector<QByteArray> after = EntryBytes(path);
    ASSERT_EQ(after.size(), 2u);
    // The encrypted entry comes back with the same bytes at the same index.
    EXPECT_TRUE(after[0] == before[0]);
    // unzip tests both entries with the password, the encrypted one against its kept stamp and
    // descriptor.
    const TToolResult test = Peer("unzip", {"-t", "-P", "pw", path});
    EXPECT_EQ(test.ExitCode, 0) << test.Output.toStdString();
    QTemporaryDir out;
    const TToolResult x = Peer("unzip", {"-q", "-P", "pw", path, "-d", out.path()});
    EXPECT_EQ(x.ExitCode, 0) << x.Output.toStdString();
    // The encrypted entry still decrypts to the content it was zipped with.
    EXPECT_EQ(ReadFile(out.filePath("a.txt")), "secret\n");
}

} // namespace
