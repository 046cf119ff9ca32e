/*
 * Edits the state-code definitions of one source at a time, robot states or producing states,
 * through a TStateCodeEditorModel that owns the rows, the current row, the edit mode and the
 * modified flag. The grid is rebuilt from the model's rows, and the input panel shows or collects
 * the current row. Every action asks the model for the enabled buttons and panels through
 * UpdateButtons. FFilling counts the window's own writes to the input fields so that they do not
 * mark the input as modified. Open must come first: it creates the model, loads the lookups and
 * then the robot-state source.
 */
#include "gui/state_code_editor.h"

#include "base/handler_guard.h"
#include "base/message_seam.h"
#include "config/deployment.h"
#include "gui/client_font.h"
#include "statecodes/notified_text.h"
#include "statecodes/state_code_number.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Guards fileChooser: SetFileChooser swaps it and sbtImportClick copies it, both under this lock.
QMutex hooksLock;
// Empty by default, in which case sbtImportClick falls back to ChooseFile.
TfmStateCodeEditor::TFileChooser fileChooser;

// Accepts only an existing file; returns an empty string when cancelled, and value(0) also gives
// empty if nothing is selected.
QString ChooseFile(QWidget *parent, const QString &title, const QString &filter)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// An editable drop-down that refreshes its entries just before it opens.
class TGroupComboBox : public QComboBox
{
public:
    explicit TGroupComboBox(QWidget *parent) : QComboBox(parent) {}
    // Called just before the list opens so the entries can be rebuilt from the current rows; an
    // empty function is skipped.
    std::function<void()> BeforePopup;

