// The file-server client against a real MariaDB: UploadFile and DownloadFile
// of one big file, beside the floor: the same bytes inserted as one blob into
// a scratch table and selected back, on one plain QMYSQL connection.
// Usage: bench_file_server [MiB] [rounds]
// The server comes from ZDZ_DB_HOST, ZDZ_DB_PORT, ZDZ_DB_USER, ZDZ_DB_PASSWORD.
#include "update/file_server.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Reads the server from the environment on every call; an unset port gives 0, which main rejects
// before anything connects. The database is always file_lib. The same function is handed to the
// manager as the source of its server.
TDbServer Server()
{
    return {qEnvironmentVariable("ZDZ_DB_HOST", QStringLiteral("127.0.0.1")),
            qEnvironmentVariable("ZDZ_DB_PORT", QStringLiteral("0")).toInt(), QStringLiteral("file_lib"),
            qEnvironmentVariable("ZDZ_DB_USER", QStringLiteral("zadizariru")), qEnvironmentVariable("ZDZ_DB_PASSWORD")};
}

// The floor's own connection, with the client's timeouts.
QSqlDatabase OpenDb()
{
    const TDbServer s = Server();
    // A named connection; main opens it once, and the name keeps it apart from the default
    // connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench"));
    db.setHostName(s.Host);
    db.setPort(s.Port);
    db.setDatabaseName(s.Database);
    db.setUserName(s.User);
    db.setPassword(s.Password);
    // Connect within 10 s; a single read or write of a large blob may take up to 120 s before it
    // fails.
    db.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=120;MYSQL_OPT_WRITE_TIMEOUT=120"));
    if (!db.open())
        Die(QStringLiteral("cannot connect to %1:%2: %3").arg(s.Host).arg(s.Port).arg(db.lastError().text()));
    return db;
}

