// Opens real windows for screenshots of states the program itself never
// shows, started by scripts/screenshots.sh in the folder of the sample report:
//
//   zdz_screenshot_host [test-mode]
//       the main window in test mode, whose button the window keeps hidden;
//       held in the red phase of the blink
//   zdz_screenshot_host state-codes ROW
//       the state-code editor, opened with the settings dialog's hidden
//       button, with grid row ROW (its number, from 1) selected
//
// Prints "ready" once the picture can be taken, then runs until it is ended
// (SIGTERM; in test mode the window ends in order, as the client).
#include "base/message_seam.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/settings_dialog.h"
#include "gui/state_code_editor.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

namespace {

void SayReady()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

int ShowTestMode(QApplication &app)
{
    QPointer<TfmMain> window = new TfmMain(false);
    QObject::connect(window.data(), &QObject::destroyed, &app, &QCoreApplication::quit);
    if (window->Quitting())
        return 1;
    window->miShowAppClick();
    auto *button = window->findChild<QPushButton *>(QStringLiteral("sbtTest"));
    auto *versionTimer = window->findChild<QTimer *>(QStringLiteral("tmNewVersion"));
    if (!button || !versionTimer) {
        std::fprintf(stderr, "sbtTest or tmNewVersion not found\n");
        return 1;
    }
    button->setVisible(true);
    button->click();

    // The blink rides on the version check's tick; stopped in the red phase
    // so the picture shows it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!window || button->palette().color(QPalette::ButtonText) != Qt::red)
            return;
        versionTimer->stop();
        watch.stop();
        SayReady();
    });
    watch.start(20);
    return app.exec();
}

int ShowStateCodeEditor(QApplication &app, int row)
{
    // The settings dialog as the main window opens it; once it has read the
    // settings, its connection is the editor's.
    TfmConfigEditor dialog;
    dialog.show();
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("sbtFaultCodeDef"));
    if (!button) {
        std::fprintf(stderr, "sbtFaultCodeDef not found\n");
        return 1;
    }

    // The editor runs modally inside the click, so the editor is looked for
    // by a timer of its own.
    QTimer open;
    QTimer select;
    QObject::connect(&open, &QTimer::timeout, [&] {
        if (!dialog.Loaded())
            return;
        open.stop();
        select.start(50);
        button->setVisible(true);
        button->click();
        app.quit();
    });
    QObject::connect(&select, &QTimer::timeout, [&] {
        auto *editor = dialog.findChild<TfmStateCodeEditor *>();
        auto *grid = editor ? editor->findChild<QTableWidget *>(QStringLiteral("sgStates")) : nullptr;
        if (!editor || !editor->isVisible() || !grid || grid->rowCount() < row)
            return;
        select.stop();
        // As a click on the row does: the input panel shows it.
        grid->setCurrentCell(row - 1, 1);
        SayReady();
    });
    open.start(50);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setQuitOnLastWindowClosed(false);
    InstallGuiMessageBoxes();

    const QStringList args = QApplication::arguments().mid(1);
    const QString mode = args.value(0, QStringLiteral("test-mode"));
    if (mode == QLatin1String("test-mode") && args.size() <= 1)
        return ShowTestMode(app);
    bool isNumber = false;
    const int row = args.value(1).toInt(&isNumber);
    if (mode == QLatin1String("state-codes") && args.size() == 2 && isNumber && row >= 1)
        return ShowStateCodeEditor(app, row);
    std::fprintf(stderr, "usage: zdz_screenshot_host [test-mode | state-codes ROW]\n");
    return 2;
}