    void showPopup() override
    {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

// Counts the window's own filling of the input fields.
class TFilling
{
public:
    // A depth rather than a flag, so nesting works: ShowRow holds one (depth 1) and SetNotified
    // inside it takes another (depth 2), and the fields stay suppressed at depth 1 until ShowRow's
    // block ends.
    explicit TFilling(int &depth) : FDepth(depth) { ++FDepth; }
    ~TFilling() { --FDepth; }
    // Not copyable: a copy would decrement the depth a second time.
    TFilling(const TFilling &) = delete;
    TFilling &operator=(const TFilling &) = delete;

private:
    int &FDepth;
};

struct TColumn
{
    const char *Title;
    int Width;
    Qt::Alignment Alignment;
};

// Indexed by grid column in the same order as the row Cells, giving the header text, the pixel
// width and the cell alignment.
const TColumn Columns[StateColumnCount] = {
    {"序号", 56, Qt::AlignRight | Qt::AlignVCenter},
    {"状态分组", 96, Qt::AlignLeft | Qt::AlignVCenter},
    {"状态代码", 160, Qt::AlignCenter},
    {"状态概述", 200, Qt::AlignLeft | Qt::AlignVCenter},
    {"状态详述格式化字符串", 200, Qt::AlignLeft | Qt::AlignVCenter},
    {"故障类别", 200, Qt::AlignLeft | Qt::AlignVCenter},
    {"处理人", 96, Qt::AlignLeft | Qt::AlignVCenter},
    {"通知人", 360, Qt::AlignLeft | Qt::AlignVCenter},
};

} // namespace

// The ANSI codepage is read once from the deployment file and later handed to ImportFile.
TfmStateCodeEditor::TfmStateCodeEditor(QWidget *parent)
    : QDialog(parent), FAnsiCodepage(TDeployment(TDeployment::DefaultPath()).AnsiCodepage())
{
    BuildComponents();
    // There is no model yet, so this applies a default-constructed TStateCodeButtons.
    UpdateButtons();
}

TfmStateCodeEditor::~TfmStateCodeEditor() = default;

// Returns the previous chooser so a test can put it back.
TfmStateCodeEditor::TFileChooser TfmStateCodeEditor::SetFileChooser(TFileChooser chooser)
{
    QMutexLocker lock(&hooksLock);
    TFileChooser previous = std::move(fileChooser);
    fileChooser = std::move(chooser);
    return previous;
}

void TfmStateCodeEditor::BuildComponents()
{
    setObjectName(QStringLiteral("fmStateCodeEditor"));
    setWindowTitle(QStringLiteral("状态代码定义"));
    ApplyClientFont(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(1200, 760);

    // Returns the same pointer with its own type, so the result can be assigned straight to a
    // typed member.
    const auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    const auto button = [&](const char *name, const QString &caption, const QString &hint) {
        auto *b = named(new QToolButton(this), name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setMinimumSize(40, 34);
        return b;
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);

    // Sources and the import.
    auto *sources = new QHBoxLayout();
    rbBXRobotStates = named(new QRadioButton(QStringLiteral("包覆巡检机器人状态代码"), this), "rbBXRobotStates");
    rbBXRobotStates->setToolTip(RobotStatesName());
    rbBFProducingStates = named(new QRadioButton(QStringLiteral("包覆生产状态代码"), this), "rbBFProducingStates");
    rbBFProducingStates->setToolTip(ProducingStatesName());
    sbtImport = button("sbtImport", QStringLiteral("֍"), QStringLiteral("导入代码文件"));
    // Stays disabled until selectStateSrc enables it for the robot-state source.
    sbtImport->setEnabled(false);
    sources->addWidget(rbBXRobotStates);
    sources->addSpacing(24);
    sources->addWidget(rbBFProducingStates);
    sources->addStretch(1);
    sources->addWidget(sbtImport);
    outer->addLayout(sources);

    // The grid.
    pnStates = named(new QWidget(this), "pnStates");
    auto *gridLayout = new QVBoxLayout(pnStates);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // Starts with one row; RefreshGrid sets the real row count.
    sgStates = named(new QTableWidget(1, StateColumnCount, pnStates), "sgStates");
    // Cells are never edited in place: all changes go through the input panel and the model.
    sgStates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgStates->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgStates->setSelectionMode(QAbstractItemView::SingleSelection);
    sgStates->verticalHeader()->setVisible(false);
    sgStates->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < StateColumnCount; ++c) {
        auto *header = new QTableWidgetItem(QString::fromUtf8(Columns[c].Title));
        sgStates->setHorizontalHeaderItem(c, header);
        sgStates->setColumnWidth(c, Columns[c].Width);
    }
    gridLayout->addWidget(sgStates);
    outer->addWidget(pnStates, 1);

    // The buttons, outside both panels: they follow the mode on their own.
    auto *buttons = new QHBoxLayout();
    sbtNewState = button("sbtNewState", QStringLiteral("+"), QStringLiteral("添加新的状态代码"));
    sbtEditState = button("sbtEditState", QStringLiteral("◎"), QStringLiteral("修改当前的状态代码"));
    sbtDelState = button("sbtDelState", QStringLiteral("-"), QStringLiteral("删除当前的状态代码"));
    sbtDiscard = button("sbtDiscard", QStringLiteral("✗"), QStringLiteral("放弃修改并退出编辑模式"));
    sbtSave = button("sbtSave", QStringLiteral("✓"), QStringLiteral("保存修改"));
    sbtGotoPrev = button("sbtGotoPrev", QStringLiteral("<"), QStringLiteral("保存修改并移到前一个状态代码"));
    sbtGotoNext = button("sbtGotoNext", QStringLiteral(">"), QStringLiteral("保存修改并移到下一个状态代码"));
    for (QToolButton *b : {sbtNewState, sbtEditState, sbtDelState, sbtDiscard, sbtSave, sbtGotoPrev, sbtGotoNext})
        buttons->addWidget(b);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    // The input panel.
    pnStateFields = named(new QWidget(this), "pnStateFields");
    auto *fields = new QGridLayout(pnStateFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(10);
    auto *group = new TGroupComboBox(pnStateFields);
    // The refresh runs through RunGuarded like the button handlers, so a failure is handled there
    // rather than escaping showPopup.
    group->BeforePopup = [this] { RunGuarded([this] { cbxStateGroupGetItems(); }); };
    cbxStateGroup = named(group, "cbxStateGroup");
    cbxStateGroup->setEditable(true);
    // Typed group text stays edit text only; the list entries come solely from GroupSuggestions.
    cbxStateGroup->setInsertPolicy(QComboBox::NoInsert);
    leStateCode = named(new QLineEdit(pnStateFields), "leStateCode");
    leStateCode->setToolTip(QStringLiteral("可输入10进制整数或0x开始的16进制数"));
    leStateTitle = named(new QLineEdit(pnStateFields), "leStateTitle");
    leStateDescFmt = named(new QLineEdit(pnStateFields), "leStateDescFmt");
    cbxFaultClassName = named(new QComboBox(pnStateFields), "cbxFaultClassName");
    cbxHandler = named(new QComboBox(pnStateFields), "cbxHandler");
    cbxHandler->setMaxVisibleItems(20);
    clbNotified = named(new QListWidget(pnStateFields), "clbNotified");
    clbNotified->setMinimumHeight(110);
    const auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, pnStateFields);
        l->setBuddy(buddy);
        return l;
    };
    fields->addWidget(label(QStringLiteral("状态分组"), cbxStateGroup), 0, 0);
    fields->addWidget(cbxStateGroup, 0, 1);
    fields->addWidget(label(QStringLiteral("状态代码"), leStateCode), 1, 0);
    fields->addWidget(leStateCode, 1, 1);
    fields->addWidget(label(QStringLiteral("状态概述"), leStateTitle), 2, 0);
    fields->addWidget(leStateTitle, 2, 1);
    fields->addWidget(label(QStringLiteral("状态详述格式化字符串"), leStateDescFmt), 3, 0);
    fields->addWidget(leStateDescFmt, 3, 1);
    fields->addWidget(label(QStringLiteral("故障类别"), cbxFaultClassName), 0, 2);
    fields->addWidget(cbxFaultClassName, 0, 3);
    fields->addWidget(label(QStringLiteral("处理人"), cbxHandler), 1, 2);
    fields->addWidget(cbxHandler, 1, 3);
    fields->addWidget(label(QStringLiteral("通知人"), clbNotified), 2, 2, Qt::AlignTop);
    // The notified list spans rows 2 and 3 of the fourth column.
    fields->addWidget(clbNotified, 2, 3, 2, 1);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    outer->addWidget(pnStateFields);
    setTabOrder(cbxStateGroup, leStateCode);
    setTabOrder(leStateCode, leStateTitle);
    setTabOrder(leStateTitle, leStateDescFmt);
    setTabOrder(leStateDescFmt, cbxFaultClassName);
    setTabOrder(cbxFaultClassName, cbxHandler);
    setTabOrder(cbxHandler, clbNotified);

    for (QRadioButton *rb : {rbBXRobotStates, rbBFProducingStates})
        connect(rb, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                RunGuarded([this] { selectStateSrc(); });
        });
    // currentCellChanged also fires on a column change within the same row and with -1 when the
    // grid is cleared; both are ignored.
    connect(sgStates, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row >= 0 && row != previous)
            RunGuarded([this, row] { sgStatesAfterSelection(row); });
    });
    // Wraps a void member handler in RunGuarded; sbtSaveClick returns bool and is therefore
    // connected separately below.
    const auto click = [this](QToolButton *b, void (TfmStateCodeEditor::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    };
    click(sbtNewState, &TfmStateCodeEditor::sbtNewStateClick);
    click(sbtEditState, &TfmStateCodeEditor::sbtEditStateClick);
    click(sbtDelState, &TfmStateCodeEditor::sbtDelStateClick);
    click(sbtDiscard, &TfmStateCodeEditor::sbtDiscardClick);
    connect(sbtSave, &QToolButton::clicked, this, [this] { RunGuarded([this] { sbtSaveClick(); }); });
    click(sbtGotoPrev, &TfmStateCodeEditor::sbtGotoPrevClick);
    click(sbtGotoNext, &TfmStateCodeEditor::sbtGotoNextClick);
    click(sbtImport, &TfmStateCodeEditor::sbtImportClick);

    // These handlers are not guarded; each ends in InputChanged, which ignores changes made while
    // FFilling is above zero.
    connect(leStateCode, &QLineEdit::textChanged, this, [this] { leStateCodeChange(); });
    connect(leStateTitle, &QLineEdit::textChanged, this, [this] { leStateTitleChange(); });
    connect(leStateDescFmt, &QLineEdit::textChanged, this, [this] { leStateTitleChange(); });
    connect(cbxStateGroup, &QComboBox::editTextChanged, this, [this] { cbxStateGroupChange(); });
    connect(cbxFaultClassName, &QComboBox::currentIndexChanged, this, [this] { cbxFaultClassNameChange(); });
    connect(cbxHandler, &QComboBox::currentIndexChanged, this, [this] { cbxHandlerChange(); });
    connect(clbNotified, &QListWidget::itemChanged, this, [this] { clbNotifiedClickCheck(); });
}

