// Reading a node file into the node list, beside a plain scan of the same
// bytes for line ends through a buffer of the reader's size (the floor no
// reader can beat), and the read again into the same list (as Preview after
// Preview: no fresh memory). Medians of RUNS runs each, in MB/s, on one line:
//   parse <MB/s> scan <MB/s> ratio <parse/scan> records <N> again <MB/s> first <MB/s>
// The runs follow one untimed round of all three, whose read is given as
// "first": on a virtual machine whose host takes back the memory a guest
// leaves free, the first touch of fresh memory after an idle spell costs a
// fault in the host per small page (the first read ran at a third of the
// next ones' pace on our build machine), which says nothing of the reader.
// Run: parse_bench NODEFILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <vector>

#include "Artwork.h"
#include "pipeline/NodeFile.h"
#include "platform/Platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: parse_bench NODEFILE [RUNS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  platform::InstallPlatform(platform::CreateNativePlatform());
  const double mb = double(std::filesystem::file_size(path)) / 1e6;
  std::vector<double> parse, scan, again;
  TNodeList kept;
  size_t records = 0, lines = 0;
  double first = 0;
  try {
    {
      bench::ScanLineEnds(path);
      TNodeList nodes;
      const auto t0 = Clock::now();
      pipeline::ReadNodeFileInto(path, nodes);
      first = mb / std::chrono::duration<double>(Clock::now() - t0).count();
      pipeline::ReadNodeFileInto(path, kept);
    }
    for (int i = 0; i < runs; ++i) {
      auto t0 = Clock::now();
      lines = bench::ScanLineEnds(path);
      scan.push_back(mb / std::chrono::duration<double>(Clock::now() - t0).count());
      TNodeList nodes;  // a fresh list each time, as a first preview has
      t0 = Clock::now();
      pipeline::ReadNodeFileInto(path, nodes);
      parse.push_back(mb / std::chrono::duration<double>(Clock::now() - t0).count());
      records = nodes.size();
      t0 = Clock::now();
      pipeline::ReadNodeFileInto(path, kept);
      again.push_back(mb / std::chrono::duration<double>(Clock::now() - t0).count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "parse_bench: %s\n", e.what());
    return 1;
  }
  if (records == 0 || lines == 0) return 1;
  const double p = Median(parse), s = Median(scan);
  std::printf("parse %.0f scan %.0f ratio %.2f records %zu again %.0f first %.0f\n", p, s, p / s,
              records, Median(again), first);
  return 0;
}
