#pragma once

#include <string_view>

/// Standard output for high-volume lines (the request log, statement errors). Each thread
/// appends to a buffer of its own; a buffer is handed to a writer thread when it passes 64 KiB,
/// and the writer also writes every buffer out every 200 ms. A busy server thus makes one write
/// per many lines instead of one per line, threads do not contend for the output file, and a
/// slow output delays only the writer.
namespace platform::log {

/// Appends `text` (whole lines) for standard output.
void writeStdout(std::string_view text);

/// Writes every buffer out now; called before the process exits.
void flushStdout();

}  // namespace platform::log