void TfmStateCodeEditor::EditStateCodes(TMySQL56Connection &connection)
{
    Open(connection);
    exec();
}

void TfmStateCodeEditor::Open(TMySQL56Connection &connection)
{
    // Only a pointer is kept: the caller's connection must outlive the dialog's use of it.
    FConnection = &connection;
    FModel = std::make_unique<TStateCodeEditorModel>(connection);
    setWindowState(windowState() | Qt::WindowMaximized);
    RunGuarded([this] { FormShow(); });
}

void TfmStateCodeEditor::FormShow()
{
    // The mode and modified flag are reset before anything is shown, so UpdateButtons starts from
    // an empty state.
    FModel->SetMode(TEditMode::Empty);
    FModel->SetModified(false);
    UpdateButtons();
    // Lookups come before the source so that ShowRow's findText calls find the fault classes and
    // roles.
    LoadLookups();
    {
        // The source is loaded below whether or not the button changes.
        const QSignalBlocker blocker(rbBXRobotStates);
        // If the button was already checked, toggled would not fire; if it was not, toggled would
        // load the source a second time.
        rbBXRobotStates->setChecked(true);
    }
    selectStateSrc();
}

void TfmStateCodeEditor::LoadLookups()
{
    FModel->LoadLookups();
    // clear and setCurrentIndex emit index-change signals; the filling guard keeps them from
    // marking the input modified.
    const TFilling filling(FFilling);
    cbxFaultClassName->clear();
    for (const TFaultClass &c : FModel->Lookups().FaultClasses)
        cbxFaultClassName->addItem(c.Text, c.Code);
    cbxFaultClassName->setCurrentIndex(-1);
    cbxHandler->clear();
    cbxHandler->addItems(FModel->Lookups().Roles);
    cbxHandler->setCurrentIndex(-1);
    clbNotified->clear();
    // The same roles fill the handler list and the checkable notified list.
    for (const QString &role : FModel->Lookups().Roles) {
        auto *item = new QListWidgetItem(role, clbNotified);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TfmStateCodeEditor::selectStateSrc()
{
    if (!FModel)
        return;
    const bool robotStates = rbBXRobotStates->isChecked();
    // Only the robot-state source can be imported.
    sbtImport->setEnabled(robotStates);
    LoadStates(robotStates ? RobotStatesName() : ProducingStatesName());
}

void TfmStateCodeEditor::LoadStates(const QString &stateName)
{
    try {
        FModel->LoadStates(stateName);
    } catch (...) {
        // The model holds one blank row now: nothing of the last source stays.
        RefreshGrid();
        ShowRow(0);
        // Rethrown so the guarded caller still sees the failure after the grid has been emptied.
        throw;
    }
    RefreshGrid();
    ShowRow(0);
}

void TfmStateCodeEditor::RefreshGrid()
{
    // Blocks currentCellChanged while rows are rebuilt and the current cell is set, so
    // sgStatesAfterSelection does not run.
    const QSignalBlocker blocker(sgStates);
    const QVector<TStateCodeRow> &rows = FModel->Rows();
    sgStates->setRowCount(int(rows.size()));
    // The number column gets the button colour so it reads as a fixed column.
    const QColor shade = palette().color(QPalette::Button);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < StateColumnCount; ++c) {
            auto *item = new QTableWidgetItem(rows[r].Cells[c]);
            item->setTextAlignment(Columns[c].Alignment);
            item->setToolTip(sgStatesGetCellHint(r, c));
            if (c == colNumber)
                item->setBackground(shade);
            sgStates->setItem(r, c, item);
        }
    }
    // currentColumn is -1 when there is no current cell; qMax turns that into column 0.
    sgStates->setCurrentCell(FModel->Current(), qMax(0, sgStates->currentColumn()));
    sgStates->scrollToItem(sgStates->item(FModel->Current(), 0));
}

