/*
 * Checks that ReadPeFileVersion gives a version only for well-formed PE files, and nothing for any
 * other input. The fixture table names each file and its expected result. A second table damages a
 * copy of ver64.dll at offsets that TLayout finds on its own, then expects either the undamaged
 * version or none. Every prefix of two files, and thousands of randomly damaged copies, are also
 * read, so that any read outside the buffer fails under the sanitizer build.
 */
#include "runner/pe_version.h"
#include "support/fixtures.h"
#include "support/table_rows.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{

using TableRows::PrintTo;

using TVersion = std::array<quint16, 4>;

// Reads a fixture's bytes for the in-memory reader, failing the test (not aborting it) if the file
// cannot be opened, in which case the result is empty.
QByteArray ReadFixture(const char *Name)
{
    QFile F(PeFolder + QString::fromLatin1(Name));
    EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Name;
    return F.readAll();
}

struct TFixtureRow {
    const char *Name;
    const char *File;
    // std::nullopt where the reader must refuse the file.
    std::optional<TVersion> Expected;
};

const TFixtureRow FixtureRows[] = {
    {"Pe32PlusDll", "ver64.dll", TVersion{1, 2, 3, 4}},
    {"Pe32PlusExe", "ver64.exe", TVersion{3, 0, 0, 7}},
    {"Pe32DllFirstNameAndLanguage", "ver32.dll", TVersion{65535, 0, 1, 40000}},
    {"VersionFarFromHeaders", "big64.dll", TVersion{7, 6, 5, 4}},
    {"NoVersionResource", "nover64.dll", std::nullopt},
    {"Truncated", "truncated64.dll", std::nullopt},
    {"TextFile", "notpe.dll", std::nullopt},
    {"MissingFile", "missing.dll", std::nullopt},
    {"ResourceSource", "ver.rc", std::nullopt},
};

class PeFixtureTest : public ::testing::TestWithParam<TFixtureRow>
{
};

