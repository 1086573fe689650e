// list_hash_bench.cpp - speed of the two bulk operations the account and share
// modules lean on: sorting 100,000 mixed-script names in the case-insensitive order
// (a list of users or shares in mode 0x10), and filling a string hash with 100,000
// keys (a large settings file or account map).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kora/hash.h"
#include "kora/list.h"

namespace {

constexpr int kCount = 100000;

// Names in Latin with accents, Greek, Cyrillic, CJK and mixed case, all distinct.
std::vector<std::string> MixedNames() {
	static const char *const stems[] = {"user", "Émile", "zoë", "ADMIN", "Ωmega", "борис",
	                                    "日本語", "중문", "straße", "Çelik", "ÅSA", "backup"};
	std::vector<std::string> names;
	names.reserve(kCount);
	unsigned seed = 12345;
	for (int i = 0; i < kCount; ++i) {
		seed = seed * 1103515245u + 12345u;
		names.push_back(std::string(stems[(seed >> 16) % 12]) + std::to_string(seed % 1000003) +
		                "_" + std::to_string(i));
	}
	return names;
}

PKLIBSZLIST FilledList(const std::vector<std::string> &names) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(4 * 1024 * 1024);
	for (const std::string &name : names)
		KLIBSzListPush(&list, name.c_str());
	return list;
}

void BM_SortCaseInsensitive100k(benchmark::State &state) {
	std::vector<std::string> names = MixedNames();
	for (auto _ : state) {
		state.PauseTiming();
		PKLIBSZLIST list = FilledList(names);
		state.ResumeTiming();
		KLIBSzListSort(list, KLIB_SZLIST_SORT_CASE);
		benchmark::DoNotOptimize(list->rgszItem[0]);
		state.PauseTiming();
		KLIBSzListFree(list);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SortCaseInsensitive100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortByteOrder100k(benchmark::State &state) {
	std::vector<std::string> names = MixedNames();
	for (auto _ : state) {
		state.PauseTiming();
		PKLIBSZLIST list = FilledList(names);
		state.ResumeTiming();
		KLIBSzListSort(list, KLIB_SZLIST_SORT_BYTE);
		benchmark::DoNotOptimize(list->rgszItem[0]);
		state.PauseTiming();
		KLIBSzListFree(list);
		state.ResumeTiming();
	}
}
BENCHMARK(BM_SortByteOrder100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HashBuild100k(benchmark::State &state) {
	std::vector<std::string> names = MixedNames();
	for (auto _ : state) {
		PKLIBSZHASH hash = KLIBSzHashAlloc(0);
		for (const std::string &name : names)
			KLIBSzHashSetValue(&hash, name.c_str(), "value");
		benchmark::DoNotOptimize(hash->nItem);
		state.PauseTiming();
		KLIBSzHashFree(hash);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_HashBuild100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HashLookup100k(benchmark::State &state) {
	std::vector<std::string> names = MixedNames();
	PKLIBSZHASH hash = KLIBSzHashAlloc(0);
	for (const std::string &name : names)
		KLIBSzHashSetValue(&hash, name.c_str(), "value");
	for (auto _ : state)
		for (const std::string &name : names)
			benchmark::DoNotOptimize(SzKLIBSzHashGetValue(hash, name.c_str()));
	KLIBSzHashFree(hash);
	state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_HashLookup100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
