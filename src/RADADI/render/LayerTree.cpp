/*
 * Nests the flat layer records in one walk from the last record to the first: a stack of open
 * groups decides which list each record joins, and the finished lists are reversed into drawing
 * order.
 */
#include "render/LayerTree.h"

#include <algorithm>

#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"

namespace radadi {

LayerTree buildLayerTree(const LoadedDocument& doc) {
  LayerTree tree;
  const int32_t count = doc.layers != nullptr ? std::max<int32_t>(doc.layerCount, 0) : 0;
  tree.members.resize(static_cast<size_t>(count));
  tree.parent.assign(static_cast<size_t>(count), -1);
  std::vector<int32_t> open;  // the groups we are inside, outermost first
  for (int32_t i = count - 1; i >= 0; --i) {
    const LayerRecord& layer = doc.layers[i];
    if (layer.type == LayerType::SectionDivider) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    // Picked before a group opens itself below, so it lands in its parent's list. With records 0
    // divider, 1 layer, 2 group: top gets 2, members[2] gets 1.
    std::vector<int32_t>& siblings = open.empty() ? tree.top : tree.members[static_cast<size_t>(open.back())];
    siblings.push_back(i);
    tree.parent[static_cast<size_t>(i)] = open.empty() ? -1 : open.back();
    if (layer.type == LayerType::Group) {
      open.push_back(i);
      tree.depth = std::max(tree.depth, static_cast<int32_t>(open.size()));
    }
  }
  // Collected from the top down; drawn from the bottom up.
  std::reverse(tree.top.begin(), tree.top.end());
  for (std::vector<int32_t>& m : tree.members) std::reverse(m.begin(), m.end());
  return tree;
}

}  // namespace radadi
