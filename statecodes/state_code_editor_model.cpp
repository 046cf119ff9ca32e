/*
 * Holds the grid rows of one state source and keeps them in step with the store. LoadStates fills
 * the rows. Save and DeleteCurrent write to the store first and change the grid only after that
 * call returns. ImportFile writes without touching the grid. LoadLookups must run before
 * validating or importing, since fault class indexes and roles come from FLookups.
 */
#include "statecodes/state_code_editor_model.h"

#include "base/errors.h"
#include "base/message_seam.h"
#include "statecodes/state_code_file.h"
#include "statecodes/state_code_import.h"
#include "statecodes/state_code_number.h"

namespace {

QVector<TStateCodeRow> OneBlankRow()
{
    return {TStateCodeRow()};
}

// Returns false, so a check can show its message and fail in one statement.
bool Refuse(const QString &caption, const QString &text)
{
    ShowMessageBox({caption, text, TMessageKind::Information, TMessageButtons::Ok});
    return false;
}

} // namespace

TStateCodeEditorModel::TStateCodeEditorModel(TMySQL56Connection &connection)
    : FStore(connection), FRows(OneBlankRow())
{
}

void TStateCodeEditorModel::SetCurrent(int row)
{
    // An index outside the rows is ignored, so FCurrent stays a valid index into FRows.
    if (row >= 0 && row < FRows.size())
        FCurrent = row;
}

TStateCodeButtons StateCodeButtons(TEditMode mode, bool modified, int current, int rowCount)
{
    const bool empty = mode == TEditMode::Empty;
    const bool viewing = mode == TEditMode::Viewing;
    const bool adding = mode == TEditMode::Adding;
    const bool editing = mode == TEditMode::Editing;
    TStateCodeButtons b;
    b.GridPanel = empty || viewing;
    b.InputPanel = adding || editing;
    b.NewState = empty || viewing;
    b.EditState = viewing;
    b.DelState = viewing || adding || editing;
    b.Discard = adding || editing;
    b.Save = modified;
    // Example: viewing row 0 of 3 enables next but not previous; with one row, neither is enabled.
    b.GotoPrev = (viewing || editing) && current > 0;
    b.GotoNext = (viewing || editing) && current < rowCount - 1;
    return b;
}

TStateCodeButtons TStateCodeEditorModel::Buttons() const
{
    return StateCodeButtons(FMode, FModified, FCurrent, int(FRows.size()));
}

void TStateCodeEditorModel::LoadLookups()
{
    FLookups = FStore.LoadLookups();
}

void TStateCodeEditorModel::LoadStates(const QString &stateName)
{
    FStateName = stateName;
    FCurrent = 0;
    try {
        FRows = FStore.LoadStates(stateName);
    } catch (...) {
        FRows = OneBlankRow();
        throw;
    }
    if (FRows.isEmpty())
        FRows = OneBlankRow();
}

bool TStateCodeEditorModel::ValidateInput(const TStateCodeInput &input, TStateCodeDef &def) const
{
    qint64 code = 0;
    // Trimmed here because TryParseStateCode rejects blanks after the number.
    if (!TryParseStateCode(input.StateCode.trimmed(), &code))
        return Refuse(QStringLiteral("错误"), QStringLiteral("状态代码不是整数"));
    if (input.FaultClass < 0 || input.FaultClass >= FLookups.FaultClasses.size())
        return Refuse(QStringLiteral("提示"), QStringLiteral("请选择一个故障类别"));

    const QString group = input.StateGroup.trimmed();
    const QString codeText = FormatStateCode(code);
    // The duplicate search runs only while adding or editing; a save in viewing mode skips it.
    if (FMode == TEditMode::Adding || FMode == TEditMode::Editing) {
        for (int i = 0; i < FRows.size(); ++i) {
            const TStateCodeRow &row = FRows.at(i);
            if (row.IsBlank() || row.Cells[colGroup] != group)
                continue;
            // The stored code counts too: a loaded negative code is shown in
            // 32 bits, and REPLACE INTO would overwrite its row unasked.
            if (row.Cells[colCode] != codeText && row.StoredCode != code)
                continue;
            // While editing, a match on the current row is its own code and is allowed.
            if (FMode == TEditMode::Adding || i != FCurrent)
                return Refuse(QStringLiteral("提示"), QStringLiteral("同一个状态组内状态代码不能重复"));
        }
    }

    const TFaultClass &faultClass = FLookups.FaultClasses.at(input.FaultClass);
    def.StateGroup = group;
    def.StateCode = code;
    def.StateTitle = input.StateTitle.trimmed();
    def.StateDescFmt = input.StateDescFmt.trimmed();
    def.FaultClassId = faultClass.Code;
    def.FaultClassName = faultClass.Text;
    def.Handler = input.Handler;
    def.Notified = input.Notified;
    return true;
}

