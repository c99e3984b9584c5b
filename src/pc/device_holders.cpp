#include "pc/device_holders.h"

#include "pc/host_serial.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pc {
namespace {

// A holder list stops growing here: enough to say who to close.
constexpr int holders_shown = 3;

bool all_digits(const char* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// Whether process `pid` has a descriptor open on the character device `device`.
bool holds(const std::string& pid, dev_t device) {
    std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;  // gone, or not ours to look at
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (!all_digits(e->d_name)) continue;
        struct stat st {};
        if (::stat((fds + "/" + e->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string process_name(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "a process" : name;
}

void add_holder(std::string* list, int* shown, const std::string& pid) {
    if (*shown > holders_shown) return;
    if ((*shown)++ == holders_shown) {
        *list += ", ...";
        return;
    }
    if (!list->empty()) *list += ", ";
    *list += process_name(pid) + " (pid " + pid + ")";
}

// The processes holding an flock on the device node (serial programs lock
// the ports they use), from /proc/locks: "1: FLOCK ADVISORY WRITE pid
// maj:min:inode ...", the node's file system in hex and its inode.
std::string lock_holders(const struct stat& node, const std::string& self) {
    std::ifstream in("/proc/locks");
    std::string line, list;
    int shown = 0;
    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%lu", major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long>(node.st_ino));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, pid, at;
        fields >> number >> kind;
        if (kind == "->") fields >> kind;  // a waiter for the lock above
        fields >> advisory >> access >> pid >> at;
        if (kind == "FLOCK" && at == where && pid != self) add_holder(&list, &shown, pid);
    }
    return list;
}

// Every other process with a descriptor open on the device.
std::string open_holders(const struct stat& node, const std::string& self) {
    DIR* proc = opendir("/proc");
    if (!proc) return "";
    std::string list;
    int shown = 0;
    // Past the holders shown ("..." added) the list is what it will be.
    for (dirent* e; shown <= holders_shown && (e = readdir(proc)) != nullptr;)
        if (all_digits(e->d_name) && self != e->d_name && holds(e->d_name, node.st_rdev))
            add_holder(&list, &shown, e->d_name);
    closedir(proc);
    return list;
}

// The other processes holding the device at `path`, as
// "picocom (pid 1234)", joined with ", "; "" when none can be found.
std::string device_holders(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return "";
    std::string self = std::to_string(getpid());
    std::string locks = lock_holders(node, self);
    return locks.empty() ? open_holders(node, self) : locks;
}

}  // namespace

std::string busy_reason(const std::string& path) {
    std::string holders = device_holders(path);
    if (holders.empty()) return describe(OpenFailure::busy, 0);
    return "busy: held by " + holders + "; close that program first";
}

}  // namespace pc
