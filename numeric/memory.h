// How much memory this process may still take, for work that sizes itself to
// it: the least of the machine's available memory, the room left under the
// process's address-space limit (ulimit -v) and under its control group's
// limit; and the text of an amount for messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace welkap {

struct MemoryRoom {
  double bytes;       // what may still be allocated (a huge value when nothing says)
  double per_thread;  // what each thread started costs of it: its stack, and under an
                      // address-space limit the allocator's arena it reserves
};
MemoryRoom memory_room();

// How many items of a loop over count may run at once when each holds
// bytes_each: threads (0: every core) at most, as many as the room holds, and at
// least one.
int items_in_flight(double bytes_each, std::size_t count, int threads);

// "12.5 GB", "640 MB", "3 kB": three significant figures at most, decimal units.
std::string memory_text(double bytes);

}  // namespace welkap
