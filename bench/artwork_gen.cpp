// Writes generated artwork of N segments as a node file and as an SVG of the
// same outlines (bench/Artwork.h), for scripts/bench.sh.
// Run: artwork_gen SEGMENTS NODEFILE SVGFILE
#include <cstdio>
#include <cstdlib>

#include "Artwork.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: artwork_gen SEGMENTS NODEFILE SVGFILE\n");
    return 2;
  }
  const long n = std::atol(argv[1]);
  if (n <= 0 || !bench::WriteArtwork(n, argv[2], argv[3])) {
    std::fprintf(stderr, "artwork_gen: bad count or unwritable file\n");
    return 1;
  }
  return 0;
}
