// Our SHA-1 engines and PBKDF2 held to libcrypto's, with every engine forced in turn;
// an engine that this CPU lacks is skipped with a message that names it.
#include "support/unsigned_bytes.h"
#include "zip/file_cipher.h"
#include "zip/pbkdf2.h"
#include "zip/sha1_fast.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QtEndian>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using Bytes = QByteArray;

// Draws each byte separately from Rng, so a fixed seed always gives the same bytes; a Size of 0
// yields an empty array.
Bytes Random(QRandomGenerator &Rng, qsizetype Size)
{
    Bytes b(Size, Qt::Uninitialized);
    for (char &c : b)
        c = char(Rng.bounded(256));
    return b;
}

// Derives the expected key with libcrypto's PBKDF2-HMAC-SHA1, the yardstick every engine is held
// to. A failed libcrypto call fails the test, but the zero-filled buffer is still returned.
Bytes Reference(const Bytes &Pwd, const Bytes &Salt, quint32 Iterations, qsizetype Len)
{
    Bytes out(Len, 0);
    // An empty password is handed over as a literal of length 0 instead of the array's own
    // pointer.
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(Pwd.isEmpty() ? "" : Pwd.constData(), int(Pwd.size()), U(Salt),
                                int(Salt.size()), int(Iterations), EVP_sha1(), int(Len), U(out)),
              1);
    return out;
}

// Each test in this fixture runs once per TKdfPath listed at the instantiation below, with that
// engine forced for its whole run.
class KdfEngine : public testing::TestWithParam<TKdfPath>
{
  protected:
    void SetUp() override
    {
        // ForceKdfPath returns false for an engine this CPU lacks, and the test is skipped rather
        // than failed. The assert then confirms that forcing really took effect.
        if (!ForceKdfPath(GetParam()))
            GTEST_SKIP() << "this CPU cannot run the " << KdfPathName(GetParam()) << " engine";
        ASSERT_EQ(KdfPathInUse(), GetParam());
    }
    // Passing nullopt hands the choice back to the automatic one, so an engine forced for one test
    // never carries into the next.
    void TearDown() override { ForceKdfPath(std::nullopt); }
};

