/*
 * Turns a map of hexes into one SVG string, or into an HTML page that holds the same SVG beside a
 * list of findings and a script. The Append functions each add their part to the end of one
 * string, so the order of the calls is the order of the output and, within the SVG, also what is
 * painted over what. AppendSvg first finds the terrains in use, because their number decides the
 * legend's height and so the layout, which then places the coordinates, legend and notes. Text
 * from the map, the options and the findings goes through AppendXmlText; the class names and
 * styles tie the hexes, the legend and the page's script together.
 */
#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/picture.h"

namespace evkmap {
namespace {

// Room around the map for the coordinates along its top and left edges, and
// the legend to its right.
constexpr int kMarginLeft = 28;
constexpr int kMarginTop = 22;
constexpr int kLegendGap = 24;
constexpr int kLegendWidth = 180;
constexpr int kLegendRow = 20;
// AppendLegend writes this size a second time as plain numbers in its markup (width, height and
// the h16 of the road line), so the two have to change together.
constexpr int kSwatch = 16;
constexpr int kNoteRow = 18;
constexpr int kMarginBottom = 12;

// A road that does not meet has both classes, road and broken. The .broken rule must stay after
// .road: both weigh the same, so the later one wins the stroke colour and the line ends. Roads
// ignore the pointer so that hovering over one still reaches the hex beneath it.
constexpr std::string_view kSvgStyle =
    "text{font:12px sans-serif;fill:#222}"
    ".top{text-anchor:middle}.left{text-anchor:end}"
    ".hexes path,.legend rect{stroke:#555;stroke-width:1}"
    ".road{fill:none;stroke:#3b2a1a;stroke-width:4;stroke-linecap:round;pointer-events:none}"
    ".broken{stroke:#ff20d0;stroke-dasharray:6 4;stroke-linecap:butt}";

// What the page adds: the markers of hexes with findings and the highlight of
// the selected one, drawn over the hexes without taking the pointer.
constexpr std::string_view kPageSvgStyle =
    ".marker{fill:none;stroke-width:4;pointer-events:none}"
    ".marker.error{stroke:#e00000}.marker.warning{stroke:#ff8c00}.marker.note{stroke:#1060d0}"
    "#highlight{fill:none;stroke:#ffe600;stroke-width:7;pointer-events:none}";

// A code point of `text` from `at`; 0 and a length of 1 for a byte that does
// not start a well-formed UTF-8 sequence.
struct CodePoint {
  // The defaults are the answer for a malformed byte: 0 is a value AppendXmlText does not let
  // through, and a length of 1 moves it on by that one byte.
  char32_t value = 0;
  std::size_t length = 1;
};
// `at` must be less than text.size(). The lead byte gives the length and the first bits, and each
// following byte adds six more: E2 82 AC starts with 2, becomes 0x82, then 0x20AC, with length 3.
CodePoint DecodeUtf8(std::string_view text, std::size_t at) {
  // Where char is signed, a byte from 0x80 up would be negative and would widen to a huge unsigned
  // number; the cast keeps it within 0 to 255.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, value = lead & 0x1f, lowest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, value = lead & 0x0f, lowest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
  // from reading past the end.
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return {};
    value = (value << 6) | (byte(at + i) & 0x3f);
  }
  // `lowest` turns away values written in more bytes than they need: C0 80 would decode to 0,
  // below 0x80. Surrogates and values above 0x10FFFF are not characters UTF-8 may carry.
  if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return {};
  return {value, length};
}

void AppendNumber(std::string& out, long long value) { out += std::to_string(value); }

// The attributes x="X" y="Y", each after a space.
void AppendAt(std::string& out, long long x, long long y) {
  out += " x=\"";
  AppendNumber(out, x);
  out += "\" y=\"";
  AppendNumber(out, y);
  out += '"';
}

// A length given in half pixels.
void AppendHalves(std::string& out, int twice) {
  // The sign is written on its own because dividing -1 by 2 gives 0 and would lose it: -1 becomes
  // -0.5, and -15 becomes -7.5.
  if (twice < 0) out += '-';
  const int magnitude = twice < 0 ? -twice : twice;
  AppendNumber(out, magnitude / 2);
  if (magnitude % 2 != 0) out += ".5";
}

// The outline of a hex, from its left corner clockwise.
void AppendHexPath(std::string& out, Point centre) {
  // Only the start is absolute; the other corners are relative steps. For a centre at 30,25 the
  // path starts at 0,25 and goes through 15,0, 45,0, 60,25, 45,50 and 15,50 before it closes.
  out += 'M';
  AppendNumber(out, centre.x - kHexWidth / 2);
  out += ' ';
  AppendNumber(out, centre.y);
  out += "l15-25h30l15 25-15 25h-30z";
}
// The steps in the path above are fixed text, so a change of the hex's measures stops the build
// here until the path is changed as well.
static_assert(kHexInset == 15 && kHexWidth - 2 * kHexInset == 30 && kHexHeight / 2 == 25);

// A smaller hex inside the hex, four fifths its size: the marker of a hex with
// findings, which leaves the neighbours' outlines and the centre clear.
void AppendMarkerPath(std::string& out, Point centre) {
  // Every measure is four fifths of AppendHexPath's: 24 for 30, 12 for 15 and 20 for 25. These
  // numbers are not covered by the static_assert above and have to follow the hex by hand.
  out += 'M';
  AppendNumber(out, centre.x - 24);
  out += ' ';
  AppendNumber(out, centre.y);
  out += "l12-20h24l12 20-12 20h-24z";
}

// Sizes in unscaled pixels, the units of the viewBox. The map's width and height leave out the
// margins, while legend_x is measured from the picture's left edge.
struct Layout {
  DrawnArea area;
  int map_width = 0;
  int map_height = 0;
  int width = 0;
  int height = 0;
  int legend_x = 0;
};

// `legend_rows` must be the number of rows AppendLegend will write, or the legend could run past
// the bottom. With no hexes, no notes and 4 rows the map takes no room: legend_x is 28 + 0 + 24 =
// 52, the width 232, and the height max(22, 22 + 80) + 12 = 114.
[[nodiscard]] Layout LayoutOf(const MapModel& map, std::size_t legend_rows) {
  Layout layout;
  layout.area = DrawnAreaOf(map);
  if (layout.area.hexes > 0) {
    layout.map_width = MapPixelWidth(layout.area.columns);
    layout.map_height = MapPixelHeight(layout.area.columns, layout.area.rows);
  }
  layout.legend_x = kMarginLeft + layout.map_width + kLegendGap;
  layout.width = layout.legend_x + kLegendWidth;
  // AppendNotes sets the last note's baseline exactly at the end of the note rows, so half a row
  // more leaves room for the parts of letters that hang below it.
  const int below_map = kMarginTop + layout.map_height +
                        kNoteRow * static_cast<int>(map.notes.size()) +
                        (map.notes.empty() ? 0 : kNoteRow / 2);
  const int below_legend = kMarginTop + kLegendRow * static_cast<int>(legend_rows);
  layout.height = std::max(below_map, below_legend) + kMarginBottom;
  return layout;
}

// Written outside the translated group that holds the hexes, so the margins are added to each hex
// centre here.
void AppendCoordinates(std::string& out, const Layout& layout) {
  out += "<g class=\"coordinates\">";
  for (int x = 0; x < layout.area.columns; ++x) {
    out += "<text class=\"top\"";
    AppendAt(out, kMarginLeft + HexCentre(x, 0).x, kMarginTop - 7);
    out += '>';
    AppendNumber(out, x);
    out += "</text>";
  }
  for (int y = 0; y < layout.area.rows; ++y) {
    out += "<text class=\"left\"";
    // y is the text's baseline, so it lies a little below the hex's centre to make the number look
    // centred on it.
    AppendAt(out, kMarginLeft - 5, kMarginTop + HexCentre(0, y).y + 4);
    out += '>';
    AppendNumber(out, y);
    out += "</text>";
  }
  out += "</g>\n";
}

// The page's script finds a hex by data-x and data-y, shows its title in the readout and copies
// its d into the highlight, so these have to stay on the one path element.
void AppendHexes(std::string& out, const MapModel& map, const DrawnArea& area) {
  out += "<g class=\"hexes\">\n";
  for (std::size_t i = 0; i < area.hexes; ++i) {
    const HexPosition at = map.PositionOf(i);
    out += "<path class=\"";
    // The label goes in unescaped, and AppendTerrainStyle uses it as a CSS selector, so each label
    // must be a plain class name.
    out += StyleOf(TerrainOf(map.hexes[i].terrain)).label;
    out += "\" data-x=\"";
    AppendNumber(out, at.x);
    out += "\" data-y=\"";
    AppendNumber(out, at.y);
    out += "\" d=\"";
    AppendHexPath(out, HexCentre(at));
    out += "\"><title>";
    AppendXmlText(out, HexDescription(map, at.x, at.y));
    out += "</title></path>\n";
  }
  out += "</g>\n";
}

// All roads in two paths: those that meet their neighbour's, each pair drawn
// once from centre to centre, and the others, from the centre to the side.
void AppendRoads(std::string& out, const MapModel& map, const DrawnArea& area) {
  // Gathering the segments in two strings gives at most two path elements however many roads the
  // map has.
  std::string meeting;
  std::string broken;
  // `twice` is the step from `from` in half pixels. A y of zero or more needs a space before it,
  // while a minus sign separates the numbers by itself: (0, -50) is written l0-25 and (0, 50) is
  // written l0 25.
  const auto line = [](std::string& path, Point from, Point twice) {
    path += 'M';
    AppendNumber(path, from.x);
    path += ' ';
    AppendNumber(path, from.y);
    path += 'l';
    AppendHalves(path, twice.x);
    if (twice.y >= 0) path += ' ';
    AppendHalves(path, twice.y);
  };
  for (std::size_t i = 0; i < area.hexes; ++i) {
    if (map.hexes[i].RC == 0) continue;
    const HexPosition at = map.PositionOf(i);
    const Point centre = HexCentre(at);
    for (const Side side : kSides) {
      // SideMiddleTwice gives the step to the side's middle in half pixels. Doubling it again
      // reaches the neighbour's centre: a middle 25 above comes as -50, is passed on as -100 and
      // is drawn as 50.
      const Road road = RoadAcross(map, at.x, at.y, side);
      const Point middle = SideMiddleTwice(side);
      if (road == Road::kMeets) {
        // The pair is drawn from the hex whose side it is in the first half
        // of kSides (north, north-east, south-east).
        if (static_cast<std::size_t>(side) < 3) line(meeting, centre, {middle.x * 2, middle.y * 2});
      } else if (road != Road::kNone) {
        // No test of the side is needed here: the line ends at the side of its own hex, so the
        // neighbour does not draw the same one.
        line(broken, centre, middle);
      }
    }
  }
  if (!meeting.empty()) out += "<path class=\"road\" d=\"" + meeting + "\"/>\n";
  if (!broken.empty()) out += "<path class=\"road broken\" d=\"" + broken + "\"/>\n";
}

// Draws one marker per hex however many findings it has. The severities are compared as numbers,
// so a worse one must have a higher value, and -1 stands for a hex without findings.
void AppendMarkers(std::string& out, const MapModel& map, const DrawnArea& area,
                   std::span<const PageFinding> findings) {
  // The worst finding of each hex, in hex order.
  std::vector<int> worst(area.hexes, -1);
  for (const PageFinding& finding : findings) {
    // Findings without a place on the map are left out. The upper end of y is left to the
    // comparison with area.hexes below, which also keeps the index inside `worst`.
    if (finding.x < 0 || finding.x >= map.W || finding.y < 0) continue;
    const std::size_t i = map.IndexOf({finding.x, finding.y});
    if (i >= area.hexes) continue;
    worst[i] = std::max(worst[i], static_cast<int>(finding.severity));
  }
  out += "<g class=\"markers\">\n";
  for (std::size_t i = 0; i < area.hexes; ++i) {
    if (worst[i] < 0) continue;
    const HexPosition at = map.PositionOf(i);
    out += "<path class=\"marker ";
    out += SeverityName(static_cast<Severity>(worst[i]));
    out += "\" data-at=\"";
    AppendNumber(out, at.x);
    out += ' ';
    AppendNumber(out, at.y);
    out += "\" d=\"";
    AppendMarkerPath(out, HexCentre(at));
    out += "\"/>\n";
  }
  // The empty highlight is written even when there are no markers, because the script fills in its
  // d when a finding is selected. Coming last in the group, it is painted over the markers.
  out += "</g>\n<path id=\"highlight\" d=\"\"/>\n";
}

// The same set must serve the styles, the legend and LegendRows. TerrainOf has to give a value
// below kTerrainCount, since bitset::set throws for a greater one; that value is also the index
// into kTerrainStyles.
[[nodiscard]] std::bitset<kTerrainCount> TerrainsUsed(const MapModel& map, const DrawnArea& area) {
  std::bitset<kTerrainCount> used;
  for (std::size_t i = 0; i < area.hexes; ++i) {
    used.set(static_cast<std::size_t>(TerrainOf(map.hexes[i].terrain)));
  }
  return used;
}

// Each part gives two digits, the high four bits first, so small values keep their leading zero:
// 255, 140, 0 becomes #ff8c00.
void AppendColour(std::string& out, Colour colour) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  out += '#';
  for (const std::uint8_t part : {colour.r, colour.g, colour.b}) {
    out += kDigits[part >> 4];
    out += kDigits[part & 0xf];
  }
}