// Prepares, binds the parameters by position in list order and executes; any failure ends the
// bench with the server's message and the statement. Forward-only, because every result is read
// once from start to end.
QSqlQuery Run(QSqlDatabase &db, const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        Die(q.lastError().text() + QStringLiteral(" in ") + sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (!q.exec())
        Die(q.lastError().text() + QStringLiteral(" in ") + sql);
    return q;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // Reads the whole file into memory; the bench ends if the file cannot be opened.
    if (!f.open(QIODevice::ReadOnly))
        Die(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure, the same as a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Die(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Defaults are a 20 MiB file and 5 rounds; Arg raises any given value below 1 to 1.
    const int mib = Arg(argc, argv, 1, 20);
    const int rounds = Arg(argc, argv, 2, 5);
    if (Server().Port <= 0)
        Die(QStringLiteral("ZDZ_DB_PORT is not set; start a server as bench/README.md shows"));

    QSqlDatabase db = OpenDb();
    QSqlQuery packet = Run(db, QStringLiteral("SELECT @@max_allowed_packet"));
    packet.next();
    // The floor sends the whole file in one packet, so max_allowed_packet must exceed it; the
    // extra MiB leaves room for the statement around the blob. With 20 MiB the server must allow
    // at least 21 × 1024 × 1024 = 22020096 bytes.
    if (packet.value(0).toLongLong() < qint64(mib + 1) * 1024 * 1024)
        Die(QStringLiteral("the server's max_allowed_packet (%1) is too small for the floor's %2 MiB blob; "
                           "start it with ZDZ_DB_MAX_PACKET=64M")
                .arg(packet.value(0).toLongLong())
                .arg(mib));

    // A random 12-character suffix keeps the scratch table and the uploaded file name apart from
    // those of other runs on the same server.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString scratch = QStringLiteral("bench_blob_") + suffix;
    const QString name = QStringLiteral("bench_") + suffix + QStringLiteral(".bin");
    const QString target = QStringLiteral("BENCH");
    Run(db, QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, data LONGBLOB) "
                           "ENGINE=InnoDB")
                .arg(scratch));

    QTemporaryDir dir;
    // Both copies carry the same file name in separate folders; DownloadFile is given only the
    // path and the target.
    const QString upPath = QDir(dir.path()).filePath(QStringLiteral("up/") + name);
    const QString downPath = QDir(dir.path()).filePath(QStringLiteral("down/") + name);
    const QString floorPath = QDir(dir.path()).filePath(QStringLiteral("floor.bin"));
    QDir().mkpath(QFileInfo(upPath).absolutePath());
    QDir().mkpath(QFileInfo(downPath).absolutePath());
    {
        // Random bytes: nothing on the way can shrink them.
        std::mt19937_64 random(20240501);
        // The fixed seed makes every run write the same bytes. The buffer is filled in 64-bit
        // words, and a whole number of MiB is a multiple of 8, so no tail stays uninitialised.
        QByteArray bytes(qsizetype(mib) * 1024 * 1024, Qt::Uninitialized);
        auto *words = reinterpret_cast<quint64 *>(bytes.data());
        for (qsizetype w = 0; w < bytes.size() / 8; ++w)
            words[w] = random();
        WriteAll(upPath, bytes);
    }
    // Read back from disk as the reference that both the download and the floor's copy are
    // compared against.
    const QByteArray original = ReadAll(upPath);

    // Reloads the catalogue once at the start; nothing else runs meanwhile.
    TFileSerevrManager manager(Server);
    // One sample per round in each list; only their medians are reported.
    std::vector<double> upload, download, floorInsert, floorSelect;
    for (int round = 0; round < rounds; ++round) {
        QString error;
        auto start = Clock::now();
        // The upload is timed from the file on disk to the stored parts, so reading the file is
        // included.
        if (!manager.UploadFile(upPath, target, QStringLiteral("bench"), QString(), error))
            Die(QStringLiteral("upload: ") + error);
        upload.push_back(Seconds(Clock::now() - start));

        start = Clock::now();
        if (!manager.DownloadFile(downPath, target, error))
            Die(QStringLiteral("download: ") + error);
        download.push_back(Seconds(Clock::now() - start));
        // Checked every round, so a transfer that is fast but wrong cannot pass.
        if (ReadAll(downPath) != original)
            Die(QStringLiteral("the download differs from the upload"));

        // The floor: read the file, one INSERT with the blob bound; one SELECT,
        // write the file.
        Run(db, QStringLiteral("DELETE FROM %1").arg(scratch));
        // The DELETE before the clock starts leaves the scratch table empty, so the SELECT with
        // LIMIT 1 below can only find this round's blob.
        start = Clock::now();
        // The file is read inside the timing, as UploadFile also has to read it.
        Run(db, QStringLiteral("INSERT INTO %1(data) VALUES(?)").arg(scratch), {ReadAll(upPath)});
        floorInsert.push_back(Seconds(Clock::now() - start));

        start = Clock::now();
        {
            QSqlQuery q = Run(db, QStringLiteral("SELECT data FROM %1 LIMIT 1").arg(scratch));
            if (!q.next())
                Die(QStringLiteral("floor: no row"));
            // Writing the file is timed too, since DownloadFile also ends with a file on disk.
            WriteAll(floorPath, q.value(0).toByteArray());
        }
        floorSelect.push_back(Seconds(Clock::now() - start));
        if (ReadAll(floorPath) != original)
            Die(QStringLiteral("the floor's select differs from its insert"));
    }

    // Clean-up: the scratch table, then what the manager stored under this name and target.
    Run(db, QStringLiteral("DROP TABLE %1").arg(scratch));
    // The data parts are found through their fid in files, so they go before the files row that
    // links them.
    Run(db, QStringLiteral("DELETE D FROM file_data D JOIN files F ON D.fid=F.fid WHERE F.fname=? AND F.target_os=?"),
        {name, target});
    Run(db, QStringLiteral("DELETE FROM files WHERE fname=? AND target_os=?"), {name, target});

    // MiB per second from a median time; a zero time gives 0 instead of a division by zero. For
    // example, 20 MiB in 0.5 s gives 40 MiB/s.
    const auto rate = [mib](double s) { return s > 0 ? mib / s : 0.0; };
    const double up = rate(Median(upload)), down = rate(Median(download));
    const double floorUp = rate(Median(floorInsert)), floorDown = rate(Median(floorSelect));
    std::printf("file server, %d MiB, %d rounds, medians (parts of %d bytes, one transaction each way)\n", mib, rounds,
                TFileSerevrManager::PartSize);
    // A ratio above 1 means the manager beat the single-blob floor; below 1 shows what its parts
    // and transaction cost.
    std::printf("  UploadFile      %8.1f MiB/s    floor (one blob INSERT)  %8.1f MiB/s    ratio %.2f\n", up,
                floorUp, floorUp > 0 ? up / floorUp : 0.0);
    std::printf("  DownloadFile    %8.1f MiB/s    floor (one blob SELECT)  %8.1f MiB/s    ratio %.2f\n", down,
                floorDown, floorDown > 0 ? down / floorDown : 0.0);
    return 0;
}
