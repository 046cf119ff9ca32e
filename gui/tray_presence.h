#pragma once

#include <functional>

// Whether the desktop offers a notification area. Without one the main window
// shows at start and a close minimises it, so the client never runs unseen
// and out of reach. Asked afresh each time: a panel may come or go.
bool TrayAvailable();

// Replaces the check (an empty one restores QSystemTrayIcon's) and returns
// the previous one; tests choose either answer on any platform.
using TTrayCheck = std::function<bool()>;
TTrayCheck SetTrayCheck(TTrayCheck check);
