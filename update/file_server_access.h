#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// Progress of a transfer: 0..100, then -1 when it has finished.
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
