#ifndef FORMATS_DOS_FILE_STEPS_H_
#define FORMATS_DOS_FILE_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/dos_file.h"

// The steps that the file layer's parts share, inside the layer only: the
// calls in use, and the temporary names beside a target.
namespace evk::file_steps {

// The calls in use: the system's, or a test's (ReplaceFileCalls).
[[nodiscard]] const FileSystemCalls& Calls();

// The temporary names: "." + the target's last component + one of these + six
// letters or digits. New bytes wait under ".new.", a copy of an old target
// under ".old.", a commit record under ".commit.".
inline constexpr std::string_view kNewMark = ".new.";
inline constexpr std::string_view kOldMark = ".old.";
inline constexpr std::string_view kCommitMark = ".commit.";
inline constexpr std::size_t kRandomLength = 6;

// Whether `text` is six of the letters and digits of a temporary name.
[[nodiscard]] bool IsRandomPart(std::string_view text);

// Creates a new file named `stem` + six random letters or digits; sets `path`
// to its name. A descriptor, or -1.
[[nodiscard]] int CreateTemp(const std::string& stem, std::string& path);

[[nodiscard]] bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);
// Syncs and closes `fd`; false if either failed (it is closed all the same).
[[nodiscard]] bool SyncAndClose(int fd);
// Removes `name`; true when it is gone, also when it was not there.
bool RemoveIfThere(const std::string& name);

}  // namespace evk::file_steps

#endif  // FORMATS_DOS_FILE_STEPS_H_
