// Throughput of name folding on the kinds of names a search meets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/fold_name.h"
#include "text/fold_signature.h"

namespace {

// Names are assembled from parts with a fixed generator, so every run folds
// the same corpus.
std::vector<std::string> make_names(const std::vector<std::string_view>& words,
                                    const std::vector<std::string_view>& joins,
                                    const std::vector<std::string_view>& extensions) {
  // The state is local, so each corpus starts from the same seed whichever is built first. The
  // order of the draws is part of the corpus: adding or moving a call to next changes the names
  // that follow.
  std::uint32_t state = 12345;
  const auto next = [&](std::size_t bound) {
    // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator repeat
    // after very few steps (the lowest just alternates), so the low eight are dropped before the
    // remainder is taken. The bound must not be zero, so none of the three lists may be empty.
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>((state >> 8) % bound);
  };
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    // One to four words. A join is drawn only from the second word on, so a name never starts with
    // one.
    const std::size_t count = 1 + next(4);
    for (std::size_t w = 0; w < count; ++w) {
      if (w != 0) name += joins[next(joins.size())];
      name += words[next(words.size())];
    }
    // About one name in three gets a number from 0 to 2999 directly after its last word.
    if (next(3) == 0) name += std::to_string(next(3000));
    name += extensions[next(extensions.size())];
    names.push_back(std::move(name));
  }
  return names;
}

// BENCHMARK_CAPTURE evaluates its argument on each run of the benchmark function, and the library
// runs that several times to settle the iteration count. The static builds the corpus once, and
// before the timed loop is entered.
const std::vector<std::string>& ascii_names() {
  static const std::vector<std::string> names = make_names(
      {"report", "final",   "IMG",       "README", "node_modules",  "CMakeLists", "Quarterly",
       "Budget", "draft",   "v2",        "backup", "Screenshot",    "invoice",    "2024",
       "photos", "Holiday", "src",       "build",  "Meeting Notes", "TODO",       "config",
       "index",  "main",    "test_data", "LICENSE"},
      {"_", "-", " ", ".", "", " - ", "__"},
      {".pdf", ".txt", ".jpg", ".docx", "", ".tar.gz", ".cpp"});
  return names;
}

const std::vector<std::string>& vietnamese_names() {
  // The bracket joins are drawn independently like the others, so brackets in a name need not pair
  // up.
  static const std::vector<std::string> names = make_names(
      {"Báo cáo",
       "Tổng kết",
       "bản cuối",
       "Hợp đồng",
       "thuê nhà",
       "Nguyễn Văn Anh",
       "Đường",
       "Phố",
       "Hà Nội",
       "Thành phố Hồ Chí Minh",
       "ảnh cưới",
       "tài liệu",
       "hướng dẫn sử dụng",
       "kế hoạch",
       "năm",
       "tháng",
       "Trần Thị Hương",
       "Đà Nẵng",
       "học kỳ",
       "điểm thi",
       "Lê Quý Đôn",
       "Phạm Ngọc Thạch",
       "ngân sách",
       "quyết định",
       "thông báo"},
      {" ", "_", "-", " - ", " (", ") "}, {".docx", ".pdf", ".xlsx", "", ".jpg", ".pptx"});
  return names;
}

const std::vector<std::string>& mixed_names() {
  // Each word is drawn from the whole list, so one name can hold several scripts next to each
  // other.
  static const std::vector<std::string> names = make_names(
      {"Документы", "Отчёт",  "ΟΔΟΣ ΣΟΦΟΣ", "Αθήνα",  "報告書", "最終版",     "한글 문서",
       "서울",      "تقرير",  "写真",       "データ", "📷",      "Ｆｉｌｅ１", "Straße",
       "İstanbul",  "Café",   "naïve",      "report", "ﬁnal",   "½ cup",      "Ⓐ",
       "München",   "Zürich", "שלום",       "नमस्ते"},
      {" ", "_", "-", " – ", "·", ""}, {".txt", ".pdf", ".jpg", "", ".hwp", ".docx"});
  return names;
}

// Counts UTF-8 bytes, not characters, so bytes per second is comparable between corpora whose
// letters differ in encoded length.
std::int64_t total_bytes(const std::vector<std::string>& names) {
  std::int64_t total = 0;
  for (const std::string& name : names) total += static_cast<std::int64_t>(name.size());
  return total;
}

void report(benchmark::State& state, const std::vector<std::string>& names) {
  // To be called after the timed loop, when iterations() is final. One iteration covers the whole
  // corpus, hence the products: 10 iterations over 2000 names are 20000 items.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total_bytes(names));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(names.size()));
  // The flags multiply the value by the iterations, divide by the elapsed time and invert the
  // result, which gives seconds per name: 2000 names in 10 iterations taking 1 ms make 50 ns.
  state.counters["per_name"] = benchmark::Counter(
      static_cast<double>(names.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The division relies on a corpus that is not empty; make_names returns 2000 names.
  state.counters["avg_bytes"] =
      static_cast<double>(total_bytes(names)) / static_cast<double>(names.size());
}

// The search's hot loop: one reused buffer per worker.
void fold_into_reused_buffer(benchmark::State& state, const std::vector<std::string>& names) {
  // Declared outside the loop so that capacity gained on one name is still there for the next.
  std::string out;
  for (auto _ : state) {
    for (const std::string& name : names) {
      tovren::fold_name_into(name, out);
      benchmark::DoNotOptimize(out.data());
    }
    // The pointer handed to DoNotOptimize lets the buffer escape; this then makes the compiler
    // treat its contents as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  report(state, names);
}

// A fresh result per call, as the keyword is folded.
void fold_new_string(benchmark::State& state, const std::vector<std::string>& names) {
  for (auto _ : state) {
    for (const std::string& name : names) {
      // Built and destroyed inside the loop, so any allocation and release the result needs is
      // part of the measured time, unlike in fold_into_reused_buffer.
      std::string folded = tovren::fold_name(name);
      benchmark::DoNotOptimize(folded.data());
    }
  }
  report(state, names);
}

// What a search does first with every name: its signature, which tells
// most names that cannot hold the keyword without folding them.
void signature(benchmark::State& state, const std::vector<std::string>& names) {
  for (auto _ : state) {
    for (const std::string& name : names) {
      // The result is otherwise unused; without this the compiler could remove the work being
      // measured.
      benchmark::DoNotOptimize(tovren::name_signature(name));
    }
  }
  report(state, names);
}

// The second argument becomes the suffix of the benchmark's name, as in
// fold_into_reused_buffer/ascii. Equal suffixes mean the same corpus, so those rows can be
// compared directly.
BENCHMARK_CAPTURE(fold_into_reused_buffer, ascii, ascii_names());
BENCHMARK_CAPTURE(fold_into_reused_buffer, vietnamese, vietnamese_names());
BENCHMARK_CAPTURE(fold_into_reused_buffer, mixed_script, mixed_names());
BENCHMARK_CAPTURE(fold_new_string, ascii, ascii_names());
BENCHMARK_CAPTURE(fold_new_string, vietnamese, vietnamese_names());
BENCHMARK_CAPTURE(fold_new_string, mixed_script, mixed_names());
BENCHMARK_CAPTURE(signature, ascii, ascii_names());
BENCHMARK_CAPTURE(signature, vietnamese, vietnamese_names());
BENCHMARK_CAPTURE(signature, mixed_script, mixed_names());

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
