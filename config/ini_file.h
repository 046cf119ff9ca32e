#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The settings file format: "[section]" lines and "key=value" lines, UTF-8
// without a byte-order mark (marks at the start are skipped), CR LF line ends. Section and key names match
// without regard to letter case; values are taken as written (only the blanks
// around them are dropped, quotes stay). A write replaces only the keys it
// names; every other line, comment or section is kept byte for byte.
//
// QSettings is not used on purpose: it strips quotes and rewrites the file.
class TIniFile
{
public:
    // Reads the file; a missing file (or a link to one) reads as empty. A
    // file that exists but cannot be read raises EAppError.
    explicit TIniFile(const QString &path);

    const QString &Path() const { return FPath; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // A missing key gives the default; a key present with an empty value gives
    // empty text.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A missing key, or one whose text is not a decimal integer, gives the default.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    // Changes the file's text in memory; UpdateFile writes it. A value with a
    // line break raises EAppError: it would turn into a line of its own.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

    // Writes the whole text atomically (a crash leaves the old file or the new
    // one, never half of it), readable and writable by the owner only.
    void UpdateFile() const;

private:
    struct TLine
    {
        QByteArray Raw;     // the line as stored, without its line end
        QString Section;    // section name for a "[...]" line
        QString Key;        // key for a "key=value" line
        bool IsSection = false;
        bool IsKey = false;
    };

    static TLine ParseLine(const QByteArray &raw);
    int FindSection(const QString &section) const;
    int FindKey(const QString &section, const QString &key) const;

    QString FPath;
    QList<TLine> FLines;
};
