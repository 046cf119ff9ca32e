#pragma once

#include <QString>
#include <functional>

// Every message box of the client goes through this seam, so tests can answer
// it and the window-free code can ask for one. The user-interface layer
// installs a handler that shows a real box; without one the message is
// written to the standard error stream and the first button counts as chosen.
enum class TMessageKind { Information, Warning, Error, Question };
enum class TMessageButtons { Ok, OkCancel, YesNo };
enum class TMessageResult { Ok, Cancel, Yes, No };

struct TMessageRequest
{
    QString Caption;
    QString Text;
    TMessageKind Kind = TMessageKind::Information;
    TMessageButtons Buttons = TMessageButtons::Ok;
};

using TMessageHandler = std::function<TMessageResult(const TMessageRequest &)>;

// Installs a handler (an empty one restores the default) and returns the
// previous one.
TMessageHandler SetMessageHandler(TMessageHandler handler);

TMessageResult ShowMessageBox(const TMessageRequest &request);

// The application title, also the caption of plain messages.
QString ApplicationTitle();

// A plain message with an OK button under the application title.
void ShowMessage(const QString &text);
