#include "app/application_entry.h"

#include "base/command_line.h"
#include "base/exit_status.h"
#include "base/message_seam.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "platform/exit_watchdog.h"
#include "platform/single_instance.h"
#include "update/build_signature.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>

namespace {

// A publisher's set-up: a new secret key file and the line for deployment.ini.
int WriteNewSigningKey(const QString &file)
{
    QString error;
    const QString publicKey = BuildSignature::WriteNewKeyFile(file, &error);
    if (publicKey.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("[update]\npublic_key=%s\n", publicKey.toLatin1().constData());
    return 0;
}

} // namespace

int RunApplication(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    bool missingKeyFile = false;
    const QString keyFile = NewSigningKeyOption(arguments, &missingKeyFile);
    if (missingKeyFile) {
        std::fprintf(stderr, "--new-signing-key FILE\n");
        return 1;
    }
    if (!keyFile.isEmpty())
        return WriteNewSigningKey(keyFile);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    // A tray program: hiding or closing the window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallGuiMessageBoxes();

    const QString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    TSingleInstanceGuard guard(SingleInstanceKey(exeName));
    if (!guard.IsOwner()) {
        ShowMessageBox({QStringLiteral("提示"), QStringLiteral("已经运行，不能重复启动"),
                        TMessageKind::Information, TMessageButtons::Ok});
        return 0;
    }

    // An orderly exit ends the process within five seconds of its request,
    // whatever a server or a window is doing.
    ExitWatchdog::Start(std::chrono::milliseconds(4000));

    // The window starts hidden with only the tray icon showing, or shown when
    // the desktop has no notification area.
    QPointer<TfmMain> window = new TfmMain(HasAdminOption(QCoreApplication::arguments()));
    QObject::connect(window.data(), &QObject::destroyed, &app, &QCoreApplication::quit);
    // An exit asked for while the window was being made (say in the settings
    // dialog at first start) came before the loop could hear it.
    if (window->Quitting()) {
        delete window.data();
        return ProcessExitStatus();
    }
    const int status = app.exec();
    delete window.data(); // still there when the loop ended some other way
    return status != 0 ? status : ProcessExitStatus();
}
