// The layer records as the tree the editor shows: groups hold their members,
// bottom-most first. In the file groups are flat, a group's end marker below
// its members and its own record above them.
#ifndef RADADI_RENDER_LAYERTREE_H
#define RADADI_RENDER_LAYERTREE_H

#include <cstdint>
#include <vector>

namespace radadi {

struct LoadedDocument;

struct LayerTree {
  // members[r]: the records inside group record r, bottom-most first; empty
  // for layers. top: the records at the top level.
  std::vector<std::vector<int32_t>> members;
  std::vector<int32_t> top;
  std::vector<int32_t> parent;  // by record: its group's record, or -1
  int32_t depth = 0;            // the deepest nesting of groups
};

// An end marker without its group closes nothing; a group never closed ends
// at the bottom of the stack.
LayerTree buildLayerTree(const LoadedDocument& doc);

}  // namespace radadi

#endif
