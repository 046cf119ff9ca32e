// Detached Ed25519 signatures of published builds, made here or by OpenSSL.
#include "update/build_signature.h"

#include "support/temp_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, and the key file path lies inside it, so key files
// never outlive a test.
struct BuildSignatureTest : ::testing::Test
{
    QTemporaryDir dir;
    QString keyFile = dir.filePath("publisher.key");
    QString error;
    // The 26-byte pattern is repeated 1000 times, giving 26000 bytes, so the byte changed at index
    // 500 lies well inside the data. The explicit length keeps the leading byte as part of the
    // pattern.
    QByteArray build = QByteArray("\x7f" "ELF a build of the client", 26).repeated(1000);
};

} // namespace

// One signature over the build, made with a new key file, must verify only in the unchanged case.
// Every other row of the table changes exactly one input.
TEST_F(BuildSignatureTest, OnlyTheExactBytesWithTheRightKeyVerify)
{
    const QString publicKeyText = BuildSignature::WriteNewKeyFile(keyFile, &error);
    ASSERT_FALSE(publicKeyText.isEmpty()) << error.toStdString();
    const QByteArray publicKey = BuildSignature::DecodePublicKey(publicKeyText, &error);
    // A decoded key is raw bytes of PublicKeyBytes length. The other cases below depend on this
    // valid key.
    ASSERT_EQ(publicKey.size(), BuildSignature::PublicKeyBytes);
    const QByteArray signature = BuildSignature::SignWithKeyFile(build, keyFile, &error);
    ASSERT_EQ(signature.size(), BuildSignature::SignatureBytes) << error.toStdString();

    const QString otherKeyFile = dir.filePath("other.key");
    // A second, independent key file shows that a signature is bound to the key that made it.
    const QByteArray otherKey =
        BuildSignature::DecodePublicKey(BuildSignature::WriteNewKeyFile(otherKeyFile, &error), &error);
    QByteArray changed = build;
    // XOR with 1 flips the lowest bit, so the data keeps its size and differs in exactly one bit.
    changed[500] = char(changed[500] ^ 1);
    QByteArray badSignature = signature;
    badSignature[0] = char(badSignature[0] ^ 1);

    const struct
    {
        const char *what;
        QByteArray data, signature, key;
        bool valid;
    } cases[] = {
        {"good", build, signature, publicKey, true},
        {"wrong key", build, signature, otherKey, false},
        {"one byte of the build changed", changed, signature, publicKey, false},
        {"one bit of the signature changed", build, badSignature, publicKey, false},
        {"no signature", build, {}, publicKey, false},
        {"short signature", build, signature.left(63), publicKey, false},
        {"empty build", {}, signature, publicKey, false},
        {"no key", build, signature, {}, false},
    };
    // The what string labels a failing row, since every row runs through the same check.
    for (const auto &c : cases)
        EXPECT_EQ(BuildSignature::Verify(c.data, c.signature, c.key), c.valid) << c.what;
}

// The key file must have no group or other permission bits and stay readable by its owner. A
// second write to the same path must fail and leave the file's bytes unchanged.
TEST_F(BuildSignatureTest, KeyFileIsTheOwnersOnlyAndNeverReplaced)
{
    ASSERT_FALSE(BuildSignature::WriteNewKeyFile(keyFile, &error).isEmpty());
    // This is the mask of every group and other bit; the file's permissions ANDed with it must be
    // empty.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(keyFile) & others, QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(keyFile) & QFile::ReadOwner);
    const QByteArray before = ReadFileBytes(keyFile);
    // An existing key file is refused: the call returns empty text with an error instead of
    // overwriting the private key.
    EXPECT_TRUE(BuildSignature::WriteNewKeyFile(keyFile, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFileBytes(keyFile), before);

    // Malformed or empty key file contents must make signing fail with an error rather than
    // produce a signature.
    for (const QByteArray &garbage : {QByteArray("not base64 !!"), QByteArray("c2hvcnQ="), QByteArray()}) {
        WriteFileBytes(dir.filePath("bad.key"), garbage);
        // The error is cleared so each iteration checks only the message of its own call.
        error.clear();
        EXPECT_TRUE(BuildSignature::SignWithKeyFile(build, dir.filePath("bad.key"), &error).isEmpty()) << garbage.data();
        EXPECT_FALSE(error.isEmpty());
    }
    // A key file that does not exist also yields an empty signature.
    EXPECT_TRUE(BuildSignature::SignWithKeyFile(build, dir.filePath("missing.key"), &error).isEmpty());
    // Each of these public key texts must decode to an empty array, whether empty, short, not
    // base64, or otherwise unusable.
    for (const char *text : {"", "AAAA", "not base64 at all ***", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gIQ=="})
        EXPECT_TRUE(BuildSignature::DecodePublicKey(text, &error).isEmpty()) << text;
}

// A release signed with OpenSSL's own Ed25519 key installs too.
TEST_F(BuildSignatureTest, SignatureMadeByOpensslVerifies)
{
    const QString pem = dir.filePath("openssl.pem");
    const QString data = dir.filePath("build.bin");
    const QString sig = dir.filePath("build.sig");
    const QString der = dir.filePath("public.der");
    WriteFileBytes(data, build);
    // EXPECT rather than ASSERT records a failed openssl step, its command line and stderr,
    // without leaving the lambda early. Each step may take up to 30 s.
    auto run = [](const QStringList &arguments) {
        QProcess p;
        p.start("openssl", arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << arguments.join(' ').toStdString() << p.readAllStandardError().toStdString();
    };
    run({"genpkey", "-algorithm", "ed25519", "-out", pem});
    // Ed25519 signs the whole message instead of a digest, so pkeyutl is given the data raw
    // through -rawin.
    run({"pkeyutl", "-sign", "-rawin", "-inkey", pem, "-in", data, "-out", sig});
    run({"pkey", "-in", pem, "-pubout", "-outform", "DER", "-out", der});
    // The raw key is the last 32 bytes of the DER public key.
    const QByteArray publicKey =
        BuildSignature::DecodePublicKey(QString::fromLatin1(ReadFileBytes(der).right(32).toBase64()), &error);
    ASSERT_EQ(publicKey.size(), 32);
    EXPECT_TRUE(BuildSignature::Verify(build, ReadFileBytes(sig), publicKey));
    QByteArray changed = build;
    // Changing the first byte shows the OpenSSL signature is bound to the exact bytes as well.
    changed[0] = 'x';
    EXPECT_FALSE(BuildSignature::Verify(changed, ReadFileBytes(sig), publicKey));
}
