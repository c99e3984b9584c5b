// Pipes and delayed writes for the tests, kept apart from pc.h (whose DOS
// sleep() cannot share a translation unit with <unistd.h>).
#pragma once

#include <string_view>

namespace test_host {

struct Pipe {
    int read_end, write_end;
};

Pipe make_pipe();
void write_all(int fd, std::string_view bytes);
void close_fd(int fd);
// Writes `bytes` to `fd` from a child process after `ms` milliseconds.
void write_after(int fd, std::string_view bytes, int ms);
// Opens a new temporary file holding `bytes`; returns its descriptor.
int temp_file_with(std::string_view bytes);

}  // namespace test_host