QString TfmStateCodeEditor::sgStatesGetCellHint(int row, int column) const
{
    // Only the code column has a hint; any other column or a row out of range gives an empty
    // string.
    if (!FModel || column != colCode || row < 0 || row >= FModel->Rows().size())
        return QString();
    return StateCodeHint(FModel->Rows()[row].Cells[colCode]);
}

void TfmStateCodeEditor::sgStatesAfterSelection(int row)
{
    if (!FModel)
        return;
    FModel->SetCurrent(row);
    // While adding or editing, picking another row does not overwrite the typed input; only the
    // buttons follow the new current row.
    if (FModel->Mode() == TEditMode::Empty || FModel->Mode() == TEditMode::Viewing)
        ShowRow(row);
    else
        UpdateButtons();
}

void TfmStateCodeEditor::ShowRow(int row)
{
    {
        const TFilling filling(FFilling);
        // at() throws for a row outside the model's rows.
        const TStateCodeRow &r = FModel->Rows().at(row);
        // A blank row clears the fields and sets Empty mode; any other row is shown in Viewing
        // mode.
        if (r.IsBlank()) {
            ClearFields();
        } else {
            cbxStateGroup->setEditText(r.Cells[colGroup]);
            leStateCode->setText(r.Cells[colCode]);
            leStateTitle->setText(r.Cells[colTitle]);
            leStateDescFmt->setText(r.Cells[colDescFmt]);
            // findText gives -1 for text not in the list, which leaves no selection.
            cbxFaultClassName->setCurrentIndex(cbxFaultClassName->findText(r.Cells[colFaultClass]));
            cbxHandler->setCurrentIndex(cbxHandler->findText(r.Cells[colHandler]));
            SetNotified(r.Cells[colNotified]);
            FModel->SetMode(TEditMode::Viewing);
        }
    }
    // Set after the filling block has closed, so the row just shown counts as unmodified.
    FModel->SetModified(false);
    UpdateButtons();
}

