#include "search/traversal.h"

#include "search/cached_disk.h"
#include "search/depth_decision.h"
#include "search/disk.h"
#include "search/listing_cache.h"
#include "search/search_phases.h"

namespace tovren {

DepthLevel choose_depth_level(const std::string& folder) {
  SystemDisk disk;
  return choose_depth_level(disk, folder);
}

bool search_tree(const std::string& folder, DepthLevel level, const MatchContext& context) {
  SystemDisk disk;
  return search_tree(disk, folder, level, context);
}

DepthLevel choose_depth_level(const std::string& folder, ListingCache& cache) {
  // Off, the cache costs nothing: the walk reads the disk as it did without.
  if (!cache.enabled()) return choose_depth_level(folder);
  // A search begins with its depth decision: the folders it lists are this
  // search's, to be let go of last.
  cache.begin_search();
  SystemDisk disk;
  CachedDisk<SystemDisk> cached(disk, cache);
  return choose_depth_level(cached, folder);
}

bool search_tree(const std::string& folder, DepthLevel level, const MatchContext& context,
                 ListingCache& cache) {
  if (!cache.enabled()) return search_tree(folder, level, context);
  SystemDisk disk;
  CachedDisk<SystemDisk> cached(disk, cache);
  return search_tree(cached, folder, level, context);
}

}  // namespace tovren
