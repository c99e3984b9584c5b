#include "terminal.h"

namespace pc::terminal {
namespace {

unsigned long bell_count = 0;

}  // namespace

void bell() { ++bell_count; }
unsigned long bells() { return bell_count; }
void reset() { bell_count = 0; }

}  // namespace pc::terminal
