/*
 * Keeps one replaceable message handler behind a mutex and sends every message box through it;
 * with no handler installed the text goes to stderr and the answer is Ok, or Yes for a yes/no
 * question.
 */
#include "base/message_seam.h"

#include <QMutex>
#include <cstdio>

namespace {

QMutex handlerLock;
TMessageHandler currentHandler;

TMessageResult DefaultHandler(const TMessageRequest &request)
{
    std::fprintf(stderr, "[message] %s: %s\n", request.Caption.toUtf8().constData(),
                 request.Text.toUtf8().constData());
    std::fflush(stderr);
    switch (request.Buttons) {
    case TMessageButtons::YesNo:
        // Yes is the first button of a yes/no pair, so code running without windows proceeds as if
        // the user agreed.
        return TMessageResult::Yes;
    case TMessageButtons::Ok:
    case TMessageButtons::OkCancel:
        break;
    }
    return TMessageResult::Ok;
}

} // namespace

TMessageHandler SetMessageHandler(TMessageHandler handler)
{
    QMutexLocker lock(&handlerLock);
    TMessageHandler previous = std::move(currentHandler);
    currentHandler = std::move(handler);
    return previous;
}

TMessageResult ShowMessageBox(const TMessageRequest &request)
{
    TMessageHandler handler;
    {
        QMutexLocker lock(&handlerLock);
        // The handler is copied under the lock and called after it is released: a handler that
        // shows a modal box does not hold up other threads, and one that calls SetMessageHandler
        // does not lock the non-recursive mutex a second time.
        handler = currentHandler;
    }
    return handler ? handler(request) : DefaultHandler(request);
}

QString ApplicationTitle()
{
    return QStringLiteral("zadizariru");
}

void ShowMessage(const QString &text)
{
    ShowMessageBox({ApplicationTitle(), text, TMessageKind::Information, TMessageButtons::Ok});
}
