/*
 * Builds connections to the robots database and upserts one robot's registration row.
 * SetRobotsServer keeps a connection's other settings but sets the character set utf8mb4 before
 * applying the server, so NewRobotsConnection and a reconfigured existing connection use the same
 * character set. RegisterRobot binds the registration to named parameters and logs the statement
 * with its values when a log is given. Once the transaction has started it always attempts the
 * commit, then rethrows the statement's error in preference to the commit's.
 */
#include "config/robot_registration.h"

#include "config/statement_log.h"
#include "db/connection.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "db/transaction.h"

#include <exception>

std::unique_ptr<TMySQL56Connection> NewRobotsConnection(const TDbServer &server)
{
    auto db = std::make_unique<TMySQL56Connection>();
    SetRobotsServer(*db, server);
    db->SetOwnedTransaction(std::make_unique<TSQLTransaction>());
    return db;
}

void SetRobotsServer(TMySQL56Connection &robotDb, const TDbServer &server)
{
    TConnectionSettings s = robotDb.Settings();
    s.CharSet = QStringLiteral("utf8mb4");
    ApplyServer(s, server);
    robotDb.SetSettings(s);
}

void RegisterRobot(TMySQL56Connection &robotDb, const TRobotRegistration &reg, TStatementLog *log)
{
    StartTransactionReconnecting(robotDb);
    std::exception_ptr failure;
    {
        auto q = NewQuery(robotDb);
        q->SetSQL(QStringLiteral(
            "INSERT INTO robot_reg(robot_class, robot_name, enabled_sides, checkable_shine_colors) "
            "values(:my_type, :my_name, :enabled_sides, :checkable_shine_colors) "
            "ON DUPLICATE KEY UPDATE enabled_sides=:enabled_sides, "
            "checkable_shine_colors=:checkable_shine_colors"));
        q->SetText(QStringLiteral("my_type"), reg.RobotClass);
        q->SetText(QStringLiteral("my_name"), reg.RobotName);
        q->SetInteger(QStringLiteral("enabled_sides"), reg.EnabledSides);
        q->SetText(QStringLiteral("checkable_shine_colors"), reg.ShineColourCodes);
        if (log)
            log->Add(q->SQL(), {{QStringLiteral("my_type"), reg.RobotClass},
                                {QStringLiteral("my_name"), reg.RobotName},
                                {QStringLiteral("enabled_sides"), reg.EnabledSides},
                                {QStringLiteral("checkable_shine_colors"), reg.ShineColourCodes}});
        try {
            q->ExecSQL();
        } catch (...) {
            // The error is kept rather than thrown, so the commit below still ends the
            // transaction.
            failure = std::current_exception();
        }
    }
    try {
        CommitTransaction(robotDb);
    } catch (...) {
        // The statement's own error tells the user more than the commit's.
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}