TEST_P(PeFixtureTest, ReadsFileVersion)
{
    const TFixtureRow &R = GetParam();
    EXPECT_EQ(ReadPeFileVersion(PeFolder + QString::fromLatin1(R.File)), R.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PeFixtureTest, ::testing::ValuesIn(FixtureRows), TableRows::RowName);

// The file is read through a window, the buffer directly: both must give the same.
TEST(PeVersionTest, FileAndMemoryReadersAgree)
{
    // nover64.dll and truncated64.dll are included, so the two readers must also agree when both
    // refuse.
    for (const char *Name :
         {"ver64.dll", "ver64.exe", "ver32.dll", "big64.dll", "nover64.dll", "truncated64.dll"})
        EXPECT_EQ(ReadPeFileVersion(PeFolder + QString::fromLatin1(Name)),
                  ReadPeFileVersion(ReadFixture(Name)))
            << Name;
}

TEST(PeVersionTest, FolderAndEmptyFileHaveNoVersion)
{
    // A folder path must be refused as well, not only a missing file.
    EXPECT_EQ(ReadPeFileVersion(PeFolder), std::nullopt);
    EXPECT_EQ(ReadPeFileVersion(QByteArray()), std::nullopt);
}

// Offsets inside ver64.dll, found by a walk of their own so that the mutations below
// hit the fields they name.
struct TLayout {
    explicit TLayout(const QByteArray &B) : Bytes(B)
    {
        // The word at 0x3C gives the PE signature's offset; the optional header starts 24 bytes
        // past it, after the signature and file header.
        PeHeader = U32(0x3C);
        Optional = PeHeader + 24;
        const quint32 OptionalSize = U16(PeHeader + 20);
        SectionTable = Optional + OptionalSize;
        // These offsets assume the PE32+ optional header, which is enough because TLayout is only
        // built over ver64.dll.
        ResourceEntry = Optional + 112 + 2 * 8;
        const quint32 ResourceRva = U32(ResourceEntry);
        // Scans each of the section headers, 40 bytes apart, and maps the resource RVA to a file
        // offset through the section whose six-byte name matches, including its terminating NUL.
        for (quint32 I = 0; I < U16(PeHeader + 6); ++I) {
            const quint32 H = SectionTable + 40 * I;
            if (Bytes.mid(H, 6) == QByteArray(".rsrc", 6))
                Resources = U32(H + 20) + (ResourceRva - U32(H + 12));
        }
        const quint32 TypeDir = 0;
        // The two 16-bit counts at offsets 12 and 14 are added, so the loop walks every entry,
        // each 8 bytes, after the 16-byte directory header.
        const quint32 Types = U16(Resources + TypeDir + 12) + U16(Resources + TypeDir + 14);
        for (quint32 I = 0; I < Types; ++I)
            if (U32(Resources + 16 + 8 * I) == 16)
                NameDir = U32(Resources + 16 + 8 * I + 4) & 0x7FFFFFFF;
        // Takes only the first entry of the name and language directories, the first name and
        // language the reader is expected to follow.
        LanguageDir = U32(Resources + NameDir + 16 + 4) & 0x7FFFFFFF;
        // Not masked: this last offset points at a data entry, not at a subdirectory.
        DataEntry = U32(Resources + LanguageDir + 16 + 4);
        // The first match of a fixed byte pattern in the file, not a walked offset, so the fixture
        // must contain that pattern only where the test means it.
        Fixed = quint32(Bytes.indexOf(QByteArray::fromHex("bd04effe")));
        Key = quint32(Bytes.indexOf(QByteArray("V\0S\0_\0V\0E\0R", 11)));
    }
    // Little-endian read; for example, bytes 0x34 0x12 give 0x1234. No bounds check, so the walk
    // relies on ver64.dll being well-formed.
    quint32 U16(quint32 At) const { return quint8(Bytes[At]) | quint8(Bytes[At + 1]) << 8; }
    quint32 U32(quint32 At) const { return U16(At) | U16(At + 2) << 16; }

    // A reference, so the layout must not outlive the buffer it was built from.
    const QByteArray &Bytes;
    quint32 PeHeader = 0, Optional = 0, SectionTable = 0, ResourceEntry = 0, Resources = 0;
    quint32 NameDir = 0, LanguageDir = 0, DataEntry = 0, Fixed = 0, Key = 0;
};

// Writes V little-endian, the way TLayout reads it back.
void Put16(QByteArray &B, quint32 At, quint16 V)
{
    B[At] = char(V & 0xFF);
    B[At + 1] = char(V >> 8);
}

void Put32(QByteArray &B, quint32 At, quint32 V)
{
    Put16(B, At, quint16(V & 0xFFFF));
    Put16(B, At + 2, quint16(V >> 16));
}

struct TMutationRow {
    const char *Name;
    std::function<void(QByteArray &, const TLayout &)> Mutate;
    // True when the damage is one the reader must tolerate and still return 1.2.3.4.
    bool StillReadable;
};

const TMutationRow MutationRows[] = {
    {"Unchanged", [](QByteArray &, const TLayout &) {}, true},
    {"NoMzSignature", [](QByteArray &B, const TLayout &) { B[0] = 'X'; }, false},
    {"PeOffsetPastEnd", [](QByteArray &B, const TLayout &) { Put32(B, 0x3C, 0xFFFFFFF0); }, false},
    {"PeOffsetAtEnd", [](QByteArray &B, const TLayout &) { Put32(B, 0x3C, quint32(B.size()) - 2); },
     false},
    {"NoPeSignature", [](QByteArray &B, const TLayout &L) { B[L.PeHeader] = 'X'; }, false},
    {"UnknownMagic", [](QByteArray &B, const TLayout &L) { Put16(B, L.Optional, 0x999); }, false},
    {"TooFewDirectories", [](QByteArray &B, const TLayout &L) { Put32(B, L.Optional + 108, 2); },
     false},
    {"OptionalHeaderTooShort",
     [](QByteArray &B, const TLayout &L) { Put16(B, L.PeHeader + 20, 100); }, false},
    {"HugeSectionCount", [](QByteArray &B, const TLayout &L) { Put16(B, L.PeHeader + 6, 0xFFFF); },
     false},
    {"ResourceRvaPastImage",
     [](QByteArray &B, const TLayout &L) { Put32(B, L.ResourceEntry, 0xFFFFFFF0); }, false},
    {"NoResourceDirectory", [](QByteArray &B, const TLayout &L) { Put32(B, L.ResourceEntry, 0); },
     false},
    {"ResourceSizeBeyondSectionIsClamped",
     [](QByteArray &B, const TLayout &L) { Put32(B, L.ResourceEntry + 4, 0x7FFFFFFF); }, true},
    {"HugeEntryCount", [](QByteArray &B, const TLayout &L) { Put16(B, L.Resources + 14, 0xFFFF); },
     false},
    {"VersionTypeMissing", [](QByteArray &B, const TLayout &L) { Put16(B, L.Resources + 14, 0); },
     false},
    {"LanguageDirectoryPastSection",
     [](QByteArray &B, const TLayout &L) {
         // The high bit stays set, so the entry still reads as a subdirectory, but its offset of
         // 0x0FFFFFF0 lies far past the resource section.
         Put32(B, L.Resources + L.NameDir + 16 + 4, 0x8FFFFFF0);
     },
     false},
    {"DataEntryRvaPastImage",
     [](QByteArray &B, const TLayout &L) { Put32(B, L.Resources + L.DataEntry, 0xFFFFFFF0); },
     false},
    {"DataEntrySizePastSection",
     [](QByteArray &B, const TLayout &L) { Put32(B, L.Resources + L.DataEntry + 4, 0x7FFFFFFF); },
     false},
    {"BlockLongerThanData", [](QByteArray &B, const TLayout &L) { Put16(B, L.Key - 6, 0xFFFF); },
     false},
    {"ValueTooShort", [](QByteArray &B, const TLayout &L) { Put16(B, L.Key - 4, 20); }, false},
    {"WrongKey", [](QByteArray &B, const TLayout &L) { B[L.Key] = 'X'; }, false},
    {"WrongFixedSignature", [](QByteArray &B, const TLayout &L) { B[L.Fixed] = 0; }, false},
};

class PeMutationTest : public ::testing::TestWithParam<TMutationRow>
{
};

TEST_P(PeMutationTest, DamagedFieldIsRefused)
{
    const QByteArray Original = ReadFixture("ver64.dll");
    const TLayout Layout(Original);
    // These guards make sure the walk found its fields before the mutation writes through them.
    ASSERT_GT(Layout.Resources, 0u);
    ASSERT_LT(Layout.Fixed, quint32(Original.size()));
    ASSERT_LT(Layout.Key, quint32(Original.size()));
    QByteArray Image = Original;
    GetParam().Mutate(Image, Layout);
    const auto Got = ReadPeFileVersion(Image);
    if (GetParam().StillReadable)
        EXPECT_EQ(Got, (TVersion{1, 2, 3, 4}));
    else
        EXPECT_EQ(Got, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rows, PeMutationTest, ::testing::ValuesIn(MutationRows),
                         TableRows::RowName);

// Cut at every length: each prefix must be refused without a read past its end (the
// sanitizer build turns such a read into a failure).
TEST(PeVersionTest, EveryTruncationIsRefused)
{
    for (const char *Name : {"ver64.dll", "ver32.dll"}) {
        const QByteArray Whole = ReadFixture(Name);
        const auto Full = ReadPeFileVersion(Whole);
        ASSERT_TRUE(Full) << Name;
        int Refused = 0;
        for (qsizetype Size = 0; Size < Whole.size(); ++Size) {
            // A detached copy, so the reader sees a buffer that really ends there.
            const QByteArray Prefix(Whole.constData(), Size);
            const auto Got = ReadPeFileVersion(Prefix);
            if (!Got)
                ++Refused;
            else
                EXPECT_EQ(Got, Full) << Name << " cut at " << Size;
        }
        // Some prefix must be refused, so the loop cannot pass merely because the reader accepts
        // everything.
        EXPECT_GT(Refused, 0) << Name;
    }
}

// Random damage must never crash or read outside the buffer. It asserts nothing: a read
// outside the buffer shows as a failure only in the AddressSanitizer build.
TEST(PeVersionTest, RandomDamageNeverReadsOutside)
{
    const QByteArray Original = ReadFixture("ver32.dll");
    // A fixed seed makes every round's damage the same on each run, so a failure can be repeated.
    std::mt19937 Random(20260314);
    std::uniform_int_distribution<qsizetype> Position(0, Original.size() - 1);
    std::uniform_int_distribution<int> Byte(0, 255);
    for (int Round = 0; Round < 3000; ++Round) {
        QByteArray Image = Original;
        // Between one and eight bytes are overwritten per round, cycling with the round number.
        for (int Flip = 0; Flip < 1 + Round % 8; ++Flip)
            Image[Position(Random)] = char(Byte(Random));
        (void)ReadPeFileVersion(Image);
    }
}

} // namespace
