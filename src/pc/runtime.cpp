// Library helpers the DOS compilers had and the C library lacks.
#include "pc/pc.h"

#include <sys/stat.h>

#include <cctype>

char* strupr(char* s) {
    for (char* p = s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return s;
}

// Radix 2 to 36 (else an empty string); a negative value gets a minus sign
// in radix 10 only, other radixes show it as unsigned. The caller's buffer
// must hold 34 bytes for radix 2 (33 for the digits of an int plus the end).
char* itoa(int value, char* buffer, int radix) {
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    bool negative = radix == 10 && value < 0;
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[40];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    char* out = buffer;
    if (negative) *out++ = '-';
    while (n) *out++ = digits[--n];
    *out = '\0';
    return buffer;
}

long filelength(int handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}
