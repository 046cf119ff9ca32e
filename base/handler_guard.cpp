/*
 * Runs a handler body inside a try block and turns any exception that escapes it into an error
 * message box under the application title, so none reaches the event loop.
 */
#include "base/handler_guard.h"

#include "base/errors.h"
#include "base/message_seam.h"

void RunGuarded(const std::function<void()> &body)
{
    // EAbort derives from std::exception, so its handler must come first; in the other order an
    // already reported abort would be shown a second time.
    try {
        body();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowMessageBox({ApplicationTitle(), ErrorMessage(e), TMessageKind::Error, TMessageButtons::Ok});
    } catch (...) {
        ShowMessageBox({ApplicationTitle(), QStringLiteral("未知错误"), TMessageKind::Error, TMessageButtons::Ok});
    }
}