void AppendTerrainStyle(std::string& out, const std::bitset<kTerrainCount>& used) {
  for (std::size_t i = 0; i < kTerrainCount; ++i) {
    if (!used.test(i)) continue;
    out += '.';
    out += kTerrainStyles[i].label;
    out += "{fill:";
    AppendColour(out, kTerrainStyles[i].colour);
    out += '}';
  }
}

// Both lambdas write at row_y and then move it down a row, so a swatch has to be written before
// the label of its row. A row added here must be counted in LegendRows too.
void AppendLegend(std::string& out, const std::bitset<kTerrainCount>& used, const Layout& layout) {
  out += "<g class=\"legend\">";
  int row_y = kMarginTop;
  const auto heading = [&](std::string_view text) {
    out += "<text";
    AppendAt(out, layout.legend_x, row_y + 13);
    out += " font-weight=\"bold\">";
    out += text;
    out += "</text>";
    row_y += kLegendRow;
  };
  const auto label = [&](std::string_view text) {
    out += "<text";
    AppendAt(out, layout.legend_x + kSwatch + 8, row_y + 13);
    out += '>';
    out += text;
    out += "</text>";
    row_y += kLegendRow;
  };
  heading("Terrain");
  for (std::size_t i = 0; i < kTerrainCount; ++i) {
    if (!used.test(i)) continue;
    out += "<rect class=\"";
    out += kTerrainStyles[i].label;
    out += '"';
    AppendAt(out, layout.legend_x, row_y);
    out += " width=\"16\" height=\"16\"/>";
    label(kTerrainStyles[i].name);
  }
  heading("Roads");
  // `kind` is the class attribute as well as the key to the label, so the samples take the same
  // style as the roads on the map.
  for (const std::string_view kind : {"road", "road broken"}) {
    out += "<path class=\"";
    out += kind;
    out += "\" d=\"M";
    AppendNumber(out, layout.legend_x);
    out += ' ';
    AppendNumber(out, row_y + kSwatch / 2);
    out += "h16\"/>";
    label(kind == "road" ? "road" : "road that does not meet");
  }
  out += "</g>\n";
}

