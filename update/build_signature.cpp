/*
 * Signs and verifies builds with libsodium Ed25519 detached signatures. A key file stores only the
 * Base64 of a 32-byte seed: WriteNewKeyFile draws a random seed, derives the key pair from it and
 * returns the public key, and SignWithKeyFile derives the same pair from the stored seed on every
 * call. Verify checks the signature and key sizes before it calls libsodium. Each entry point
 * calls sodium_init first, and seeds and secret keys are wiped with sodium_memzero once they are
 * used.
 */
#include "update/build_signature.h"

#include <QFile>
#include <QFileDevice>

#include <sodium.h>

namespace {

// Storing the seed is enough because crypto_sign_seed_keypair is deterministic: the same seed
// always yields the same public and secret key.
constexpr int SeedBytes = crypto_sign_SEEDBYTES;

bool SodiumReady()
{
    // Safe to call more than once and from any thread.
    return sodium_init() >= 0;
}

// Trims first, so the newline that WriteNewKeyFile appends is accepted. Any character outside
// Base64 makes the result empty, and the callers' size checks then reject it.
QByteArray StrictBase64(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

namespace BuildSignature {

QByteArray DecodePublicKey(const QString &base64, QString *error)
{
    const QByteArray key = StrictBase64(base64);
    // Also catches invalid text, because StrictBase64 returns empty for it and empty is never 32
    // bytes.
    if (key.size() != PublicKeyBytes) {
        if (error)
            *error = QStringLiteral("公钥不是32字节的Base64编码");
        return {};
    }
    return key;
}

bool Verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    // libsodium reads fixed lengths from these pointers, so a wrong size returns false rather than
    // reading past the buffer.
    if (!SodiumReady() || signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes)
        return false;
    // crypto_sign_verify_detached returns 0 only for a valid signature.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

QString WriteNewKeyFile(const QString &path, QString *error)
{
    if (!SodiumReady()) {
        if (error)
            *error = QStringLiteral("无法初始化加密库");
        return {};
    }
    unsigned char seed[SeedBytes];
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    randombytes_buf(seed, sizeof seed);
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    // The file holds 44 Base64 characters for the 32-byte seed, plus a newline.
    const QByteArray text = QByteArray(reinterpret_cast<const char *>(seed), SeedBytes).toBase64() + '\n';
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(secretKey, sizeof secretKey);

    QFile file(path);
    // NewOnly: an existing key is never replaced by accident.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = QStringLiteral("无法创建密钥文件\"%1\"：%2").arg(path, file.errorString());
        return {};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed write removes the file, so a later call with the same path is not refused by
    // NewOnly.
    if (file.write(text) != text.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        file.remove();
        if (error)
            *error = QStringLiteral("无法写入密钥文件\"%1\"：%2").arg(path, why);
        return {};
    }
    file.close();
    // The 32-byte public key becomes 44 Base64 characters, the form DecodePublicKey accepts.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64());
}

QByteArray SignWithKeyFile(const QByteArray &data, const QString &keyFile, QString *error)
{
    QFile file(keyFile);
    if (!SodiumReady() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取签名密钥文件\"%1\"：%2").arg(keyFile, file.errorString());
        return {};
    }
    // At most 4096 bytes are read; a longer file yields text that does not decode to exactly 32
    // bytes.
    QByteArray seed = StrictBase64(QString::fromLatin1(file.read(4096)));
    if (seed.size() != SeedBytes) {
        if (error)
            *error = QStringLiteral("签名密钥文件\"%1\"不是有效的密钥").arg(keyFile);
        return {};
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char *>(seed.constData()));
    sodium_memzero(seed.data(), size_t(seed.size()));
    // Detached Ed25519 signatures are always 64 bytes, so the signature-length output is passed as
    // nullptr.
    QByteArray signature(SignatureBytes, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    return signature;
}

} // namespace BuildSignature
