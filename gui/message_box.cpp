/*
 * Routes the client's message boxes through the handler held by the message seam. ShowBox turns a
 * request's kind and button set into a modal QMessageBox and turns the clicked standard button
 * back into a TMessageResult. InstallGuiMessageBoxes installs ShowBox, or an empty handler when
 * ZADIZARIRU_MESSAGES is exactly "stderr".
 */
#include "gui/message_box.h"

#include "base/message_seam.h"

#include <QMessageBox>

namespace {

TMessageResult ShowBox(const TMessageRequest &request)
{
    QMessageBox box;
    box.setWindowTitle(request.Caption);
    box.setText(request.Text);
    switch (request.Kind) {
    case TMessageKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TMessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMessageKind::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (request.Buttons) {
    case TMessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case TMessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    // Only Cancel, Yes and No map to their own results; Ok and any other return code of exec map
    // to Ok.
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return TMessageResult::Cancel;
    case QMessageBox::Yes:
        return TMessageResult::Yes;
    case QMessageBox::No:
        return TMessageResult::No;
    default:
        return TMessageResult::Ok;
    }
}

} // namespace

void InstallGuiMessageBoxes()
{
    // The comparison is exact and case-sensitive, so an unset variable or any other value, such as
    // "STDERR", installs the dialogs.
    if (qEnvironmentVariable("ZADIZARIRU_MESSAGES") == QLatin1String("stderr"))
        SetMessageHandler({});
    else
        SetMessageHandler(ShowBox);
}