// Three terrains, for example, give 7 rows, for which LayoutOf keeps 140 pixels below the top
// margin.
[[nodiscard]] std::size_t LegendRows(const std::bitset<kTerrainCount>& used) {
  return used.count() + 4;  // two headings, two kinds of road
}

// The first baseline is a whole row below the map, because text rises from its baseline. LayoutOf
// reserves the height with the same kNoteRow.
void AppendNotes(std::string& out, const MapModel& map, const Layout& layout) {
  int row_y = kMarginTop + layout.map_height + kNoteRow;
  for (const std::string& note : map.notes) {
    out += "<text class=\"note\"";
    AppendAt(out, kMarginLeft, row_y);
    out += '>';
    AppendXmlText(out, note);
    out += "</text>\n";
    row_y += kNoteRow;
  }
}

// `page` adds the markers, the highlight and their styles. The markers come after the roads so
// that they lie on top. The hexes, roads and markers share the translated group and use map
// coordinates; the rest is placed from the picture's own corner.
void AppendSvg(std::string& out, const MapModel& map, const PictureOptions& options,
               std::span<const PageFinding> findings, bool page) {
  const DrawnArea area = DrawnAreaOf(map);
  const std::bitset<kTerrainCount> used = TerrainsUsed(map, area);
  const Layout layout = LayoutOf(map, LegendRows(used));
  // A scale below 1 counts as 1. It changes the width and height but not the viewBox, so the
  // viewer does the enlarging: a layout 232 wide at scale 2 is shown 464 wide while its
  // coordinates still run to 232.
  const int scale = std::max(options.scale, 1);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  AppendNumber(out, static_cast<long long>(layout.width) * scale);
  out += "\" height=\"";
  AppendNumber(out, static_cast<long long>(layout.height) * scale);
  out += "\" viewBox=\"0 0 ";
  AppendNumber(out, layout.width);
  out += ' ';
  AppendNumber(out, layout.height);
  out += "\">\n<title>";
  AppendXmlText(out, options.caption);
  out += ": ";
  AppendNumber(out, map.W);
  out += " x ";
  AppendNumber(out, map.H);
  out += " hexes</title>\n<style>";
  // Inside an HTML page these rules apply to the whole document, not just to the SVG, so a new
  // class here must not clash with those of kPageStyle.
  out += kSvgStyle;
  if (page) out += kPageSvgStyle;
  AppendTerrainStyle(out, used);
  out += "</style>\n";
  AppendCoordinates(out, layout);
  out += "<g transform=\"translate(";
  AppendNumber(out, kMarginLeft);
  out += ' ';
  AppendNumber(out, kMarginTop);
  out += ")\">\n";
  AppendHexes(out, map, area);
  AppendRoads(out, map, area);
  if (page) AppendMarkers(out, map, area, findings);
  out += "</g>\n";
  AppendLegend(out, used, layout);
  AppendNotes(out, map, layout);
  out += "</svg>\n";
}

