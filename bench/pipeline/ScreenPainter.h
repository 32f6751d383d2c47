// The moving screen of capture mode: a process of its own (this program run
// with --paint) that uploads the pool's pictures into pixmaps of the X
// server once, then copies the next one onto the root window `rate` times a
// second until it is asked to end (SIGTERM). The copies are the server's
// work, as a desktop's repaints are; each one is a single request, so a grab
// sees one whole picture, never part of two.
#pragma once

#include <string>

namespace qvbench {

// Runs the painter; creates `readyPath` once the first picture is on the
// screen. The exit code of the process.
int RunPainter(const std::string& display, int rate, int pictures, const std::string& readyPath);

}  // namespace qvbench
