#pragma once

#include "statecodes/state_code_editor_model.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTableWidget;
class QToolButton;
class QWidget;
class TMySQL56Connection;

// The state-code editor "状态代码定义": lists, adds, changes, deletes and
// steps through the definitions of report_state_code_def for the two state
// sources, and imports the robot states from a CSV file. The rules live in
// TStateCodeEditorModel; this window shows them.
// Use: TfmStateCodeEditor editor(parent); editor.EditStateCodes(robotDb);
class TfmStateCodeEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TfmStateCodeEditor(QWidget *parent = nullptr);
    ~TfmStateCodeEditor() override;

    // Shows the editor modally and maximised on connection (not owned, used
    // for every statement) and returns when it is closed.
    void EditStateCodes(TMySQL56Connection &connection);
    // Everything EditStateCodes does before it waits for the window to
    // close: takes the connection and loads the lookups and the robot states.
    void Open(TMySQL56Connection &connection);

    // Code page of the CSV files (POSIX; default: the deployment's).
    void SetAnsiCodepage(const QString &codepage) { FAnsiCodepage = codepage; }

    // The file-open dialog of the import: (parent, title, filter) -> the
    // chosen file, empty when cancelled. Replaceable for tests.
    using TFileChooser = std::function<QString(QWidget *, const QString &, const QString &)>;
    static TFileChooser SetFileChooser(TFileChooser chooser);

    // Null before Open.
    const TStateCodeEditorModel *Model() const { return FModel.get(); }

    // Event handlers, named after their components.
    void FormShow();
    void selectStateSrc();
    void sgStatesAfterSelection(int row);
    QString sgStatesGetCellHint(int row, int column) const;
    void cbxStateGroupGetItems();
    void sbtNewStateClick();
    void sbtEditStateClick();
    void sbtDelStateClick();
    void sbtDiscardClick();
    // True when the input was saved.
    bool sbtSaveClick();
    void sbtGotoPrevClick();
    void sbtGotoNextClick();
    void sbtImportClick();
    void leStateCodeChange();
    void leStateTitleChange();
    void cbxStateGroupChange();
    void cbxFaultClassNameChange();
    void cbxHandlerChange();
    void clbNotifiedClickCheck();

private:
    void BuildComponents();
    void LoadLookups();
    void LoadStates(const QString &stateName);
    void ShowRow(int row);
    void ClearFields();
    void SetNewDefaults();
    void UpdateButtons();
    // Copies the model's rows into the grid and selects the current one.
    void RefreshGrid();
    void SetNotified(const QString &commaText);
    QString GetNotified() const;
    TStateCodeInput Input() const;
    void InputChanged();
    void GotoNeighbour(int step);

    // Components.
    QRadioButton *rbBXRobotStates = nullptr;
    QRadioButton *rbBFProducingStates = nullptr;
    QWidget *pnStates = nullptr;
    QTableWidget *sgStates = nullptr;
    QWidget *pnStateFields = nullptr;
    QComboBox *cbxStateGroup = nullptr;
    QLineEdit *leStateCode = nullptr;
    QLineEdit *leStateTitle = nullptr;
    QLineEdit *leStateDescFmt = nullptr;
    QComboBox *cbxFaultClassName = nullptr;
    QComboBox *cbxHandler = nullptr;
    QListWidget *clbNotified = nullptr;
    QToolButton *sbtNewState = nullptr;
    QToolButton *sbtEditState = nullptr;
    QToolButton *sbtDelState = nullptr;
    QToolButton *sbtDiscard = nullptr;
    QToolButton *sbtSave = nullptr;
    QToolButton *sbtGotoPrev = nullptr;
    QToolButton *sbtGotoNext = nullptr;
    QToolButton *sbtImport = nullptr;

    // Fields.
    TMySQL56Connection *FConnection = nullptr;
    std::unique_ptr<TStateCodeEditorModel> FModel;
    QString FAnsiCodepage;
    // Set while the window itself fills the input fields: those changes are
    // not the user's.
    int FFilling = 0;
};