// The map and the aside scroll separately, so the list stays in view beside a large map. pre-line
// in the readout keeps the line breaks with which the script joins a hex's text and its findings.
constexpr std::string_view kPageStyle =
    "html,body{height:100%;margin:0}"
    "body{display:flex;font:14px sans-serif;color:#222;background:#fff}"
    "#map{flex:1 1 auto;min-width:0;overflow:auto}"
    "#map svg{display:block}"
    "aside{flex:0 0 30em;overflow:auto;padding:12px 16px;border-left:1px solid #ccc;"
    "box-sizing:border-box}"
    "h1{font-size:18px;margin:0 0 8px;overflow-wrap:anywhere}"
    "h2{font-size:15px;margin:16px 0 6px}"
    "#readout{white-space:pre-line;min-height:5em;padding:6px 8px;background:#f4f4f0;"
    "border:1px solid #ddd;overflow-wrap:anywhere}"
    "ol{padding-left:0;list-style:none;margin:0}"
    "ol li{padding:4px 6px;margin:2px 0;border-left:5px solid #999;font-family:monospace;"
    "font-size:12px;overflow-wrap:anywhere}"
    "ol li.error{border-color:#e00000}ol li.warning{border-color:#ff8c00}"
    "ol li.note{border-color:#1060d0}"
    "ol li[data-at]{cursor:pointer}ol li[data-at]:hover{background:#f0f0f0}"
    "ol li.selected{background:#fff3a0}"
    ".notes li{margin:2px 0}";

