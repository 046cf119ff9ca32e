/*
 * Reads the deployment's own settings file through one TIniFile loaded at construction. Each
 * accessor is a plain lookup with a fixed section, key and fallback, so a missing file or key
 * yields that fallback. The stored password is Base64 and is decoded on every read.
 */
#include "config/deployment.h"

#include "config/base64.h"

#include <QCoreApplication>
#include <QDir>

TDeployment::TDeployment(const QString &iniPath) : FIni(iniPath) {}

QString TDeployment::DefaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.ini"));
}

QString TDeployment::DefaultDbAddress() const
{
    return FIni.ReadString(QStringLiteral("db_server"), QStringLiteral("addr"), QString());
}

QString TDeployment::DefaultDbPassword() const
{
    return DecodeBase64(FIni.ReadString(QStringLiteral("db_server"), QStringLiteral("password"), QString()));
}

QString TDeployment::AnsiCodepage() const
{
    return FIni.ReadString(QStringLiteral("platform"), QStringLiteral("ansi_codepage"), QStringLiteral("CP936"));
}

QString TDeployment::Value(const QString &section, const QString &key, const QString &def) const
{
    return FIni.ReadString(section, key, def);
}
