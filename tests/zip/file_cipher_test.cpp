/*
 * Tests the low-level file cipher: setting up a context from a password and salt, counter-mode
 * encryption and decryption in pieces, and the 10-byte authentication code. Results are checked
 * against libcrypto: AesBlock encrypts single counter blocks and EVP_Q_mac computes the HMAC-SHA1,
 * with keys taken from Material. FileCipherInit comes first, FileCipherEncrypt or
 * FileCipherDecrypt may then be called any number of times, and FileCipherFinish writes the code.
 */
#include "support/unsigned_bytes.h"
#include "zip/file_cipher.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace
{

using Bytes = QByteArray;

const Bytes Password("secret password");
// Sixteen bytes, the salt length of mode 3.
const Bytes Salt = Bytes::fromHex("000102030405060708090a0b0c0d0e0f");

// A context of mode 3 set up from Password and Salt.
struct TCipher {
    // Set up in the constructor; one test replaces its Aes member to force failures.
    TFCryptContext Ctx;
    // Receives the two verifier bytes FileCipherInit writes.
    unsigned char Verifier[2] = {};
    explicit TCipher(const Bytes &Pwd = Password, int Mode = 3)
    {
        // A nonzero result fails the test, but the object is still built.
        EXPECT_EQ(FileCipherInit(Mode, U(Pwd), quint32(Pwd.size()), U(Salt), Verifier, Ctx), 0);
    }
    Bytes Code()
    {
        // Finish returns the count of code bytes written, MacLength on success.
        Bytes mac(FileCipher::MacLength, 0);
        EXPECT_EQ(FileCipherFinish(U(mac), Ctx), FileCipher::MacLength);
        return mac;
    }
};

// Key material of two key lengths plus 2 bytes, derived with 1000 iterations; for mode 3 the tests
// read bytes 0 to 31 as the encryption key, 32 to 63 as the authentication key and the last two as
// the verifier.
Bytes Material(const Bytes &Pwd, int Mode)
{
    Bytes m(2 * FileCipher::KeyLength(Mode) + 2, 0);
    EXPECT_TRUE(DeriveKeyMaterial(U(Pwd), quint32(Pwd.size()), U(Salt),
                                  quint32(FileCipher::SaltLength(Mode)), 1000, U(m),
                                  quint32(m.size())));
    return m;
}

// Encrypts one 16-byte block with AES-256 in ECB mode and no padding, the reference for single
// keystream blocks.
Bytes AesBlock(const Bytes &Key, const Bytes &Block)
{
    Bytes out(16, 0);
    int len = 0;
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_256_ecb(), nullptr, U(Key), nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, U(out), &len, U(Block), 16);
    EVP_CIPHER_CTX_free(c);
    return out;
}

TEST(FileCipherInit, AcceptsPasswordsUpTo128BytesAndModes1To3)
{
    struct {
        const char *Name;
        int Mode;
        qsizetype PwdLen;
        int Result;
    } cases[] = {
        {"empty password", 3, 0, 0},
        {"128 bytes", 3, 128, 0},
        {"129 bytes", 3, 129, FileCipher::ErrPasswordTooLong},
        {"mode 1", 1, 8, 0},
        {"mode 2", 2, 8, 0},
        {"mode 0", 0, 8, FileCipher::ErrBadMode},
        {"mode 4", 4, 8, FileCipher::ErrBadMode},
    };
    for (const auto &c : cases) {
        const Bytes pwd(c.PwdLen, 'p');
        TFCryptContext ctx;
        // Sentinel values show whether a refused call wrote the verifier.
        unsigned char verifier[2] = {0xAA, 0xBB};
        EXPECT_EQ(FileCipherInit(c.Mode, U(pwd), quint32(pwd.size()), U(Salt), verifier, ctx),
                  c.Result)
            << c.Name;
        if (c.Result != 0) {
            EXPECT_EQ(verifier[0], 0xAA) << c.Name << ": verifier untouched";
            // A refused context keeps Mode 0.
            EXPECT_EQ(ctx.Mode, 0u) << c.Name << ": context untouched";
        }
    }
}

TEST(FileCipherInit, VerifierIsTheLastTwoBytesOfTheKeyMaterial)
{
    for (int mode = 1; mode <= 3; ++mode) {
        TCipher c(Password, mode);
        const Bytes m = Material(Password, mode);
        EXPECT_EQ(Bytes(reinterpret_cast<const char *>(c.Verifier), 2), m.right(2))
            << "mode " << mode;
    }
}

TEST(CounterMode, KeystreamBlocksAreAesOfALittleEndianCounterStartingAt1)
{
    TCipher c;
    // The data is all zero, so the encrypted bytes are the keystream itself.
    Bytes data(256 * 16, 0);
    FileCipherEncrypt(U(data), size_t(data.size()), c.Ctx);
    const Bytes key = Material(Password, 3).left(32);

    Bytes first(16, 0);
    first[0] = 1;
    EXPECT_EQ(data.left(16).toHex(), AesBlock(key, first).toHex())
        << "block 1: counter 0x01 0x00 ...";
    // Block 256 uses counter 256, whose little-endian bytes are 0x00 0x01.
    Bytes block256(16, 0);
    block256[1] = 1;
    EXPECT_EQ(data.mid(255 * 16, 16).toHex(), AesBlock(key, block256).toHex())
        << "block 256: counter 0x00 0x01 ...";
}

