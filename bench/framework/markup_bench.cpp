// XML document benchmarks.
//
// BM_ParseCommented: SetDoc of a root with `n` elements, each between two
// comments ("<!--<Group ...>-->" ... "<!--</Group>-->"), as the description
// parser hands its text over.  Parse time per element must not grow with n,
// also in a tree configured with -DKORVA_SANITIZE=ON: the sanitizers'
// string interceptors are where a search to the end of the text per comment
// would show.
// BM_ParsePlain: the same elements without comments, for comparison.
// BM_Walk: FindElem over the top level and FindChildElem through each
// element's children, IntoElem/OutOfElem on every tenth, on the commented
// document.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/Markup.h"

using KUFramework::System::CMarkup;

namespace {

std::string generate(int n, bool comments) {
  std::string text = "<?xml version=\"1.0\"?>\n<!-- generated -->\n<Root>\n";
  for (int i = 0; i < n; ++i) {
    const std::string name = "I" + std::to_string(i);
    if (comments) text += "<!--<Group Comment=\"g\">-->";
    text += "<Integer Name=\"" + name + "\"><Value>" + std::to_string(i) + "</Value><Inc>1</Inc></Integer>";
    if (comments) text += "<!--</Group>-->";
    text += "\n";
  }
  text += "</Root>\n";
  return text;
}

void parse(benchmark::State& state, bool comments) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = generate(n, comments);
  for (auto _ : state) {
    CMarkup doc;
    bool ok = doc.SetDoc(text.c_str());
    if (!ok) state.SkipWithError("document did not parse");
    benchmark::DoNotOptimize(ok);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["per_element"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseCommented(benchmark::State& state) { parse(state, true); }
void BM_ParsePlain(benchmark::State& state) { parse(state, false); }

void BM_Walk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = generate(n, true);
  CMarkup doc;
  if (!doc.SetDoc(text.c_str())) {
    state.SkipWithError("document did not parse");
    return;
  }
  for (auto _ : state) {
    int visited = 0;
    int elements = 0;
    doc.ResetPos();
    doc.FindElem("Root");
    doc.IntoElem();
    while (doc.FindElem("Integer")) {
      while (doc.FindChildElem(nullptr)) ++visited;
      if (++elements % 10 == 0 && doc.IntoElem()) doc.OutOfElem();
    }
    if (visited != 2 * n) state.SkipWithError("wrong number of children");
    benchmark::DoNotOptimize(visited);
  }
  state.counters["per_element"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ParseCommented)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePlain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
