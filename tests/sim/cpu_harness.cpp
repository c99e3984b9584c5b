#include "cpu_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

namespace hc11::test {

void RamBus::load(std::uint16_t at, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) mem[(at + i) & 0xFFFF] = bytes[i];
}

void RamBus::set16(std::uint16_t at, std::uint16_t v) {
    mem[at] = static_cast<std::uint8_t>(v >> 8);
    mem[(at + 1) & 0xFFFF] = static_cast<std::uint8_t>(v);
}

std::uint16_t RamBus::get16(std::uint16_t at) const {
    return static_cast<std::uint16_t>(mem[at] << 8 | mem[(at + 1) & 0xFFFF]);
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hc11cpu-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int run(const std::string& command, std::string* output) {
    std::string full = command + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (output != nullptr) *output = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tool(std::string_view name) {
#ifdef HC11_TOOL_DIR
    std::filesystem::path configured = std::filesystem::path(HC11_TOOL_DIR) / name;
    if (std::filesystem::exists(configured)) return configured.string();
#endif
    return std::string(name);
}

namespace {

void write_file(const std::string& path, std::string_view text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void must(const std::string& command, const char* what) {
    std::string out;
    if (run(command, &out) != 0)
        throw std::runtime_error(std::string(what) + " failed (is binutils-m68hc1x installed?):\n" + command + "\n" + out);
}

}  // namespace

std::vector<std::uint8_t> assemble(std::string_view source, std::uint16_t origin) {
    TempDir dir;
    write_file(dir.file("p.s"), std::string("\t.text\n") + std::string(source) + "\n");
    std::ostringstream script;
    script << "SECTIONS { .text 0x" << std::hex << origin << " : { *(.text) *(.data) } }\n";
    write_file(dir.file("p.ld"), script.str());
    must(tool("m68hc11-as") + " -o " + dir.file("p.o") + " " + dir.file("p.s"), "m68hc11-as");
    must(tool("m68hc11-ld") + " -T " + dir.file("p.ld") + " -e 0 -o " + dir.file("p.elf") + " " + dir.file("p.o"),
         "m68hc11-ld");
    must(tool("m68hc11-objcopy") + " -O binary -j .text " + dir.file("p.elf") + " " + dir.file("p.bin"),
         "m68hc11-objcopy");
    return read_file(dir.file("p.bin"));
}

}  // namespace hc11::test