void TfmStateCodeEditor::ClearFields()
{
    {
        const TFilling filling(FFilling);
        cbxStateGroup->setEditText(QString());
        leStateCode->clear();
        leStateTitle->clear();
        leStateDescFmt->clear();
        cbxFaultClassName->setCurrentIndex(-1);
        cbxHandler->setCurrentIndex(-1);
        for (int i = 0; i < clbNotified->count(); ++i)
            clbNotified->item(i)->setCheckState(Qt::Unchecked);
    }
    // Empty mode is set even when called on the way to Adding; the callers set their own mode
    // afterwards.
    FModel->SetMode(TEditMode::Empty);
    UpdateButtons();
}

void TfmStateCodeEditor::SetNewDefaults()
{
    const TFilling filling(FFilling);
    // The model chooses the default fault class index from whether the producing-state source is
    // selected.
    cbxFaultClassName->setCurrentIndex(FModel->NewDefaultFaultClass(rbBFProducingStates->isChecked()));
    // The first role is the default handler, or none when there are no roles.
    cbxHandler->setCurrentIndex(cbxHandler->count() > 0 ? 0 : -1);
}

void TfmStateCodeEditor::UpdateButtons()
{
    // All enabled states come from the model; before Open the default TStateCodeButtons is used.
    const TStateCodeButtons b = FModel ? FModel->Buttons() : TStateCodeButtons();
    pnStates->setEnabled(b.GridPanel);
    pnStateFields->setEnabled(b.InputPanel);
    sbtNewState->setEnabled(b.NewState);
    sbtEditState->setEnabled(b.EditState);
    sbtDelState->setEnabled(b.DelState);
    sbtDiscard->setEnabled(b.Discard);
    sbtSave->setEnabled(b.Save);
    sbtGotoPrev->setEnabled(b.GotoPrev);
    sbtGotoNext->setEnabled(b.GotoNext);
}

