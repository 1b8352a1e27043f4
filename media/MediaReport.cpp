#include "media/MediaReport.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "base/Text.h"

namespace kadrello {

namespace {

// Blanks and control characters: every byte up to and including the space.
// Bytes of multi-byte UTF-8 characters are all above 0x7F and are kept.
bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

constexpr std::string_view kGeneralHeader = "일반";
constexpr std::string_view kFieldSeparator = "  : ";
constexpr std::string_view kLineEnd = "\r\n";

struct ContentTag {
    std::string_view reportName;
    std::string_view label;
};

// A value of more bytes is cut to its whole characters within the bound and
// ends in the ellipsis: the band shows at most a line of it, and the
// library's text would otherwise be copied whole into every later step.
std::string boundedValue(std::string_view value) {
    if (value.size() <= kReportValueLimit) return std::string(value);
    std::string out(value.substr(0, utf8CutBefore(value, kReportValueLimit)));
    out.append("…");
    return out;
}

constexpr std::string_view kSkipMarker = "__SKIP_TITLEX__";
constexpr std::string_view kContentSection = "콘텐츠 정보";

// Report names as the library's Korean table makes them, and the labels the
// program shows for them. The labels are also the simple general field list.
const std::array<ContentTag, 15> &contentTags() {
    static const std::array<ContentTag, 15> tags{{
        {"콘텐츠 정보-영화 이름", "콘텐츠 이름"},
        {"콘텐츠 정보-마스터 날짜", "콘텐츠 제작날짜"},
        {"콘텐츠 정보-장르", "콘텐츠 장르"},
        {"콘텐츠 정보-원본 소스 폼/이름", "콘텐츠 제작업체"},
        {"콘텐츠 정보-영화 이름/국가", "콘텐츠 제작국가"},
        {"콘텐츠 정보-법률 등급", "콘텐츠 등급"},
        {"콘텐츠 정보-길이", "콘텐츠 재생시간"},
        {"콘텐츠 정보-파일 크기", "콘텐츠 크기"},
        {"콘텐츠 정보-총 비트레이트", "콘텐츠 비트레이트"},
        {"콘텐츠 정보-저작권", "저작권 보유업체"},
        {"콘텐츠 정보-인코딩", "인코딩업체 이름"},
        {"콘텐츠 정보-영화 이름/Url", "인코딩업체 URL"},
        {"콘텐츠 정보-인코딩 프로그램", "인코딩 프로그램 이름"},
        {"콘텐츠 정보-형식", "콘텐츠 형식"},
        {"콘텐츠 정보-IMIU", "DB정보 URL"},
    }};
    return tags;
}

}  // namespace

std::vector<std::string> ContentLabels() {
    std::vector<std::string> labels;
    for (const ContentTag &tag : contentTags()) labels.emplace_back(tag.label);
    return labels;
}

void SplitText(std::string_view delimiter, std::string_view text, std::vector<std::string> &out) {
    // An empty delimiter matches nowhere: searching for it would never advance.
    if (delimiter.empty()) {
        out.emplace_back(text);
        return;
    }
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(delimiter, start)) != std::string_view::npos;
         start = hit + delimiter.size())
        out.emplace_back(text.substr(start, hit - start));
    out.emplace_back(text.substr(start));
}

std::string MediaReport::nameOf(std::string_view entry) {
    return std::string(entry.substr(0, entry.find('=')));
}

std::string MediaReport::valueOf(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(entry.substr(eq + 1));
}

std::string MediaReport::sectionOf(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::string(name.substr(0, name.find('-')));
}

std::string MediaReport::fieldOf(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    const std::size_t hyphen = name.find('-');
    return hyphen == std::string_view::npos ? std::string() : std::string(name.substr(hyphen + 1));
}

int MediaReport::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string_view entry = m_entries[i];
        if (equalsIgnoringAsciiCase(entry.substr(0, entry.find('=')), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string MediaReport::value(std::string_view name) const {
    const int i = indexOf(name);
    return i < 0 ? std::string() : valueOf(m_entries[static_cast<std::size_t>(i)]);
}

void MediaReport::setValue(std::string_view name, std::string_view newValue) {
    const int i = indexOf(name);
    if (newValue.empty()) {
        if (i >= 0) erase(static_cast<std::size_t>(i));
        return;
    }
    std::string entry;
    entry.reserve(name.size() + 1 + newValue.size());
    entry.append(name).append("=").append(newValue);
    if (i >= 0)
        m_entries[static_cast<std::size_t>(i)] = std::move(entry);
    else
        m_entries.push_back(std::move(entry));
}

void MediaReport::insert(std::size_t pos, std::string entry) {
    pos = std::min(pos, m_entries.size());
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
}

void MediaReport::erase(std::size_t pos) {
    if (pos < m_entries.size())
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(pos));
}

void ParseReportText(std::string_view text, MediaReport &report) {
    // A field met again replaces the earlier entry of its name in place and
    // an empty value removes it, as setValue does; the entries are found by
    // their folded name in a table, so that a report of tens of thousands of
    // fields (hundreds of streams) costs once per line. Removed entries are
    // only marked until the end.
    std::vector<std::string> entries = report.entries();
    std::vector<bool> removed(entries.size(), false);
    // For each folded name, the live entries of that name, first first.
    std::unordered_map<std::string, std::vector<std::size_t>> where;
    for (std::size_t i = 0; i < entries.size(); ++i)
        where[asciiLowered(MediaReport::nameOf(entries[i]))].push_back(i);

    std::string section;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (bool last = false; !last;) {
        const std::size_t end = text.find(kLineEnd, start);
        last = end == std::string_view::npos;
        const std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
        start = last ? text.size() : end + kLineEnd.size();

        if (line.find(kSkipMarker) != std::string_view::npos) continue;
        pieces.clear();
        SplitText(kFieldSeparator, line, pieces);
        const std::string_view field = trim(pieces[0]);
        if (field.empty()) continue;
        if (pieces.size() == 1) {
            section = field == kGeneralHeader ? std::string(kContentSection) : std::string(field);
            continue;
        }
        const std::string_view value = trim(pieces[1]);
        if (section == kContentSection && (field == "형식/정보" || field == "제목")) continue;
        std::string name = section;
        name.append("-").append(field);

        std::vector<std::size_t> &same = where[asciiLowered(name)];
        if (value.empty()) {
            if (!same.empty()) {
                removed[same.front()] = true;
                same.erase(same.begin());
            }
            continue;
        }
        std::string entry = name + "=" + boundedValue(value);
        if (!same.empty()) {
            entries[same.front()] = std::move(entry);
        } else {
            same.push_back(entries.size());
            entries.push_back(std::move(entry));
            removed.push_back(false);
        }
    }

    MediaReport parsed;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!removed[i]) parsed.append(std::move(entries[i]));
    report = std::move(parsed);

    // The content tags open the report, in table order, under the program's labels.
    std::size_t insertAt = 0;
    for (const ContentTag &tag : contentTags()) {
        const int found = report.indexOf(tag.reportName);
        if (found < 0) continue;
        const std::string value =
            MediaReport::valueOf(report.entries()[static_cast<std::size_t>(found)]);
        report.erase(static_cast<std::size_t>(found));
        std::string entry(kContentSection);
        entry.append("-").append(tag.label).append("=").append(value);
        report.insert(insertAt++, std::move(entry));
    }
}

}  // namespace kadrello
