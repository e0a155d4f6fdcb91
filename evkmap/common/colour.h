#ifndef EVKMAP_COMMON_COLOUR_H_
#define EVKMAP_COMMON_COLOUR_H_

#include <array>
#include <string>
#include <string_view>

// The colours of the lines of findings on a terminal, as gcc and clang
// colour theirs: the place (FILE:LINE:COLUMN:) bold, the severity and the
// check's name bold in its colour: red for an error, magenta for a
// warning, cyan for a note.
namespace evkmap {

// The values of --color.
inline constexpr std::array<std::string_view, 3> kColourChoices = {"auto", "always", "never"};

// Whether the lines get colours for --color=`choice`: always; never; with
// auto, when the standard stream is a terminal that shows them and NO_COLOR
// is unset or empty.
[[nodiscard]] bool UseColour(std::string_view choice);

// `text` with the colours added to each of its lines of the form
//   PLACE: SEVERITY: message [check-name]
// or, without a severity, FILE:LINE:COLUMN: message; other lines as they
// are.
[[nodiscard]] std::string Coloured(std::string_view text);

}  // namespace evkmap

#endif  // EVKMAP_COMMON_COLOUR_H_
