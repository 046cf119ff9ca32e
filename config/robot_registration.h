#pragma once

#include "config/editor_config.h"

#include <QString>
#include <memory>

class TMySQL56Connection;
class TStatementLog;

// What a robot registers in robot_reg: one row per class and name, holding the
// sides and lustre codes it can inspect.
struct TRobotRegistration
{
    QString RobotClass;
    QString RobotName;
    int EnabledSides = 0;
    // Lustre codes as comma text ('1','2','3').
    QString ShineColourCodes;
};

// A new connection to the robots database: character set "utf8mb4", an
// ordinary transaction of its own.
std::unique_ptr<TMySQL56Connection> NewRobotsConnection(const TDbServer &server);
void SetRobotsServer(TMySQL56Connection &robotDb, const TDbServer &server);

// Inserts the robot's row, or updates its sides and lustre codes when the row
// exists, inside a transaction of robotDb. The transaction is committed also
// when the statement failed; the failure (EDatabaseError) is passed on.
void RegisterRobot(TMySQL56Connection &robotDb, const TRobotRegistration &reg, TStatementLog *log);
