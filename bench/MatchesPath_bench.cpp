// MatchesPath_bench.cpp: path-pattern and query-filter matching rates over a tree of 100k nodes
// (host/session/group/item, 100 groups of 1000 items, each item holding a Message with an int32
// "v" and a string "name").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/regex/StringQueryFilter.h"

namespace {

using namespace korvel;

// Times path matching and query filtering over one shared in-memory tree. GetTree builds it on
// first use, and both RunMatchesPath and BM_FilterMatches then cycle through its leaves by index,
// one match per iteration. leaves and paths are parallel: entry k of each describes the same node,
// so they must be appended together.
struct Tree {
  DataNodeRef root;
  std::vector<DataNode*> leaves;
  std::vector<String> paths;
};

Tree& GetTree() {
  // Built once and never deleted, so the raw leaf pointers stay usable across benchmarks. Callers
  // fetch the tree before their timed loop, which keeps the building cost out of the figures.
  static Tree* tree = [] {
    Tree* t = new Tree;
    t->root = GetDataNodeFromPool("", MessageRef());
    DataNodeRef host = GetDataNodeFromPool("host", MessageRef());
    DataNodeRef session = GetDataNodeFromPool("17", MessageRef());
    (void)t->root->PutChild(host, nullptr, nullptr);
    (void)host->PutChild(session, nullptr, nullptr);
    for (int g = 0; g < 100; g++) {
      DataNodeRef group = GetDataNodeFromPool(("group" + std::to_string(g)).c_str(), MessageRef());
      (void)session->PutChild(group, nullptr, nullptr);
      for (int i = 0; i < 1000; i++) {
        MessageRef data = GetMessageFromPool(1);
        (void)data->AddInt32("v", i);
        (void)data->AddString("name", ("item" + std::to_string(i)).c_str());
        DataNodeRef leaf = GetDataNodeFromPool(("item" + std::to_string(i)).c_str(), data);
        (void)group->PutChild(leaf, nullptr, nullptr);
        // Leaf i of group g lands at index g * 1000 + i, so group2/item5 is entry 2005.
        t->leaves.push_back(leaf.GetItemPointer());
        String path;
        (void)leaf->GetNodePath(path, 1);
        t->paths.push_back(path);
      }
    }
    return t;
  }();
  return *tree;
}

void RunMatchesPath(benchmark::State& state, const char* pattern, bool withFilter) {
  Tree& tree = GetTree();
  PathMatcher pm;
  QueryFilterRef filter;
  // "v" restarts at 0 in each group, so values 0 to 499 pass: half of the leaves.
  if (withFilter) filter.SetRef(new Int32QueryFilter("v", NQF_OP_LESS_THAN, 500));
  (void)pm.PutPathString(pattern, filter);
  size_t i = 0, matched = 0;
  for (auto _ : state) {
    // Wraps to the first leaf after the last, so any iteration count is valid.
    const size_t k = i++ % tree.leaves.size();
    matched += pm.MatchesPath(tree.paths[k].Cstr(), tree.leaves[k]->GetData().GetItemPointer(),
                              tree.leaves[k]);
  }
  // Keeps the compiler from discarding the match results as unused.
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations());
}

void BM_MatchesPathStars(benchmark::State& s) { RunMatchesPath(s, "*/*/*/*", false); }
void BM_MatchesPathWildcards(benchmark::State& s) {
  // group1? takes group10 to group19 but not group1, which lacks the extra character.
  RunMatchesPath(s, "host/*/group1?/item<100-199>", false);
}
void BM_MatchesPathWithFilter(benchmark::State& s) { RunMatchesPath(s, "*/*/group*/*", true); }

void BM_FilterMatches(benchmark::State& state) {
  Tree& tree = GetTree();
  // Of each group's 1000 items, 989 have "v" above 10 and 100 have a name ending in 5.
  AndOrQueryFilter andOr;
  (void)andOr.GetChildren().AddTail(
      QueryFilterRef(new Int32QueryFilter("v", NQF_OP_GREATER_THAN, 10)));
  (void)andOr.GetChildren().AddTail(
      QueryFilterRef(new StringQueryFilter("name", SQF_OP_SIMPLE_WILDCARD_MATCH, "item*5")));
  size_t i = 0, matched = 0;
  for (auto _ : state) {
    const DataNode* node = tree.leaves[i++ % tree.leaves.size()];
    matched += andOr.Matches(*node->GetData(), node);
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MatchesPathStars);
BENCHMARK(BM_MatchesPathWildcards);
BENCHMARK(BM_MatchesPathWithFilter);
BENCHMARK(BM_FilterMatches);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