void TfmStateCodeEditor::SetNotified(const QString &commaText)
{
    QStringList roles;
    for (int i = 0; i < clbNotified->count(); ++i)
        roles << clbNotified->item(i)->text();
    // The result is read by item position, one entry for each role collected above.
    const QVector<bool> checked = ::SetNotified(roles, commaText);
    const TFilling filling(FFilling);
    for (int i = 0; i < clbNotified->count(); ++i)
        clbNotified->item(i)->setCheckState(checked[i] ? Qt::Checked : Qt::Unchecked);
}

QString TfmStateCodeEditor::GetNotified() const
{
    QStringList roles;
    QVector<bool> checked;
    for (int i = 0; i < clbNotified->count(); ++i) {
        roles << clbNotified->item(i)->text();
        checked << (clbNotified->item(i)->checkState() == Qt::Checked);
    }
    return ::GetNotified(roles, checked);
}

TStateCodeInput TfmStateCodeEditor::Input() const
{
    TStateCodeInput input;
    input.StateGroup = cbxStateGroup->currentText();
    input.StateCode = leStateCode->text();
    input.StateTitle = leStateTitle->text();
    input.StateDescFmt = leStateDescFmt->text();
    // The fault class is passed as its list index, not its text.
    input.FaultClass = cbxFaultClassName->currentIndex();
    // An empty handler stands for no selection.
    input.Handler = cbxHandler->currentIndex() >= 0 ? cbxHandler->currentText() : QString();
    input.Notified = GetNotified();
    return input;
}

void TfmStateCodeEditor::cbxStateGroupGetItems()
{
    if (!FModel)
        return;
    QStringList present;
    for (int i = 0; i < cbxStateGroup->count(); ++i)
        present << cbxStateGroup->itemText(i);
    // The suggestions are built from the present entries; when nothing changes the list is left
    // alone so the popup is not disturbed.
    const QStringList entries = FModel->GroupSuggestions(present);
    if (entries == present)
        return;
    const TFilling filling(FFilling);
    // clear() would wipe the typed text, so it is saved here and restored after the list is
    // rebuilt with no entry selected.
    const QString text = cbxStateGroup->currentText();
    cbxStateGroup->clear();
    cbxStateGroup->addItems(entries);
    cbxStateGroup->setCurrentIndex(-1);
    cbxStateGroup->setEditText(text);
}

void TfmStateCodeEditor::sbtNewStateClick()
{
    // ClearFields sets Empty mode, so Adding is set only after the defaults are filled.
    ClearFields();
    SetNewDefaults();
    FModel->SetMode(TEditMode::Adding);
    UpdateButtons();
}

void TfmStateCodeEditor::sbtEditStateClick()
{
    // The fields already hold the current row; only the mode changes.
    FModel->SetMode(TEditMode::Editing);
    UpdateButtons();
}

void TfmStateCodeEditor::sbtDelStateClick()
{
    // With nothing shown there is no current definition to delete.
    if (!FModel || FModel->Mode() == TEditMode::Empty)
        return;
    FModel->DeleteCurrent();
    RefreshGrid();
    // The model picks the row that becomes current after the delete.
    ShowRow(FModel->Current());
}

void TfmStateCodeEditor::sbtDiscardClick()
{
    // Showing the stored row again drops the typed input and resets the mode and modified flag.
    ShowRow(FModel->Current());
}

