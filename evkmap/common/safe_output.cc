/*
 * Guards the files that a command writes. PictureFor settles a picture's kind from its name and
 * turns down one that SameFile finds among the input maps. WriteSafely puts the bytes in place
 * through evk::OutputFile, and CannotWrite words a failure from the errno value that WriteSafely
 * returned.
 */
#include "evkmap/common/safe_output.h"

#include <cerrno>
#include <cstring>

#include "formats/dos_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

constexpr const char* kBadPictureName =
    "evkmap: %s: the picture's name must end in .svg, .html or .png\n";
constexpr const char* kPictureIsInput =
    "evkmap: %s: the picture would replace the map file itself\n";

}  // namespace

// Where the file system has no inode numbers (Windows) only the same
// resolved name counts.
bool SameFile(const std::string& a, const std::string& b) {
  const std::string resolved_a = evk::ResolveDosName(a);
  const std::string resolved_b = evk::ResolveDosName(b);
  if (resolved_a == resolved_b) return true;
  evk::EntryInfo info_a;
  evk::EntryInfo info_b;
  // When either look fails, the names count as different files.
  if (!evk::LookAt(resolved_a, info_a) || !evk::LookAt(resolved_b, info_b)) return false;
  // An inode number counts only within its device, and 0 means there is none: without that test,
  // two files on one device with no number would pass as the same.
  return info_a.inode != 0 && info_a.device == info_b.device && info_a.inode == info_b.inode;
}

std::optional<PictureKind> PictureFor(const std::string& picture, std::span<const std::string> maps,
                                      std::string& err) {
  const std::optional<PictureKind> kind = PictureKindOf(picture);
  if (!kind) {
    evk::AppendFormatted(err, kBadPictureName, picture.c_str());
    return std::nullopt;
  }
  for (const std::string& map : maps) {
    if (SameFile(map, picture)) {
      evk::AppendFormatted(err, kPictureIsInput, picture.c_str());
      return std::nullopt;
    }
  }
  return kind;
}

int WriteSafely(const std::string& name, std::span<const std::uint8_t> bytes) {
  evk::OutputFile file(name);
  file.Write(bytes);
  // Commit runs only after Finish succeeded. If error() is 0 all the same, EIO keeps the failure
  // from being returned as 0, which means success.
  if (file.Finish() && file.Commit()) return 0;
  return file.error() != 0 ? file.error() : EIO;
}

int WriteSafely(const std::string& name, std::string_view text) {
  return WriteSafely(name,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string CannotWrite(const std::string& name, int error, std::string_view what) {
  return "evkmap: cannot write " + name + " (" + std::strerror(error) + "): " + std::string(what) +
         "\n";
}

}  // namespace evkmap
