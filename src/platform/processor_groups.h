#pragma once
// Windows gathers logical processors into groups of at most 64, and a thread
// runs inside one group: a worker per processor reaches every processor only
// when the workers are spread over the groups. This is the arithmetic of that
// spread, free of system calls so that it is tested on any host.

#include <span>

namespace hv::platform {

// Every active processor of every group; `active` holds each group's count
// in group order.
unsigned total_processors(std::span<const unsigned> active);

// The group of worker `index` of a set with one worker per processor:
// group 0 takes the first active[0] workers, group 1 the next active[1], and
// so on. An index past the total starts again at group 0; with no processors
// at all every worker goes to group 0.
unsigned group_of_worker(std::span<const unsigned> active, unsigned index);

}  // namespace hv::platform
