#pragma once
// How many of this program's reads of the office database hold a connection at once: the
// trails, the replay, the report, the day's figures at start and an export take turns on one
// connection (the limit, at first 1), so that a monitor keeps at most three sessions on the
// server (the writer's, the event watch's, a reader's) and a store's connection limit holds.
// A read of the file takes no slot.

namespace ReaderSlots {

// 0: no limit (a benchmark's readers side by side).
void setLimit(int slots);
int limit();
// Takes a slot, waiting for one at most waitMs; false when none came free in that time.
bool take(int waitMs);
void give();
// True while another read waits for a slot: a reader kept open between reads gives it up.
bool wanted();

}  // namespace ReaderSlots
