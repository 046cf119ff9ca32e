/*
 * Refresh appends only the lines past the view's count when the logger's generation and the view's
 * content version are both unchanged since the previous refresh; otherwise it reloads every line.
 */
#include "gui/live_log_follower.h"

#include "gui/log_view.h"
#include "log/daza_logger.h"

void TLiveLogFollower::Refresh(const TRNCILogger &logger)
{
    // Read before the content changes, because appending moves the end.
    const bool atEnd = FView.AtEnd();
    QStringList lines;
    bool appended = false;
    if (FInStep && FView.ContentVersion() == FViewVersion) {
        const quint64 generation = logger.CopyLinesFrom(FView.LineCount(), lines);
        if (generation == FGeneration) {
            FView.AppendLines(lines);
            appended = true;
        }
    }
    if (!appended) {
        FGeneration = logger.CopyLinesFrom(0, lines);
        FView.SetLines(lines);
    }
    FInStep = true;
    FViewVersion = FView.ContentVersion();
    FLastFull = !appended;
    if (atEnd)
        FView.ScrollToBottom();
}