// Hovering a hex shows its text and its findings in the readout; clicking a
// finding (or a hex with findings) selects it and highlights its hex. A
// finding's id in the address ("#finding-3") selects it when the page opens.
constexpr std::string_view kPageScript = R"js((function () {
  'use strict';
  const svg = document.querySelector('#map svg');
  const readout = document.getElementById('readout');
  const highlight = document.getElementById('highlight');
  const hexes = svg.querySelectorAll('[data-x]');
  const list = document.getElementById('findings');
  const items = Array.from(list.querySelectorAll('li'));
  const byHex = new Map();
  for (const item of items) {
    const at = item.dataset.at;
    if (!at) continue;
    if (!byHex.has(at)) byHex.set(at, []);
    byHex.get(at).push(item);
  }
  const resting = hexes.length + (hexes.length === 1 ? ' hex, ' : ' hexes, ') + items.length +
      ' ' + list.dataset.item + (items.length === 1 ? '' : 's') + '. Point at a hex to read it.';
  readout.textContent = resting;
  const keyOf = (hex) => hex.dataset.x + ' ' + hex.dataset.y;
  const hexAt = (at) => {
    const [x, y] = at.split(' ');
    return svg.querySelector('[data-x="' + x + '"][data-y="' + y + '"]');
  };
  const show = (hex) => {
    let text = hex.querySelector('title').textContent;
    for (const item of byHex.get(keyOf(hex)) || []) text += '\n' + item.textContent;
    readout.textContent = text;
  };
  const select = (item) => {
    for (const other of items) other.classList.toggle('selected', other === item);
    const hex = item.dataset.at ? hexAt(item.dataset.at) : null;
    highlight.setAttribute('d', hex ? hex.getAttribute('d') : '');
    highlight.setAttribute('data-selected', hex ? item.dataset.at : '');
    if (hex) {
      show(hex);
      hex.scrollIntoView({block: 'nearest', inline: 'nearest'});
    }
    try {
      history.replaceState(null, '', '#' + item.id);
    } catch (e) {
      // Some browsers keep the address of a file as it is.
    }
  };
  svg.addEventListener('mouseover', (event) => {
    const hex = event.target.closest('[data-x]');
    if (hex) show(hex);
  });
  svg.addEventListener('mouseleave', () => { readout.textContent = resting; });
  svg.addEventListener('click', (event) => {
    const hex = event.target.closest('[data-x]');
    const list = hex && byHex.get(keyOf(hex));
    if (list) select(list[0]);
  });
  for (const item of items) {
    if (!item.dataset.at) continue;
    item.addEventListener('click', () => select(item));
    item.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        select(item);
      }
    });
  }
  const wanted = location.hash ? document.getElementById(location.hash.slice(1)) : null;
  if (wanted && items.includes(wanted)) select(wanted);
})();
)js";

}  // namespace

