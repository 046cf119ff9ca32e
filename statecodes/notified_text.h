#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The notified roles of a definition are stored as comma text: names joined
// by ","; a name holding a comma, a double quote or a blank is enclosed in
// double quotes with inner quotes doubled.

// The checked roles, in list order, as comma text.
QString GetNotified(const QStringList &roles, const QVector<bool> &checked);

// Which roles the comma text names (unquoted blanks also separate names),
// compared without regard to letter case. Names that are not roles are
// dropped.
QVector<bool> SetNotified(const QStringList &roles, const QString &commaText);
