#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures of published builds: the raw 64-byte signature
// of the exact bytes of the executable, which libsodium's crypto_sign_detached
// and OpenSSL's "pkeyutl -sign -rawin" both produce. Public keys travel as the
// Base64 of the raw 32-byte key; a secret key file holds the Base64 of the
// 32-byte seed and is readable by its owner only.
namespace BuildSignature {

constexpr int PublicKeyBytes = 32;
constexpr int SignatureBytes = 64;

// The raw public key, or empty with *error set when the text is not the
// Base64 of 32 bytes.
QByteArray DecodePublicKey(const QString &base64, QString *error);
bool Verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

// Writes a new secret key file (never over an existing file) and returns the
// Base64 public key that verifies its signatures; empty with *error on failure.
QString WriteNewKeyFile(const QString &path, QString *error);
// The detached signature of data with the key file's key; empty with *error
// when the file is missing, unreadable or not a key.
QByteArray SignWithKeyFile(const QByteArray &data, const QString &keyFile, QString *error);

} // namespace BuildSignature
