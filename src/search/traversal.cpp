#include "search/traversal.h"

#include "search/depth_decision.h"
#include "search/disk.h"
#include "search/search_phases.h"

namespace tovren {

DepthLevel choose_depth_level(const std::string& folder) {
  SystemDisk disk;
  return choose_depth_level(disk, folder);
}

void search_tree(const std::string& folder, DepthLevel level, const MatchContext& context) {
  SystemDisk disk;
  search_tree(disk, folder, level, context);
}

}  // namespace tovren
