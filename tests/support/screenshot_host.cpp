// Opens the real main window for a screenshot of a state the program itself
// never shows: the test mode, whose button the window keeps hidden. Started
// by scripts/screenshots.sh in the folder of the sample report; prints
// "ready" once the button shows its red phase and holds it there, then runs
// until it is ended (SIGTERM ends it in order, as the client).
#include "base/message_seam.h"
#include "gui/main_window.h"
#include "gui/message_box.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setQuitOnLastWindowClosed(false);
    InstallGuiMessageBoxes();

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
        std::printf("ready\n");
        std::fflush(stdout);
    });
    watch.start(20);
    return app.exec();
}
