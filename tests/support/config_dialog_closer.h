#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

// Closes the settings dialog unchanged whenever the main window opens it,
// as a user would who only wants the window to go on; counts how often.
class ConfigDialogCloser
{
public:
    ConfigDialogCloser()
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                d && d->objectName() == QLatin1String("fmConfigEditor")) {
                ++Closed;
                d->reject();
            }
        });
        FTimer.start();
    }

    int Closed = 0;

private:
    QTimer FTimer;
};