TEST_P(KdfEngine, ReproducesTheRfc6070Vectors)
{
    // The output length comes from the expected hex. The 25-byte case therefore needs two 20-byte
    // SHA-1 blocks and keeps 5 bytes of the second, and the 16-byte case keeps only part of one
    // block.
    struct {
        const char *Name;
        Bytes Pwd, Salt;
        quint32 Iterations;
        const char *Hex;
    } cases[] = {
        {"1 iteration", "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"2 iterations", "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"4096 iterations", "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"long password and salt, 25 bytes", "passwordPASSWORDpassword",
         "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"zero bytes inside", Bytes("pass\0word", 9), Bytes("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto &c : cases) {
        const Bytes want = Bytes::fromHex(c.Hex);
        Bytes got(want.size(), 0);
        ASSERT_TRUE(DeriveKeyMaterial(U(c.Pwd), quint32(c.Pwd.size()), U(c.Salt),
                                      quint32(c.Salt.size()), c.Iterations, U(got),
                                      quint32(got.size())));
        EXPECT_EQ(got.toHex(), want.toHex()) << c.Name;
    }
}

TEST_P(KdfEngine, AgreesWithLibcryptoOnRandomPasswordsSaltsAndLengths)
{
    QRandomGenerator rng(11);
    // The step grows with the length: every length from 0 to 16, then 16, 18 and so on up to 32,
    // then 32, 35 and beyond. Short passwords are covered densely and long ones sparsely, up to
    // 200, well past a 64-byte HMAC block.
    for (int pwdLen = 0; pwdLen <= 200; pwdLen += 1 + pwdLen / 16) {
        const Bytes pwd = Random(rng, pwdLen);
        const Bytes salt = Random(rng, rng.bounded(0, 130));
        // Lengths divisible by 5 run 1000 iterations; the rest run 1 to 39 to keep the loop quick.
        const quint32 iterations = pwdLen % 5 == 0 ? 1000 : quint32(rng.bounded(1, 40));
        // From 1 to 100 bytes out, that is up to five 20-byte blocks, and most lengths end partway
        // through a block.
        const qsizetype len = rng.bounded(1, 101);
        Bytes got(len, 0);
        ASSERT_TRUE(DeriveKeyMaterial(U(pwd), quint32(pwd.size()), U(salt), quint32(salt.size()),
                                      iterations, U(got), quint32(len)));
        EXPECT_EQ(got.toHex(), Reference(pwd, salt, iterations, len).toHex())
            << "password of " << pwdLen << " bytes, salt of " << salt.size() << ", " << iterations
            << " iterations, " << len << " bytes out";
    }
}

TEST_P(KdfEngine, ABatchUnderOnePasswordGivesEachRequestItsOwnKey)
{
    // Batches that fill a group of lanes, fall one short of it and pass it by one.
    QRandomGenerator rng(12);
    for (const size_t count : {size_t(1), size_t(3), size_t(4), size_t(5), size_t(17)}) {
        const Bytes pwd = Random(rng, rng.bounded(0, 129));
        // The key is built once from the password and shared by every request in the batch.
        const THmacSha1Key key(U(pwd), size_t(pwd.size()));
        std::vector<Bytes> salts, outs;
        std::vector<TPbkdf2Request> requests(count);
        for (size_t i = 0; i < count; ++i) {
            // Odd requests get 16-byte salts and even ones 0 to 69 bytes. Every third request,
            // starting with the first, gets a random output length from 1 to 89, and the rest get
            // 66.
            salts.push_back(Random(rng, i % 2 ? 16 : rng.bounded(0, 70)));
            outs.push_back(Bytes(i % 3 ? 66 : rng.bounded(1, 90), 0));
        }
        // Each request points into the buffers held by salts and outs, which must stay alive until
        // the checks below.
        for (size_t i = 0; i < count; ++i)
            requests[i] = {U(salts[i]), size_t(salts[i].size()), U(outs[i]),
                           size_t(outs[i].size())};
        // All count keys are derived in one call. Each is then checked against its own libcrypto
        // run, so a mix-up between requests shows as a wrong request index.
        ASSERT_TRUE(Pbkdf2HmacSha1(key, 1000, requests.data(), count));
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(outs[i].toHex(), Reference(pwd, salts[i], 1000, outs[i].size()).toHex())
                << "request " << i << " of " << count;
    }
}

TEST_P(KdfEngine, NoIterationsIsRefused)
{
    const THmacSha1Key key(U(Bytes("pw")), 2);
    Bytes out(20, 0);
    const TPbkdf2Request request{U(Bytes("salt")), 4, U(out), 20};
    // Zero iterations must make the call return false.
    EXPECT_FALSE(Pbkdf2HmacSha1(key, 0, &request, 1));
}

TEST_P(KdfEngine, TheCompressionFunctionAgreesWithThePortableOne)
{
    QRandomGenerator rng(13);
    for (int round = 0; round < 200; ++round) {
        quint32 state[5], reference[5], words[16];
        for (quint32 &s : state)
            s = rng.generate();
        const Bytes block = Random(rng, 64);
        // The portable function takes words already read big-endian, while Sha1Compress takes the
        // raw 64 bytes. Agreement therefore also covers the engine's own byte loading.
        for (int t = 0; t < 16; ++t)
            words[t] = qFromBigEndian<quint32>(block.constData() + 4 * t);
        // The reference starts from the same random state as the engine under test.
        std::copy_n(state, 5, reference);
        Sha1CompressPortable(reference, words);
        Sha1Compress(state, U(block));
        EXPECT_TRUE(std::equal(state, state + 5, reference)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, KdfEngine,
                         testing::Values(TKdfPath::kpOpenSsl, TKdfPath::kpShaNi, TKdfPath::kpAvx2,
                                         TKdfPath::kpAvx512),
                         [](const testing::TestParamInfo<TKdfPath> &Info) {
                             const std::string name = KdfPathName(Info.param);
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so the hyphen in "sha-ni" is dropped.
                             return name == "sha-ni" ? std::string("shani") : name;
                         });

TEST(KdfPath, AnEngineTheCpuLacksCannotBeForcedAndTheChoiceReturns)
{
    // Kept so the last check can show that forcing nullopt returns to this automatic choice.
    const TKdfPath own = KdfPathInUse();
    EXPECT_TRUE(KdfPathAvailable(own));
    EXPECT_TRUE(ForceKdfPath(TKdfPath::kpOpenSsl));
    EXPECT_EQ(KdfPathInUse(), TKdfPath::kpOpenSsl);
    // Only engines the CPU lacks are tried here; a refused force must leave the OpenSSL engine in
    // place.
    for (TKdfPath p : {TKdfPath::kpShaNi, TKdfPath::kpAvx2, TKdfPath::kpAvx512})
        if (!KdfPathAvailable(p)) {
            EXPECT_FALSE(ForceKdfPath(p)) << KdfPathName(p);
            EXPECT_EQ(KdfPathInUse(), TKdfPath::kpOpenSsl) << KdfPathName(p);
        }
    EXPECT_TRUE(ForceKdfPath(std::nullopt));
    EXPECT_EQ(KdfPathInUse(), own);
}

} // namespace
