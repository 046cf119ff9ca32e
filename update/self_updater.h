#pragma once

#include "update/file_server_access.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>

class TRNCILogger;

// What the self-update works with; the main window fills it at start.
struct TSelfUpdateSettings
{
    QString ExecutablePath; // the running executable
    QString TargetTag;      // "LINUX64" here, "WIN64" on Windows
    QString BuildVersion;   // this build's stamp
    QString TempFolder;     // where downloads land
    QByteArray PublicKey;   // raw Ed25519 key; empty: upgrading is off
    QString SigningKeyFile; // publisher machines only
    bool Packaged = false;  // installed by a package manager, which upgrades it
};

// The window-free part of updating and publishing the client. A newer build
// is installed only when its companion signature (the executable's name plus
// ".sig", same target and version) verifies against the deployment's key; a
// version that fails is not tried again in this run.
class TSelfUpdater
{
public:
    // The server is reached through access only when it is needed (never
    // while upgrading is off), so a client without a file server never
    // connects to one.
    using TServerAccess = std::function<IFileServer &()>;
    TSelfUpdater(TServerAccess access, TRNCILogger &logger, const TSelfUpdateSettings &settings);

    static QString TargetTag();
    static QString SignatureName(const QString &executableName) { return executableName + QStringLiteral(".sig"); }

    // False (logged once, at construction) when this installation must not
    // replace itself: a package build, no public key, or a folder its user
    // cannot write to.
    bool UpgradeAllowed() const { return FUpgradeAllowed; }
    // The upgrade marker: a newer build has been found.
    bool NewVersionFound() const { return FMarker; }

    // One version check: sets the marker when the catalogue holds a newer
    // stamp for this executable (ordinal text comparison) not refused before.
    void CheckVersion();
    // Downloads the newer build and its signature and verifies them; true
    // when the verified build waits at DownloadedPath(). *error says why not.
    bool DownloadVerified(const TTransferProgress &progress, QString *error);
    QString DownloadedPath() const;

    // Signs the running executable and stores the signature, then the
    // executable, under this build's stamp. The signature goes first, so no
    // client ever sees a new build without it. A package build is never
    // published.
    bool Publish(const QString &note, const TTransferProgress &progress, QString *error);

private:
    void Log(int level, const QString &text);
    void Refuse(const QString &version, const QString &why);

    TServerAccess FServer;
    TRNCILogger &FLogger;
    const TSelfUpdateSettings FSettings;
    bool FUpgradeAllowed = false;
    bool FMarker = false;
    QString FFoundVersion;
    QSet<QString> FRefused; // versions whose download did not verify
};
