// Replays saved inputs through a fuzz target's entry function, for builds
// without libFuzzer: the ordinary build keeps every saved finding as a test.
//
// Arguments are input files. The run fails when one is missing, when the
// target aborts on one, or when the process's peak resident memory passes
// the bound that the fuzzer runs under (KADRELLO_REPLAY_RSS_MB, default 512).

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

long rssBoundMb() {
    const char *text = std::getenv("KADRELLO_REPLAY_RSS_MB");
    long bound = text && *text ? std::strtol(text, nullptr, 10) : 512;
    // AddressSanitizer's shadow memory and its 256 MB quarantine of freed blocks
    // count as resident too.
    if (kAddressSanitizer) bound = bound * 2 + 256;
    return bound;
}

long peakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
        return 2;
    }
    const long bound = rssBoundMb();
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            std::fprintf(stderr, "replay: %s is not a file\n", argv[i]);
            return 1;
        }
        const std::string input = kadrello::fuzz::readFile(path);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
        const long peak = peakRssMb();
        std::printf("replay %s: done, peak memory %ld MB\n", argv[i], peak);
        if (peak > bound) {
            std::fprintf(stderr,
                         "replay: %s took the peak memory to %ld MB, over the bound of %ld MB\n",
                         argv[i], peak, bound);
            return 1;
        }
    }
    std::printf("%d inputs replayed\n", argc - 1);
    return 0;
}