// Names and messages may hold any bytes; what XML cannot carry (control
// characters, bytes that are not UTF-8) becomes U+FFFD.
void AppendXmlText(std::string& out, std::string_view text) {
  // Most text is printable ASCII that XML carries as it is: a run of it
  // goes in at once.
  const auto plain = [](char c) {
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or not (they
    // are above 0x7f), and so go through DecodeUtf8.
    return (c >= 0x20 && c < 0x7f && c != '&' && c != '<' && c != '>' && c != '"') || c == '\t' ||
           c == '\n' || c == '\r';
  };
  // Each round copies a run, possibly empty, and then handles one code point. As c.length is at
  // least 1, the loop moves on even through malformed bytes: a lone E2 82 at the end gives two
  // replacement characters, one for each byte.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run = at;
    while (run < text.size() && plain(text[run])) ++run;
    out.append(text.substr(at, run - at));
    at = run;
    // Without this, text that ends in a plain run would have DecodeUtf8 read past its end.
    if (at == text.size()) break;
    const CodePoint c = DecodeUtf8(text, at);
    const bool allowed = c.value == '\t' || c.value == '\n' || c.value == '\r' ||
                         (c.value >= 0x20 && c.value != 0xfffe && c.value != 0xffff);
    if (!allowed) {
      out += "\xef\xbf\xbd";
    } else if (c.value == '&') {
      out += "&amp;";
    } else if (c.value == '<') {
      out += "&lt;";
    } else if (c.value == '>') {
      out += "&gt;";
    } else if (c.value == '"') {
      // With quotes escaped the text may also stand in an attribute, but only one in double
      // quotes, since an apostrophe goes through unchanged.
      out += "&quot;";
    } else {
      out.append(text.substr(at, c.length));
    }
    at += c.length;
  }
}

