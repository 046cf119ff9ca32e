#pragma once

#include <QtGlobal>

class TLogView;
class TRNCILogger;

// Keeps a log view equal to the run logger's in-memory lines. A refresh takes
// only the lines added since the last one, unless the logger has replaced its
// lines (a new file, a failed creation) or the view was given other content
// in between; then it takes them all. The view follows the end only while the
// user is looking at the end.
class TLiveLogFollower
{
public:
    explicit TLiveLogFollower(TLogView &view) : FView(view) {}

    void Refresh(const TRNCILogger &logger);

    // Whether the last refresh replaced the whole content.
    bool LastRefreshWasFull() const { return FLastFull; }

private:
    TLogView &FView;
    bool FInStep = false;
    quint64 FGeneration = 0;
    quint64 FViewVersion = 0;
    bool FLastFull = false;
};
