/*
 * Renders the maps of a folder one by one as HTML pages in another folder, then writes an index
 * that links them. The arguments are checked first, then the maps are listed, and only then is the
 * output folder prepared, so a refused or empty request creates nothing. Each map leaves an entry
 * behind, and the index is built from these after the last page. A failed write ends the run but
 * keeps the pages already written. Paths exist in two forms: as given for messages, as resolved
 * for reading and writing.
 */
#include "evkmap/render_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/check_report.h"
#include "evkmap/folders.h"
#include "evkmap/model/terrain_names.h"
#include "evkmap/output.h"
#include "evkmap/picture/index_page.h"
#include "evkmap/picture/picture.h"
#include "evkmap/picture/thumbnail.h"
#include "formats/dos_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

constexpr std::string_view kIndexName = "index.html";

constexpr const char* kNeedsOutputFolder =
    "evkmap: %s is a folder: render writes its pages into the folder that -o names\n";
constexpr const char* kNotAFolder = "evkmap: %s is not a folder: nothing written\n";
// Takes the picture's name first, then the folder.
constexpr const char* kPictureForAFolder =
    "evkmap: %s is a picture's name: the pages of the folder %s go into the folder that -o "
    "names\n";
// This and the next text end the line that CannotWrite builds, which adds the line feed.
constexpr std::string_view kPageNotWritten = "the maps after it and the index are not written";
constexpr std::string_view kIndexNotWritten = "the maps' pages are written, their index is not";
constexpr const char* kWrote = "wrote %s\n";

// Views the text as bytes without copying it. Returns 0 or an errno value, as WriteSafely does.
int Write(const std::string& name, const std::string& text) {
  return WriteSafely(name,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Rgb TerrainColour(const MapHex& hex) {
  const Colour colour = StyleOf(TerrainOf(hex.terrain)).colour;
  return {colour.r, colour.g, colour.b};
}

}  // namespace

ExitStatus RunRenderFolder(const RenderCommand& command, const std::string& resolved,
                           std::string& out, std::string& err, std::ostream* terminal) {
  const std::string& folder = command.file;
  if (command.output.empty()) {
    evk::AppendFormatted(err, kNeedsOutputFolder, folder.c_str());
    return ExitStatus::kUsage;
  }
  // The pages of a folder go into a folder: a picture's name is a slip.
  if (PictureKindOf(command.output)) {
    evk::AppendFormatted(err, kPictureForAFolder, command.output.c_str(), folder.c_str());
    return ExitStatus::kUsage;
  }
  const FolderListing listing = ListMaps(resolved);
  if (listing.status != FolderStatus::kListed) {
    out += FolderTrouble(folder, listing.status) + "\n";
    return ExitStatus::kUnreadable;
  }
  if (listing.names.empty()) {
    err += "evkmap: " + folder + ": no maps (no *.ekm or Map??.set files): nothing written\n";
    return ExitStatus::kUnreadable;
  }
  const std::string output = evk::ResolveDosFolderName(command.output);
  const OutputFolderStatus prepared = PrepareOutputFolder(output);
  // Saved at once, because later calls may change errno before the message is built.
  const int made_error = errno;
  switch (prepared) {
    case OutputFolderStatus::kReady:
    case OutputFolderStatus::kCreated:
      break;
    case OutputFolderStatus::kNotFolder:
      evk::AppendFormatted(err, kNotAFolder, command.output.c_str());
      return ExitStatus::kNotWritten;
    case OutputFolderStatus::kCannotCreate:
      err += "evkmap: cannot make the folder " + command.output + " (" + std::strerror(made_error) +
             "): nothing written\n";
      return ExitStatus::kNotWritten;
  }

  // Runs parallel to listing.names: pages[i] is the page of names[i].
  const std::vector<std::string> pages = PageNames(listing.names);
  std::vector<IndexEntry> entries;
  entries.reserve(listing.names.size());
  ExitStatus status = ExitStatus::kClean;
  Progress progress(terminal, "rendering", listing.names.size());
  // One map at a time: what is kept of each is its entry of the index.
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    const std::string& name = listing.names[i];
    progress.Next(name);
    const std::string file = PathIn(folder, name);
    const CheckResult result = ReadAndCheck(PathIn(resolved, name));
    // The errors, as render prints them for a picture.
    AppendErrors(out, file, result);
    out += FormatSummary(file, result) + "\n";
    const std::string page = PathIn(command.output, pages[i]);
    if (const int error =
            Write(PathIn(output, pages[i]), RenderPage(file, result, {file, command.scale}));
        error != 0) {
      // Ends the progress display before the error is reported.
      progress.Done();
      err += CannotWrite(page, error, kPageNotWritten);
      return ExitStatus::kNotWritten;
    }
    evk::AppendFormatted(out, kWrote, page.c_str());
    Flush(out);  // each page's lines as it is written
    // Keeps the worst status by enumerator value: clean, warnings, clean gives kWarnings. A map
    // with errors does not stop the loop.
    status = std::max(status, StatusOf(result));
    // The thumbnail is made now, while the model exists; `result` is gone after this round.
    entries.push_back({name, pages[i], result.model.W, result.model.H, result.errors,
                       result.warnings, result.notes, ThumbnailPng(result.model, TerrainColour)});
  }
  progress.Done();
  const std::string index = PathIn(command.output, kIndexName);
  if (const int error = Write(PathIn(output, kIndexName), IndexPage("Maps of " + folder, entries));
      error != 0) {
    err += CannotWrite(index, error, kIndexNotWritten);
    return ExitStatus::kNotWritten;
  }
  evk::AppendFormatted(out, kWrote, index.c_str());
  return status;
}

}  // namespace evkmap
