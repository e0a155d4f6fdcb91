#ifndef EVKMAP_CHECK_FIX_TEXT_H_
#define EVKMAP_CHECK_FIX_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/model/checks.h"

// The repairs of an EVK map file's text that `evkmap fix` makes: those that
// are certain, and two more that change what the designer drew when asked.
// Text in, text out; only mapset.txt is read, and only for the terrain.
namespace evkmap {

struct FixOptions {
  bool roads = false;    // give a one-way road its missing half on the neighbour
  bool terrain = false;  // set a hex's terrain fields from its tile's mapset.txt entry
  std::string mapset;    // mapset.txt for `terrain`; empty: the one beside the file
  bool force = false;    // `terrain` even from a mapset.txt that does not fit the map
  // Also the place of a line shift that the comments do not pin, where the
  // file shows it clearly (check names it as likely).
  bool likely = false;
};

// One repair made, as it is listed: the line of the file it was made on
// (0: the file as a whole), the check whose finding it answers, and what was
// done.
struct Fixed {
  std::int64_t line = 0;
  Check check = Check::kLineShift;
  std::string what;

  friend bool operator==(const Fixed&, const Fixed&) = default;
};

struct FixedText {
  std::string bytes;  // the new file
  std::vector<Fixed> fixes;
  // Why nothing was done: the text is none evkout reads (refused_check
  // kByteOrderMark), or mapset.txt does not fit the map for `terrain`
  // (kMapsetFit).
  std::string refused;
  Check refused_check = Check::kByteOrderMark;
  // Repairs found and not made, each with why in `what`: one that must go
  // with another that is not certain, or a set that would leave the map
  // worse than it was.
  std::vector<Fixed> withheld;
  std::int64_t errors_left = 0;  // the errors check finds in `bytes` (FixEvkMapText)
};

// The repairs of the bytes of an EVK map file. `folder` is where mapset.txt
// is looked for (with `terrain`); empty: the current one. Every line that no
// repair touches stays byte for byte. The repairs never leave the map worse:
// when evkout would refuse the repaired text where it converts `bytes`, or
// the repaired text holds fewer hex lines that evkout reads, the repairs of
// whole lines are not made (and when even those of single bytes would do
// it, none are), and are listed as withheld.
[[nodiscard]] FixedText FixEvkMapText(std::string_view bytes, const FixOptions& options,
                                      const std::string& folder = "");

// The certain repairs that can be made on `bytes` as they stand, each one
// alone, in the order of the lines: those of single bytes, and those of whole
// lines that the checks find in the text as it is. One repair can show the
// next (a size line that agrees with the rows only once a copied line is
// gone): that one is listed once the first is made. Nothing is read.
[[nodiscard]] std::vector<Fixed> FixesOneByOne(std::string_view bytes);

// Makes `fix`, one of those FixesOneByOne lists for `bytes`, and nothing
// else; when it is none of them, the bytes stay as they are and no fix is
// listed.
[[nodiscard]] FixedText FixOne(std::string_view bytes, const Fixed& fix);

}  // namespace evkmap

#endif  // EVKMAP_CHECK_FIX_TEXT_H_
