#pragma once

#include "config/editor_config.h"
#include "update/file_server_access.h"

#include <QMutex>
#include <QString>
#include <QVector>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class TDeployment;
class TIniFile;
class TMySQL56Connection;


// One row of the cached catalogue.
struct TFileEntry
{
    qint32 fid = 0;
    QString fname;
    QString target_os;
    QString fversion;
};

// The file_db_server section: each key of config.ini, else the deployment's,
// else port 33066, database "file_lib", user "root", no address or password.
TDbServer ReadFileServerSettings(const TIniFile &config, const TDeployment &deployment);

// A connection to the file server, not yet connected, speaking "utf8", with
// an ordinary transaction it owns. Raises EDatabaseError when no address is
// set: an empty host would reach whatever server listens on this machine.
std::unique_ptr<TMySQL56Connection> NewFileServerConnection(const TDbServer &server);

// The client's access to the file server: published files as a catalogue row
// (`files`) plus parts of at most 65,535 bytes (`file_data`). A thread keeps
// a copy of the catalogue in memory, so version checks cost no network
// traffic. Uploads and downloads run on the caller's thread, each on a
// connection of its own; they report failures as text and never raise.
class TFileSerevrManager : public IFileServer
{
public:
    static constexpr int PartSize = 65535;
    static constexpr int DefaultReloadMs = 60000;
    static constexpr int DefaultRetryMs = 100;

    using TSettingsSource = std::function<TDbServer()>;

    // Starts the catalogue thread: the first reload runs at once, the next
    // one reloadMs after the start of a successful one, and a failed one is
    // tried again after retryMs. settings is asked for the server before each
    // connection, from the catalogue thread as well as the caller's.
    explicit TFileSerevrManager(TSettingsSource settings, int reloadMs = DefaultReloadMs,
                                int retryMs = DefaultRetryMs);
    // Stops the catalogue thread (its wait ends at once) and waits for it.
    virtual ~TFileSerevrManager();
    TFileSerevrManager(const TFileSerevrManager &) = delete;
    TFileSerevrManager &operator=(const TFileSerevrManager &) = delete;

    // The cached fversion of the file-name part of fileName for targetOS
    // (both compared byte for byte); empty when the cache has no such row.
    QString GetFileVersion(const QString &fileName, const QString &targetOS) const override;

    // Stores the local file under its file-name part and targetOS: catalogue
    // row, removal of the old parts and the new parts in one transaction, so
    // a failure leaves what the server had before.
    bool UploadFile(const QString &fileName, const QString &targetOS, const QString &version, const QString &note,
                    QString &errorMessage, const TTransferProgress &onProgress = {}) override;

    // Rebuilds the file-name part of fileName for targetOS at the full path
    // fileName. The file is replaced only when the whole content has arrived;
    // a file the server does not hold, or one that lacks a part, is an error.
    bool DownloadFile(const QString &fileName, const QString &targetOS, QString &errorMessage,
                      const TTransferProgress &onProgress = {}) override;

    // Empties the cache until the next scheduled reload.
    void ClearCatalogue() override;

private:
    void RefreshCatalogue();
    bool ReloadCatalogue();
    bool StopRequested();
    // Catalogue thread: true when a stop was asked for within ms.
    bool WaitForStop(int ms);

    const TSettingsSource FSettings;
    const int FReloadMs;
    const int FRetryMs;

    QVector<TFileEntry> FEntries;
    qint32 FCount = 0;
    mutable QMutex FCatalogueLock;

    std::mutex FStopLock;
    std::condition_variable FStopChanged;
    bool FStop = false;
    std::unique_ptr<QThread> FThread;
};

// The one manager of the process, made on first use with the client's
// settings (config.ini, then the deployment.ini beside the executable) and
// destroyed when the application object ends. User-interface thread only.
TFileSerevrManager &FileServerManager();
