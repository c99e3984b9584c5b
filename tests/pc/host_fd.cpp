#include "host_fd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace test_host {

Pipe make_pipe() {
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("pipe");
    return {p[0], p[1]};
}

void write_all(int fd, std::string_view bytes) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write");
}

void close_fd(int fd) { close(fd); }

void write_after(int fd, std::string_view bytes, int ms) {
    pid_t child = fork();
    if (child == 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        (void)!write(fd, bytes.data(), bytes.size());
        _exit(0);
    }
    if (child < 0) throw std::runtime_error("fork");
}

int temp_file_with(std::string_view bytes) {
    std::FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    return dup(fileno(f));
}

}  // namespace test_host
