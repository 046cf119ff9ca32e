#pragma once

#include "statecodes/state_code_def.h"
#include "statecodes/state_code_rows.h"
#include "statecodes/state_code_store.h"

#include <QString>
#include <QVector>

class TMySQL56Connection;

// What the editor's input panel is doing.
enum class TEditMode { Empty = 0, Viewing = 1, Adding = 2, Editing = 3 };

// Which parts of the editor take input.
struct TStateCodeButtons
{
    bool GridPanel = false;
    bool InputPanel = false;
    bool NewState = false;
    bool EditState = false;
    bool DelState = false;
    bool Discard = false;
    bool Save = false;
    bool GotoPrev = false;
    bool GotoNext = false;
};

// The enabled parts for a mode, whether the input was changed, the current
// row and the number of rows.
TStateCodeButtons StateCodeButtons(TEditMode mode, bool modified, int current, int rowCount);

// The input panel's content as typed.
struct TStateCodeInput
{
    QString StateGroup;
    QString StateCode;
    QString StateTitle;
    QString StateDescFmt;
    int FaultClass = -1;  // index into the fault classes; -1 when none is chosen
    QString Handler;      // empty when none is chosen
    QString Notified;     // GetNotified of the check list
};

// The state-code editor without its window: the source shown, the grid rows,
// the current row, the edit mode and the rules of saving, deleting and
// importing. The window shows what this holds and passes the input on.
class TStateCodeEditorModel
{
public:
    explicit TStateCodeEditorModel(TMySQL56Connection &connection);

    TEditMode Mode() const { return FMode; }
    void SetMode(TEditMode mode) { FMode = mode; }
    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }
    const QString &StateName() const { return FStateName; }
    const TStateCodeLookups &Lookups() const { return FLookups; }

    // Never empty: a source without definitions has one blank row.
    const QVector<TStateCodeRow> &Rows() const { return FRows; }
    int Current() const { return FCurrent; }
    void SetCurrent(int row);
    const TStateCodeRow &CurrentRow() const { return FRows.at(FCurrent); }

    TStateCodeButtons Buttons() const;

    void LoadLookups();
    // Shows the source's definitions, the first one current. When loading
    // fails the grid is left with one blank row (nothing of the source shown
    // before stays under the new source's name) and the failure passed on.
    void LoadStates(const QString &stateName);

    // The checks of the input, each failure shown in a message box: false
    // then, otherwise def holds the definition to save.
    bool ValidateInput(const TStateCodeInput &input, TStateCodeDef &def) const;

    // Validates and stores the input and puts it into the grid, which is then
    // sorted and renumbered with the saved row current. Adding stays adding;
    // otherwise the mode becomes viewing. False when validation failed. A
    // changed group or code replaces the stored row under its old identity.
    bool Save(const TStateCodeInput &input);

    // Deletes the current row's definition on the server and from the grid
    // (the row numbers stay); mode viewing, or empty when none is left.
    // Nothing in mode empty.
    void DeleteCurrent();

    // Replaces the source's definitions with the usable lines of the
    // state-code file at path (nothing is written when it has none). The
    // caller reloads the source afterwards.
    void ImportFile(const QString &path, const QString &codepage);

    // The fault class a new definition starts with: the second to last for
    // the production states, none otherwise (-1).
    int NewDefaultFaultClass(bool producingStates) const;

    QStringList GroupSuggestions(const QStringList &present) const;

private:
    TStateCodeStore FStore;
    TStateCodeLookups FLookups;
    QString FStateName;
    QVector<TStateCodeRow> FRows;
    int FCurrent = 0;
    TEditMode FMode = TEditMode::Empty;
    bool FModified = false;
};
