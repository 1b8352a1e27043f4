// The media report parser fed an arbitrary text in place of the media
// library's report. Each entry it leaves must be "name=value" with a value
// (an empty value removes an entry).

#include <cstdint>
#include <string>
#include <string_view>

#include "media/MediaReport.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace kadrello::fuzz;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    kadrello::MediaReport report;
    kadrello::ParseReportText(text, report);

    for (const std::string &entry : report.entries()) {
        const std::size_t eq = entry.find('=');
        check(eq != std::string::npos && eq + 1 < entry.size(), "entry without a value: " + entry);
    }
    return 0;
}
