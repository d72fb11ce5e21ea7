// A C++ host of the installed library, through the header-only wrapper.
// Usage: consumer_cpp FILE.psd OUT.png
#include <iostream>
#include <string>

#include <tessarine/tessarine.hpp>

namespace {

// Walks the tree depth first: each group's line is followed at once by its children, two columns
// further in, before its next sibling. An empty group simply ends the recursion.
void print(const tessarine::Layers& layers, int group, int depth) {
  for (const tessarine::Layer& layer : layers.childrenOf(group)) {
    std::cout << std::string(2 * depth, ' ') << layer.name() << " (" << layer.kindName() << ")\n";
    if (layer.isGroup()) print(layers, layer.index(), depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " FILE.psd OUT.png\n";
    return 2;
  }
  // A tessarine::Error thrown by any call in this block skips the remaining steps, so a failed
  // composite leaves the PNG unwritten.
  try {
    const tessarine::Document doc = tessarine::Document::open(argv[1]);
    std::cout << "tessarine " << tessarine::version() << ": " << doc.width() << " x " << doc.height() << "\n";
    // Passing -1 as the group starts at the top level, with depth 0 for no indent.
    print(doc.layers(), -1, 0);
    const tessarine::Picture rgba = doc.composite();
    std::cout << "composite bytes: " << rgba.bytes.size() << "\n";
    doc.savePng(argv[2]);
  } catch (const tessarine::Error& e) {
    std::cerr << argv[1] << ": " << e.what() << " (status " << e.status() << ")\n";
    return 1;
  }
  return 0;
}
