#pragma once
// Work a window's opening need not wait for (an icon theme's index, a file of
// megabytes read on another core, a message about the first scan) runs once the
// window's first frame is drawn: the X server maps a window as soon as it is
// shown, and the user sees it empty until its first paint.
//
//   afterFirstFrame(window, [] { ... });
//
// Work runs in the order it was given, once the first paint of `window` has
// returned (the frame goes to the screen right after), or at the latest
// kLatestMs after it was given, should the window not be drawn (started
// minimised, a platform that draws nothing). Given once the window has been
// drawn, it runs at the next turn of the message loop.

#include <QWidget>

#include <functional>

inline constexpr int kFirstFrameLatestMs = 500;

void afterFirstFrame(QWidget& window, std::function<void()> work);
