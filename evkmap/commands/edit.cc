/*
 * Builds the workbench page with map files embedded in it and writes it out. RunEdit turns each
 * argument into one group of files, either a named map with its companions or all the maps of a
 * folder with theirs. PagePreloaded then encodes the groups as JSON, file contents in base64, and
 * puts them in place of the empty list in the page. Writing comes last, after everything has been
 * checked and read, so an earlier failure returns before any output is touched.
 */
#include "evkmap/commands/edit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "evkmap/check/check.h"
#include "evkmap/check/findings.h"
#include "evkmap/common/folders.h"
#include "evkmap/common/safe_output.h"
#include "evkmap/picture/base64.h"
#include "evkmap/picture/picture.h"
#include "formats/ascii.h"
#include "formats/dos_file.h"
#include "formats/map_file_names.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"
#include "workbench/json_text.h"
#include "workbench/workbench_page.h"

namespace evkmap {
namespace {

// Where the page takes the files it opens when it starts.
constexpr std::string_view kPreloadStart = "<script id=\"evk-preload\" type=\"application/json\">";
// The closing tag is part of the match, so only a list that is really empty is replaced.
// PagePreloaded skips the two brackets by count, so a change here must be made there too.
constexpr std::string_view kPreloadEmpty = "[]</script>";
constexpr std::string_view kNoWorkbench =
    "evkmap: this build has no workbench: it was built without the WebAssembly toolchain "
    "(Emscripten)\n";
constexpr const char* kBadPageName = "evkmap: %s: the workbench's name must end in .html\n";
constexpr const char* kPageIsInput = "evkmap: %s: the workbench would replace a map file itself\n";
constexpr const char* kCannotRead = "evkmap: %s: error: %s [file-access]\n";
constexpr std::string_view kNotWritten =
    "no workbench written, any file of that name is left as it was";
constexpr const char* kWrote = "wrote %s\n";
constexpr std::string_view kTileMapExtension = ".stm";

// Keeps the separator, so that a file name can be appended directly: "maps/MAP02.ekm" gives
// "maps/". A bare name gives an empty string, which leaves the appended name relative to the
// current directory.
std::string FolderPart(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string NamePart(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An empty file gives an empty string; nullopt is kept for what is not a regular file, cannot be
// opened or fails on closing.
std::optional<std::string> ReadWhole(const std::string& resolved) {
  if (Inspect(resolved).kind != FileKind::kRegular) return std::nullopt;
  evk::InputFile file(resolved);
  if (!file.is_open()) return std::nullopt;
  std::string bytes;
  std::array<std::uint8_t, 65536> buffer{};
  for (std::size_t got; (got = file.Read(buffer)) > 0;) {
    bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  // A failed close discards what was gathered, so the caller gets no bytes that may be incomplete.
  if (!file.Close()) return std::nullopt;
  return bytes;
}

// Adds the file `name` (found by the name rules) to `group` when it is there
// and not in it yet.
void AddBeside(const std::string& name, std::vector<PreloadedFile>& group) {
  const std::string resolved = evk::ResolveDosName(name);
  const std::string shown = NamePart(resolved);
  // The maps of a folder share one mapset.txt, which is asked for once per map but must enter the
  // group once. Comparing names without the folder is enough because a group's files come from one
  // folder.
  for (const PreloadedFile& file : group) {
    if (evk::EqualIgnoringAsciiCase(file.name, shown)) return;
  }
  // A file that cannot be read is left out without a message, so a map that has no mapset.txt
  // still makes a group.
  if (std::optional<std::string> bytes = ReadWhole(resolved)) {
    group.push_back({shown, std::move(*bytes)});
  }
}

// A map and what it is read with: mapset.txt beside it, and a map set file's
// tile map file.
void AddCompanions(const std::string& map, std::vector<PreloadedFile>& group) {
  const std::string folder = FolderPart(map);
  AddBeside(folder + evk::kTerrainConfigName, group);
  if (IsMapSetFileName(map)) {
    // Cuts as many characters as ".stm" has, the length of ".set" too: Map07.set becomes
    // Map07.stm, which AddBeside also finds as MAP07.STM.
    AddBeside(map.substr(0, map.size() - kTileMapExtension.size()) + std::string(kTileMapExtension),
              group);
  }
}

}  // namespace

// Returns the page unchanged when there are no groups, the script element is not found or its list
// is not empty.
std::string PagePreloaded(std::string_view page,
                          const std::vector<std::vector<PreloadedFile>>& groups) {
  const std::size_t start = page.find(kPreloadStart);
  if (start == std::string_view::npos || groups.empty()) return std::string(page);
  const std::size_t at = start + kPreloadStart.size();
  if (page.substr(at, kPreloadEmpty.size()) != kPreloadEmpty) return std::string(page);
  std::string json = "[";
  for (const std::vector<PreloadedFile>& group : groups) {
    // A size of 1 means only the outer bracket is there, so the first group gets no comma before
    // it.
    if (json.size() > 1) json += ',';
    json += '[';
    for (const PreloadedFile& file : group) {
      // The text ends in '[' only just after a group was opened; after a file it ends in '}'.
      if (json.back() != '[') json += ',';
      json += "{\"name\":";
      // A name may hold quotes or '<'. Both are escaped, since a literal closing script tag in a
      // name would end the element early.
      workbench::AppendJsonString(json, file.name);
      json += ",\"data\":\"";
      AppendBase64(json, std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()),
                                   file.bytes.size()));
      json += "\"}";
    }
    json += ']';
  }
  json += ']';
  std::string preloaded(page.substr(0, at));
  preloaded += json;
  // Resumes at the closing script tag, which stays in the page.
  preloaded += page.substr(at + 2);  // after the empty list
  return preloaded;
}

ExitStatus RunEdit(const EditCommand& command, std::string& out, std::string& err) {
  const std::string_view page = WorkbenchPage();
  if (page.empty()) {
    err += kNoWorkbench;
    return ExitStatus::kNoWorkbench;
  }
  const std::string output =
      command.output.empty() ? std::string(kDefaultWorkbenchName) : command.output;
  // Only the name decides, and letter case does not matter: w.HTML passes, w.svg is refused before
  // any map is read.
  if (PictureKindOf(output) != PictureKind::kHtml) {
    evk::AppendFormatted(err, kBadPageName, output.c_str());
    return ExitStatus::kUsage;
  }
  std::vector<std::vector<PreloadedFile>> groups;
  for (const std::string& file : command.files) {
    if (SameFile(file, output)) {
      evk::AppendFormatted(err, kPageIsInput, output.c_str());
      return ExitStatus::kUsage;
    }
    const std::string resolved = ResolveMapOrFolder(file);
    std::vector<PreloadedFile> group;
    if (IsFolder(resolved)) {
      const FolderListing listing = ListMaps(resolved);
      if (listing.status != FolderStatus::kListed || listing.names.empty()) {
        // The string from FolderTroubleMessage lives until the end of this whole statement, so its
        // c_str() stays valid during the call.
        evk::AppendFormatted(err, kCannotRead, file.c_str(),
                             listing.status != FolderStatus::kListed
                                 ? FolderTroubleMessage(listing.status).c_str()
                                 : "the folder holds no map");
        return ExitStatus::kUnreadable;
      }
      const std::string folder =
          resolved.back() == '/' || resolved.back() == '\\' ? resolved : resolved + "/";
      for (const std::string& name : listing.names) {
        AddBeside(folder + name, group);
        AddCompanions(folder + name, group);
        // The scenario file of a map set, so that the page can tell whether
        // the game files of a pair are what evkout writes.
        if (const int number = PairedNumberOf(name);
            number >= 0 && MapKindOf(name) == MapKind::kMapSetFile) {
          AddBeside(folder + evk::Formatted(evk::kScenarioFileName, number), group);
        }
      }
    } else {
      std::optional<std::string> bytes = ReadWhole(evk::ResolveDosName(file));
      if (!bytes) {
        evk::AppendFormatted(err, kCannotRead, file.c_str(),
                             "cannot be read: no workbench written");
        return ExitStatus::kUnreadable;
      }
      // The map goes in before its companions, so it is first in the group. Unlike a companion, a
      // file named on the command line must be readable, or the command ends without a page.
      group.push_back({NamePart(evk::ResolveDosName(file)), std::move(*bytes)});
      AddCompanions(evk::ResolveDosName(file), group);
    }
    groups.push_back(std::move(group));
  }
  const std::string preloaded = PagePreloaded(page, groups);
  // WriteSafely gives 0 for success and otherwise an error code for the message. `out` gets its
  // line only after the page is written.
  if (const int error = WriteSafely(output, preloaded); error != 0) {
    err += CannotWrite(output, error, kNotWritten);
    return ExitStatus::kNotWritten;
  }
  evk::AppendFormatted(out, kWrote, output.c_str());
  return ExitStatus::kClean;
}

}  // namespace evkmap
