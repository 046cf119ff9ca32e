#pragma once

#include "statecodes/state_code_def.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The notified roles every imported definition gets.
QString ImportedNotified();

// The fault class entry an imported line uses: its number, where 6 counts as
// 4; a number no entry carries falls back to 0. -1 when 0 has no entry either.
int ImportedFaultClassIndex(qint32 number, const QVector<TFaultClass> &classes);

// The definitions the usable lines of a state-code file give, in file order:
// empty group and title, the description format and code of the line, the
// fault class by ImportedFaultClassIndex, the first role as handler and the
// fixed notified roles. Other lines are skipped. Raises EAppError at the first
// usable line when its fault class has no entry, or there is no role.
QVector<TStateCodeDef> StateCodeImportRows(const QStringList &lines, const TStateCodeLookups &lookups);