bool TStateCodeEditorModel::Save(const TStateCodeInput &input)
{
    if (FMode == TEditMode::Empty)
        return false;
    TStateCodeDef def;
    if (!ValidateInput(input, def))
        return false;

    const bool adding = FMode == TEditMode::Adding;
    QString codeText = FormatStateCode(def.StateCode);
    std::optional<TStateCodeKey> replaced;
    // replaced carries the row's old group and stored code to the store as the identity being
    // replaced; adding, or a blank current row, has none.
    if (!adding && !CurrentRow().IsBlank()) {
        const TStateCodeRow &row = CurrentRow();
        replaced = TStateCodeKey{row.Cells[colGroup], row.StoredCode};
        // An unchanged code keeps the value the server holds, which its
        // 32-bit text does not always give back.
        qint64 shown = 0;
        // Example: a loaded -1 shows as 0xFFFFFFFF, which parses to 4294967295. Entered unchanged,
        // def.StateCode goes back to -1 and the cell keeps its text.
        if (TryParseStateCode(row.Cells[colCode], &shown) && shown == def.StateCode) {
            def.StateCode = row.StoredCode;
            codeText = row.Cells[colCode];
        }
    }
    // The store is written before the grid; if it throws, the grid and mode stay as they were.
    FStore.Save(FStateName, def, replaced);

    int target = FCurrent;
    if (adding) {
        // A source without definitions has only the blank row, which the new definition fills
        // instead of a row being appended.
        if (!FRows.last().IsBlank())
            FRows.append(TStateCodeRow());
        target = FRows.size() - 1;
    }
    TStateCodeRow &row = FRows[target];
    row.StoredCode = def.StateCode;
    row.Cells[colNumber] = QStringLiteral("0");  // renumbered below
    row.Cells[colGroup] = def.StateGroup;
    row.Cells[colCode] = codeText;
    row.Cells[colTitle] = def.StateTitle;
    row.Cells[colDescFmt] = def.StateDescFmt;
    row.Cells[colFaultClass] = def.FaultClassName;
    row.Cells[colHandler] = def.Handler;
    row.Cells[colNotified] = def.Notified;
    SortRows(FRows);
    NumberRows(FRows);
    // The saved row is found again by group and stored code because sorting may have moved it.
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows.at(i).Cells[colGroup] == def.StateGroup && FRows.at(i).StoredCode == def.StateCode)
            FCurrent = i;

    if (!adding)
        FMode = TEditMode::Viewing;
    FModified = false;
    return true;
}

void TStateCodeEditorModel::DeleteCurrent()
{
    if (FMode == TEditMode::Empty)
        return;
    const TStateCodeRow &row = CurrentRow();
    // Possible while adding to a source without definitions.
    if (row.IsBlank())
        throw EAppError(QStringLiteral("\"%1\"不是有效的状态代码").arg(row.Cells[colCode]));
    // The server row goes first; a failing delete leaves the grid unchanged.
    FStore.DeleteDefinition(FStateName, row.Cells[colGroup], row.StoredCode);
    if (FRows.size() == 1) {
        FRows = OneBlankRow();
        FMode = TEditMode::Empty;
    } else {
        FRows.remove(FCurrent);
        if (FCurrent >= FRows.size())
            FCurrent = FRows.size() - 1;
        FMode = TEditMode::Viewing;
    }
}

void TStateCodeEditorModel::ImportFile(const QString &path, const QString &codepage)
{
    // All lines become definitions before anything is written, so a fault class or role error
    // stops the import with the store untouched.
    const QVector<TStateCodeDef> defs = StateCodeImportRows(ReadStateCodeFile(path, codepage), FLookups);
    if (!defs.isEmpty())
        FStore.Import(FStateName, defs);
}

int TStateCodeEditorModel::NewDefaultFaultClass(bool producingStates) const
{
    // Example: with five fault classes, the production states start at index 3; with fewer than
    // two there is none.
    const int index = producingStates ? int(FLookups.FaultClasses.size()) - 2 : -1;
    return index >= 0 ? index : -1;
}

QStringList TStateCodeEditorModel::GroupSuggestions(const QStringList &present) const
{
    // The scope operator reaches the free function, which this member's name hides.
    return ::GroupSuggestions(present, FRows);
}