bool TfmStateCodeEditor::sbtSaveClick()
{
    if (!FModel)
        return false;
    // Read before Save, so the choice below follows the mode in which the input was typed.
    const bool adding = FModel->Mode() == TEditMode::Adding;
    // A refused save leaves the fields and mode as they are, so the input can be corrected.
    if (!FModel->Save(Input()))
        return false;
    RefreshGrid();
    if (adding) {
        // Ready for the next new definition.
        ClearFields();
        SetNewDefaults();
        FModel->SetMode(TEditMode::Adding);
        // The cleared fields count as unmodified, ready for a new entry.
        FModel->SetModified(false);
    }
    UpdateButtons();
    return true;
}

void TfmStateCodeEditor::GotoNeighbour(int step)
{
    // Only a saved input may leave its row: moving after a refused save
    // would carry the typed input over to the neighbour.
    if (!sbtSaveClick())
        return;
    // With the current row at 3, a step of -1 gives row 2; at row 0 it gives -1 and the move is
    // dropped after the save.
    const int row = FModel->Current() + step;
    if (row < 0 || row >= FModel->Rows().size())
        return;
    FModel->SetCurrent(row);
    RefreshGrid();
    ShowRow(row);
    // The neighbour opens directly in Editing mode, so the user can go on moving with Prev and
    // Next.
    sbtEditStateClick();
}

void TfmStateCodeEditor::sbtGotoPrevClick()
{
    GotoNeighbour(-1);
}

void TfmStateCodeEditor::sbtGotoNextClick()
{
    GotoNeighbour(1);
}

void TfmStateCodeEditor::sbtImportClick()
{
    if (!FModel)
        return;
    const QString stateName = FModel->StateName();
    const QString question =
        QStringLiteral("即将导入\"%1\"文件，这会删除服务器上现有的代码定义。\r\n确定导入吗？").arg(stateName);
    if (ShowMessageBox({QStringLiteral("确认"), question, TMessageKind::Question, TMessageButtons::OkCancel})
        != TMessageResult::Ok)
        return;
    // The chooser is copied under the lock and called outside it, so a running file dialog never
    // holds the mutex.
    TFileChooser chooser;
    {
        QMutexLocker lock(&hooksLock);
        chooser = fileChooser;
    }
    if (!chooser)
        chooser = ChooseFile;
    const QString path =
        chooser(this, QStringLiteral("打开\"%1\"定义文件").arg(stateName), QStringLiteral("CSV文件 (*.csv)"));
    if (path.isEmpty())
        return;
    // The file goes in with the deployment's codepage, and the same source is then reloaded so the
    // grid shows what the server holds.
    FModel->ImportFile(path, FAnsiCodepage);
    LoadStates(stateName);
    ShowMessage(QStringLiteral("成功导入\"%1\"定义文件").arg(stateName));
}

void TfmStateCodeEditor::InputChanged()
{
    // Fills done by the window itself and changes before Open do not count as edits.
    if (FFilling > 0 || !FModel)
        return;
    FModel->SetModified(true);
    UpdateButtons();
}

void TfmStateCodeEditor::leStateCodeChange()
{
    qint64 code = 0;
    QPalette palette = leStateCode->palette();
    // The field turns red while its trimmed text does not parse as a state code and takes the
    // dialog's base colour once it does; this also applies to values the window fills in.
    palette.setColor(QPalette::Base, TryParseStateCode(leStateCode->text().trimmed(), &code)
                                         ? this->palette().color(QPalette::Base)
                                         : QColor(Qt::red));
    leStateCode->setPalette(palette);
    InputChanged();
}

void TfmStateCodeEditor::leStateTitleChange()
{
    InputChanged();
}

void TfmStateCodeEditor::cbxStateGroupChange()
{
    InputChanged();
}

void TfmStateCodeEditor::cbxFaultClassNameChange()
{
    InputChanged();
}

void TfmStateCodeEditor::cbxHandlerChange()
{
    InputChanged();
}

void TfmStateCodeEditor::clbNotifiedClickCheck()
{
    InputChanged();
}
