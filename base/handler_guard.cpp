#include "app/handler_guard.h"

#include "app/errors.h"
#include "app/message_seam.h"

void RunGuarded(const std::function<void()> &body)
{
    try {
        body();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowMessageBox({ApplicationTitle(), ErrorMessage(e), TMessageKind::Error, TMessageButtons::Ok});
    } catch (...) {
        ShowMessageBox({ApplicationTitle(), QStringLiteral("未知错误"), TMessageKind::Error, TMessageButtons::Ok});
    }
}
