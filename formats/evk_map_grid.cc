/*
 * Reads W, then H, before testing either, so both are set on failure.
 */
#include "formats/evk_map_grid.h"

namespace evk {

bool ReadEvkMapSize(DataLineReader& reader, std::int32_t& W, std::int32_t& H) {
  W = ReadEvkSizeLine(reader);
  H = ReadEvkSizeLine(reader);
  return W >= 1 && W <= kMaxSide && H >= 1 && H <= kMaxSide;
}

}  // namespace evk
