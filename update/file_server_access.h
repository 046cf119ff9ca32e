#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// Called during an upload or download, on the caller's thread: 0 to 100 is a
// percentage, -1 means the transfer has finished successfully (it comes after
// the commit). An empty function is not called.
using TTransferProgress = std::function<void(qint32 percent)>;

// What the self-update needs of the file server: the catalogue of published
// files and the transfers. Errors come back as text, never as exceptions.
class IFileServer
{
public:
    virtual ~IFileServer() = default;
    // The published version of the file (folder stripped) for the target;
    // empty when none is known.
    virtual QString GetFileVersion(const QString &fileName, const QString &targetOS) const = 0;
    virtual bool UploadFile(const QString &fileName, const QString &targetOS, const QString &version,
                            const QString &note, QString &errorMessage, const TTransferProgress &onProgress) = 0;
    virtual bool DownloadFile(const QString &fileName, const QString &targetOS, QString &errorMessage,
                              const TTransferProgress &onProgress) = 0;
    virtual void ClearCatalogue() = 0;
};
