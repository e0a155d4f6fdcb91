#ifndef EVKMAP_COMMON_STREAMS_H_
#define EVKMAP_COMMON_STREAMS_H_

#include <cstdio>
#include <string>

// Where a run's results go as they are found, file by file, so that a long
// run over a folder shows its first lines at once and holds no more than one
// map's lines. The program streams to standard output; a run called in a
// process without a stream (a test) gets all of it in its `out`.
namespace evkmap {

// The stream that Flush writes to, or nullptr for none; `terminal`: whether
// it is a terminal that shows colours.
void StreamTo(std::FILE* stream, bool terminal = false);
[[nodiscard]] bool StreamIsTerminal();

// Writes what `out` holds to the stream, when there is one, and empties it;
// while ColourLines is on, with the colours of Coloured (colour.h).
void Flush(std::string& out);

// Switches the colours of Flush on or off; they start off.
void ColourLines(bool on);

// Whether a write to the stream has failed, and the errno value it failed with.
[[nodiscard]] bool StreamFailed();
[[nodiscard]] int StreamError();

}  // namespace evkmap

#endif  // EVKMAP_COMMON_STREAMS_H_
