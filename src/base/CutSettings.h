// How the built-in driver's knife cuts. These settings belong to a cutter
// queue (kept in the queue store, edited in its properties dialog), not to the
// device-mode block, whose layout is fixed.
#pragma once

namespace support {

// The order the knife takes the outlines in.
enum class CutOrdering {
  // Enclosed outlines before the ones round them (a letter's counter before
  // the letter, so the vinyl is still held), and short travel between them.
  InnerFirst,
  // As the artwork lists them.
  File,
};

// Where the knife goes once the job is cut.
enum class AfterCut {
  Feed,  // FeedMm past the work along the feed, so it can be taken off
  Park,  // back to the origin
  Stay,  // lifted where the last cut ended
};

struct CutSettings {
  // A closed outline is cut on past its start by this much, so its start and
  // end meet cleanly when weeding.
  double OvercutMm = 0.5;
  // A swivel knife's tip trails the holder's axis by this much; the holder's
  // path is compensated for it. 0: a tangential knife, nothing to compensate.
  double BladeOffsetMm = 0;
  // With an offset, a turn sharper than this swivels the blade round its tip on
  // an arc; gentler turns are taken as they come.
  double CornerAngleDeg = 30;
  CutOrdering Order = CutOrdering::InnerFirst;
  // A rectangle this far round the artwork, cut last, so the job weeds and
  // comes off the roll as one piece; 0: none.
  double WeedBorderMm = 0;
  AfterCut After = AfterCut::Feed;
  double FeedMm = 10;

  bool operator==(const CutSettings&) const = default;
};

}  // namespace support
