#include "trace.h"

#include <stdexcept>

namespace fwtest {
namespace {

std::string field(const TraceEvent& ev, const std::string& key) {
    const auto it = ev.find(key);
    return it == ev.end() ? std::string() : it->second;
}

std::string kind(const TraceEvent& ev) { return field(ev, "event"); }

// Board time, in milliseconds of simulated time.
double time_ms(const TraceEvent& ev) {
    const std::string t = field(ev, "t_ms");
    if (t.empty()) throw std::runtime_error("trace event without a time");
    return std::stod(t);
}

bool is_reset_of(const TraceEvent& ev, Since since) {
    if (kind(ev) != "reset") return false;
    return field(ev, "mode") == (since == Since::normal_reset ? "expanded" : "bootstrap");
}

}  // namespace

std::vector<PortWrite> port_writes(const std::vector<TraceEvent>& trace, const std::string& port, Since since) {
    std::vector<PortWrite> writes;
    for (const TraceEvent& ev : trace) {
        if (is_reset_of(ev, since)) writes.clear();
        else if (kind(ev) == "port" && field(ev, "port") == port)
            writes.push_back({time_ms(ev), static_cast<std::uint8_t>(std::stoul(field(ev, "value"), nullptr, 0))});
    }
    return writes;
}

std::vector<double> toggles(const std::vector<PortWrite>& writes, std::uint8_t mask) {
    std::vector<double> times;
    for (std::size_t i = 1; i < writes.size(); ++i)
        if ((writes[i].value ^ writes[i - 1].value) & mask) times.push_back(writes[i].ms);
    return times;
}

}  // namespace fwtest
