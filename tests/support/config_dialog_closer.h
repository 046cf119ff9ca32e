#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

// Closes the settings dialog unchanged whenever the main window opens it,
// as a user would who only wants the window to go on; counts how often.
// Action may do something else with the dialog.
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
                Action(d);
            }
        });
        FTimer.start();
    }

    int Closed = 0;
    // What the "user" does with the dialog; closing it unchanged by default.
    std::function<void(QDialog *)> Action = [](QDialog *d) { d->reject(); };

private:
    QTimer FTimer;
};
