#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <utility>

// The settings dialog's statement log ("db.log"): one line per statement run
// on its connections since the dialog opened. After each statement the whole
// list replaces the file. The log is a diagnostic aid: a file that cannot be
// written never stops the statement. Parameter values are listed after the
// statement, except those whose name marks a secret, which show as "***".
class TStatementLog
{
public:
    using TParams = QVector<std::pair<QString, QVariant>>;

    explicit TStatementLog(const QString &filePath);

    const QString &FilePath() const { return FFilePath; }
    const QStringList &Lines() const { return FLines; }

    void Add(const QString &sql, const TParams &params = {});

    // The line for one statement (line breaks of the statement become blanks).
    static QString LineOf(const QString &sql, const TParams &params);
    // True for parameter names such as "password", "pwd" or "secret".
    static bool IsSecretName(const QString &name);

private:
    void WriteFile() const;

    QString FFilePath;
    QStringList FLines;
};
