#include "com_ports.h"

namespace pc::serial {

void power_on() {}

}  // namespace pc::serial
