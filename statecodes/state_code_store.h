#pragma once

#include "statecodes/state_code_def.h"
#include "statecodes/state_code_rows.h"

#include <QString>
#include <QVector>
#include <optional>

class TMySQL56Connection;

// A definition's identity on the server, within its source.
struct TStateCodeKey
{
    QString StateGroup;
    qint64 StateCode = 0;
};

// The statements of the state-code editor, run on a connection it is given
// and does not own (the settings dialog's robot_db, with its own ordinary
// transaction). Each operation is one transaction: started with
// StartTransactionReconnecting, committed at the end, rolled back on any
// failure, which is then passed on (EDatabaseError with the server's message).
class TStateCodeStore
{
public:
    explicit TStateCodeStore(TMySQL56Connection &connection) : FConnection(connection) {}

    // The fault classes (sys_code, code_class "FaultClassEnum", by code) and
    // the responder roles (robot_fault_responder_role, by role_id).
    TStateCodeLookups LoadLookups();

    // The source's definitions in the server's order as grid rows, numbered
    // from 1; the code is shown as read in 32 bits.
    QVector<TStateCodeRow> LoadStates(const QString &stateName);

    // Writes def under (stateName, group, code) with REPLACE INTO. When
    // replaced names another identity, that row is deleted in the same
    // transaction: a definition whose group or code was changed is moved, not
    // copied.
    void Save(const QString &stateName, const TStateCodeDef &def, const std::optional<TStateCodeKey> &replaced = {});

    void DeleteDefinition(const QString &stateName, const QString &stateGroup, qint64 stateCode);

    // Replaces every definition of the source by defs (in their order).
    void Import(const QString &stateName, const QVector<TStateCodeDef> &defs);

private:
    TMySQL56Connection &FConnection;
};
