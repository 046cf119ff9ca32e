/*
 * Swaps in a message handler for the object's lifetime. The handler records each request in Shown
 * and returns the fixed answer, and the destructor puts back the handler found at construction.
 */
#pragma once

#include "base/message_seam.h"

#include <QList>

// Answers every message box while it lives and keeps what was shown.
class MessageRecorder
{
public:
    explicit MessageRecorder(TMessageResult answer = TMessageResult::Ok)
    {
        // SetMessageHandler returns the handler it replaces, which is kept for the destructor.
        FPrevious = SetMessageHandler([this, answer](const TMessageRequest &request) {
            Shown << request;
            return answer;
        });
    }
    ~MessageRecorder() { SetMessageHandler(FPrevious); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList Texts() const
    {
        QStringList texts;
        for (const TMessageRequest &r : Shown)
            texts << r.Text;
        return texts;
    }

    QList<TMessageRequest> Shown;

private:
    TMessageHandler FPrevious;
};