TEST(CounterMode, PiecesOfAnyLengthGiveTheSameBytesAndCode)
{
    // 1800 bytes, not a multiple of 16, so the last block is partial.
    const Bytes plain = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(40);
    TCipher whole;
    Bytes expected = plain;
    FileCipherEncrypt(U(expected), size_t(expected.size()), whole.Ctx);
    const Bytes expectedCode = whole.Code();

    // Pieces of 1, 15, 16, 17 and 4097 bytes cut blocks in every way; 4097 exceeds the data and
    // gives one piece.
    for (qsizetype piece : {1, 15, 16, 17, 4097}) {
        TCipher c;
        Bytes data = plain;
        for (qsizetype at = 0; at < data.size(); at += piece)
            FileCipherEncrypt(U(data) + at, size_t(std::min(piece, data.size() - at)), c.Ctx);
        EXPECT_EQ(data, expected) << "pieces of " << piece;
        EXPECT_EQ(c.Code(), expectedCode) << "pieces of " << piece;
    }
}

TEST(CounterMode, DecryptingRestoresTheDataAndYieldsTheSameCode)
{
    for (int mode = 1; mode <= 3; ++mode) {
        // 1124 bytes, ending in a partial block.
        const Bytes plain = QByteArray("0123456789abcdef").repeated(70) + "tail";
        TCipher enc(Password, mode);
        Bytes data = plain;
        FileCipherEncrypt(U(data), size_t(data.size()), enc.Ctx);
        EXPECT_NE(data, plain);
        TCipher dec(Password, mode);
        FileCipherDecrypt(U(data), size_t(data.size()), dec.Ctx);
        EXPECT_EQ(data, plain) << "mode " << mode;
        // Both sides give the same code, so a reader can check it against the one the writer
        // stored.
        EXPECT_EQ(dec.Code(), enc.Code()) << "mode " << mode;
    }
}

TEST(CounterMode, ZeroBytesChangeNothingAndTheCodeIsTheHmacOfEmptyData)
{
    TCipher c;
    Bytes empty;
    FileCipherEncrypt(U(empty), 0, c.Ctx);
    // Mode 3's authentication key is bytes 32 to 63 of the material.
    const Bytes authKey = Material(Password, 3).mid(32, 32);
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t macLen = 0;
    ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, U(authKey),
                        size_t(authKey.size()), nullptr, 0, mac, sizeof mac, &macLen),
              nullptr);
    // The code is the first 10 bytes of the 20-byte HMAC.
    EXPECT_EQ(c.Code().toHex(), Bytes(reinterpret_cast<const char *>(mac), 10).toHex());
}

TEST(CounterMode, TheCounterCarriesAcrossBytesOfTheBlock)
{
    // Block 257 uses counter 0x01 0x01: the carry from byte 0 into byte 1 is kept.
    TCipher c;
    Bytes data(257 * 16, 0);
    FileCipherEncrypt(U(data), size_t(data.size()), c.Ctx);
    Bytes counter(16, 0);
    counter[0] = 1;
    counter[1] = 1;
    EXPECT_EQ(data.right(16).toHex(), AesBlock(Material(Password, 3).left(32), counter).toHex());
}

TEST(CounterMode, AnAesFailureLeavesTheBytesItCouldNotEncryptAsTheyWere)
{
    // A cipher context never set up makes libcrypto refuse every block from then on.
    for (const qsizetype tail : {qsizetype(5), qsizetype(40)}) {
        TCipher c;
        Bytes head(5, 'h');
        FileCipherEncrypt(U(head), size_t(head.size()), c.Ctx); // 11 keystream bytes left over
        // A fresh, never set up cipher context replaces the working one.
        c.Ctx.Aes.reset(EVP_CIPHER_CTX_new());

        const Bytes plain(11 + tail, 'p');
        Bytes data = plain;
        // The first 11 bytes use the keystream left from the head's block; the rest need new
        // blocks, which fail.
        FileCipherEncrypt(U(data), size_t(data.size()), c.Ctx);
        EXPECT_NE(data.left(11), plain.left(11)) << tail << ": the keystream already made is used";
        EXPECT_EQ(data.mid(11), plain.mid(11)) << tail;
        Bytes more = plain;
        FileCipherEncrypt(U(more), size_t(more.size()), c.Ctx);
        EXPECT_EQ(more, plain) << tail << ": nothing after the failure";
        // The failure is kept in the context, and Finish then reports ErrCryptoLibrary instead of
        // a code.
        EXPECT_TRUE(c.Ctx.KeystreamFailed) << tail;
        Bytes mac(FileCipher::MacLength, 'm');
        EXPECT_EQ(FileCipherFinish(U(mac), c.Ctx), FileCipher::ErrCryptoLibrary) << tail;
    }
}

} // namespace