std::string SvgPicture(const MapModel& map, const PictureOptions& options) {
  return SvgPicture(map, options, {});
}

// Without marks the SVG has no marker group, highlight or page styles, which makes it the same as
// the output of the overload above.
std::string SvgPicture(const MapModel& map, const PictureOptions& options,
                       std::span<const PageFinding> marks) {
  // The declaration must be the very first thing in an SVG file. HtmlPage calls AppendSvg itself,
  // because the declaration has no place inside a page.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  AppendSvg(out, map, options, marks, !marks.empty());
  return out;
}

// The ids and data attributes written here and in AppendSvg are what kPageScript looks up, so they
// have to change together. `findings` goes to both the SVG and the list, and its order gives the
// list its order and its ids.
std::string HtmlPage(const MapModel& map, const PictureOptions& options,
                     std::span<const PageFinding> findings, std::string_view summary) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  AppendXmlText(out, options.caption);
  out += "</title>\n<style>";
  out += kPageStyle;
  out += "</style>\n</head>\n<body>\n<div id=\"map\">\n";
  AppendSvg(out, map, options, findings, true);
  out += "</div>\n<aside>\n<h1>";
  AppendXmlText(out, options.caption);
  out += "</h1>\n<p>";
  AppendNumber(out, map.W);
  out += " x ";
  AppendNumber(out, map.H);
  out += " hexes</p>\n<div id=\"readout\"></div>\n";
  if (!map.notes.empty()) {
    out += "<ul class=\"notes\">\n";
    for (const std::string& note : map.notes) {
      out += "<li>";
      AppendXmlText(out, note);
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  out += "<h2>";
  AppendXmlText(out, options.list_heading);
  out += "</h2>\n<p id=\"summary\">";
  AppendXmlText(out, summary);
  out += "</p>\n<ol id=\"findings\" data-item=\"";
  // The script adds an s to this word when the count is not 1, so it should be a singular noun:
  // "finding" with two items reads "2 findings".
  AppendXmlText(out, options.list_item);
  out += "\">\n";
  // The ids count from 1 over all findings, including those without a hex, so an address picks the
  // same finding only while the order stays the same.
  int number = 0;
  for (const PageFinding& finding : findings) {
    out += "<li id=\"finding-";
    AppendNumber(out, ++number);
    out += "\" class=\"";
    out += SeverityName(finding.severity);
    out += '"';
    // data-at must have the form "x y", the key the script builds from a hex. Findings without it
    // get no click or key handler and no tab stop. One whose position has no drawn hex can still
    // be selected; the highlight is then cleared.
    if (finding.x >= 0 && finding.y >= 0) {
      out += " data-at=\"";
      AppendNumber(out, finding.x);
      out += ' ';
      AppendNumber(out, finding.y);
      out += "\" tabindex=\"0\"";
    }
    out += '>';
    AppendXmlText(out, finding.text);
    out += "</li>\n";
  }
  out += "</ol>\n</aside>\n<script>\n";
  // The script runs as soon as it is read, so it has to follow the SVG, the readout and the list.
  // It goes in unescaped and must not contain a closing script tag, even in a string.
  out += kPageScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace evkmap
