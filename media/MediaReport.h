#pragma once
// The media report: an ordered list of "section-field=value" entries.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kadrello {

// Appends to `out` the pieces of `text` between occurrences of `delimiter`;
// the piece after the last match is always appended, even when empty.
void SplitText(std::string_view delimiter, std::string_view text, std::vector<std::string> &out);

class MediaReport {
public:
    // Entries as "name=value", in report order.
    const std::vector<std::string> &entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // Index of the entry named `name` (Latin letters compared without case), or -1.
    int indexOf(std::string_view name) const;
    // Value of the entry named `name`, empty when absent.
    std::string value(std::string_view name) const;
    // Replaces in place, appends, or removes the entry when `value` is empty.
    void setValue(std::string_view name, std::string_view value);

    void insert(std::size_t pos, std::string entry);
    void erase(std::size_t pos);
    void append(std::string entry) { m_entries.push_back(std::move(entry)); }

    static std::string nameOf(std::string_view entry);
    static std::string valueOf(std::string_view entry);
    // The section and the field of an entry (or of a bare name): the name is
    // split at its first "-" only, so a field that holds a hyphen of its own
    // ("Maximum Frame-Average Light Level") stays whole. A name without "-"
    // is all section and has an empty field.
    static std::string sectionOf(std::string_view entry);
    static std::string fieldOf(std::string_view entry);

private:
    std::vector<std::string> m_entries;
};

// The most bytes of one value a report keeps (see ParseReportText): more
// than a line of the widest band shows.
inline constexpr std::size_t kReportValueLimit = 4096;

// Parses the media-information library's text report (lines ending in CR LF)
// into `report`: drops hidden and empty lines, files "field  : value" lines
// under their section ("일반" becomes "콘텐츠 정보"), drops the general title and
// format/info and moves the content tags to the front under their labels.
// Values stay as the library prints them, units included ("1 280 픽셀",
// "338 kb/s"), but a value longer than kReportValueLimit bytes is cut there,
// at a character boundary, and ends in "…". Entries are added to whatever
// `report` already holds. The cost grows with the length of the text only.
void ParseReportText(std::string_view text, MediaReport &report);

// The fifteen content labels, in the order in which the content tags open the report.
std::vector<std::string> ContentLabels();

}  // namespace kadrello
