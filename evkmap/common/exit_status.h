#ifndef EVKMAP_COMMON_EXIT_STATUS_H_
#define EVKMAP_COMMON_EXIT_STATUS_H_

namespace evkmap {

// The exit status of every command, from best to worst: a run over several
// maps ends with the worst of theirs.
enum class ExitStatus : int {
  // check, render: nothing worse than a note was found; fix: done, or
  // nothing to fix; --help, --version
  kClean = 0,
  kSame = 0,  // diff: no differences
  // check, render: the worst finding is a warning (in a folder: a leftover
  // of a killed run of evkin or evkout is one)
  kWarnings = 1,
  kDiffer = 1,  // diff: the maps differ, or a map is in one folder only
  // lsp: the session ended without shutdown before it: exit came first, or
  // standard input ended
  kNotShutDown = 1,
  // check, render: a finding is an error; fix: the file is a map set file
  // or no text that evkout reads, or the text written (or shown) has errors
  // left
  kErrors = 2,
  // diff: a map cannot be read or is out of range, a folder cannot be
  // listed, or one of A and B is a folder and the other is not
  kTrouble = 2,
  // render, diff -o, fix: nothing could be written; no file changed
  kNotWritten = 3,
  // check, render, fix: a file or folder named could not be read, or a
  // folder holds no map; lsp: standard input could not be read
  kUnreadable = 4,
  kOutputFailed = 5,  // standard output could not be written
  kNoWorkbench = 6,   // edit: this build has no workbench page
  // fix: --terrain-from-tiles refused a mapset.txt that does not fit the
  // map, without --force; nothing changed
  kRefused = 7,
  kUsage = 64,  // bad usage: a short usage text went to standard error
};

}  // namespace evkmap

#endif  // EVKMAP_COMMON_EXIT_STATUS_H_
