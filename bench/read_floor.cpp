// The floor under the filter's time on a file: reads the file in pieces of the filter's size
// into one buffer and looks at every byte once (an XOR of all 8-byte words, printed so that
// nothing is left out). `cat` copies the bytes without looking at them; the filter must at
// least do this much more.
//
//   read_floor FILE [piece-bytes]
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: read_floor FILE [piece-bytes]\n", stderr);
        return 2;
    }
    const size_t piece = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : size_t{512} << 10;
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0 || piece < 8) return 1;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[piece]);
    uint64_t sum = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.get(), piece);
        if (got < 0) return 1;
        if (got == 0) break;
        for (ssize_t i = 0; i + 8 <= got; i += 8) {
            uint64_t word;
            std::memcpy(&word, buffer.get() + i, 8);
            sum ^= word;
        }
    }
    close(fd);
    std::printf("%016llx\n", static_cast<unsigned long long>(sum));
    return 0;
}
