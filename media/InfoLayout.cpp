/*
 * Turns a media report into a list of text commands and a band height. layoutInfoBand picks each
 * section's rule and feeds titles and entries to a BandCursor. The cursor tracks the running y
 * offset and stops drawing once the height bound is near; its finish adds the count of skipped
 * entries and the bottom margin. Text is measured only through the InfoTextWidth function passed
 * in, and fitInfoText and wrapInfoText shorten or break text by halving over character boundaries.
 * infoGeometryFor scales every text-bound measure from the 9-point constants, and infoColumnsFor
 * picks the wide or narrow columns from the band width.
 */
#include "media/InfoLayout.h"

#include <algorithm>
#include <string_view>

#include "base/Text.h"
#include "settings/JobSettings.h"

namespace kadrello {

namespace {

// Matching is over the whole field name with ASCII case ignored; an empty list matches nothing.
bool inSimpleList(const std::vector<std::string> &list, std::string_view field) {
    return std::any_of(list.begin(), list.end(), [&](const std::string &entry) {
        return equalsIgnoringAsciiCase(entry, field);
    });
}

// How the band draws the entries of one section: its form (0 or less not at
// all, 1 the fields of `simple` only, 2 or more every field).
struct SectionRule {
    std::int32_t form = 0;
    const std::vector<std::string> *simple = nullptr;

    // The form is tested first, so `simple` is read only for form 1. ruleOf sets it for every form
    // above 0, and the default rule (form 0) never touches the null pointer.
    bool draws(const std::string &field) const {
        return form >= 2 || (form == 1 && inSimpleList(*simple, field));
    }
};

// Lays titles and entries out from the top of the band down, until the next
// one would end past the height bound; from then on it counts the entries
// instead, for the last line.
class BandCursor {
public:
    // m_lastTop leaves two line pitches under the last top: at 9 points that is 4500 - 30 = 4470.
    // The referenced columns, geometry and width must outlive the cursor; layoutInfoBand keeps
    // them as locals.
    BandCursor(const InfoColumns &columns, const InfoGeometry &geometry, const InfoTextWidth &width)
        : m_columns(columns),
          m_geometry(geometry),
          m_width(width),
          m_lastTop(geometry.maxHeight - 2 * geometry.linePitch) {}

    // A title goes in only when one entry still fits under it.
    void title(const std::string &section) {
        // Once full, titles are neither drawn nor counted; only entries add to the omitted count.
        if (m_full) return;
        // Example at 9 points: a title is still placed at offset 4435 (4435 + 15 + 20 = 4470) but
        // not at 4440.
        if (m_offset + m_geometry.titleGap + m_geometry.titlePitch > m_lastTop) {
            m_full = true;
            return;
        }
        m_offset += m_geometry.titleGap;
        const int points = m_geometry.titlePoints;
        m_layout.commands.push_back({fit(section, 0, m_columns.titleWidth, points, true),
                                     m_columns.left, static_cast<int>(m_offset), points, true});
        m_offset += m_geometry.titlePitch;
    }

    void entry(const std::string &field, const std::string &value) {
        std::vector<std::string> valueLines;
        if (!m_full) {
            // In the narrow form `below` is the value lines drawn under the field name; a wide
            // entry uses a single line, so only the offset itself is tested against m_lastTop.
            valueLines = valueLinesOf(value);
            const std::int64_t below =
                m_columns.narrow
                    ? static_cast<std::int64_t>(valueLines.size()) * m_geometry.linePitch
                    : 0;
            // Narrow with three value lines at 9 points: offset 4425 passes (4425 + 45 = 4470),
            // 4430 does not.
            if (m_offset + below > m_lastTop) m_full = true;
        }
        // Full is sticky: a later, shorter entry that would still fit is counted too, so the count
        // line always follows the last drawn entry.
        if (m_full) {
            ++m_omitted;
            return;
        }
        const int y = static_cast<int>(m_offset);
        m_layout.commands.push_back(line(
            fit(field, 0, m_columns.fieldWidth, m_geometry.linePoints, false), m_columns.left, y));
        // The narrow form moves the offset down one pitch per value line and records the same rows
        // in addedHeight, which painting adds to the drawing band's clip; the final pitch below is
        // the field line's own.
        if (m_columns.narrow) {
            for (std::string &text : valueLines) {
                m_offset += m_geometry.linePitch;
                m_layout.addedHeight += m_geometry.linePitch;
                m_layout.commands.push_back(
                    line(std::move(text), m_columns.valueX, static_cast<int>(m_offset)));
            }
        } else {
            // valueLinesOf returns exactly one line in the wide form, so front() exists.
            m_layout.commands.push_back(line(std::move(valueLines.front()), m_columns.valueX, y));
        }
        m_offset += m_geometry.linePitch;
    }

    InfoBandLayout finish() {
        // The count line sits at the offset after the last drawn entry, which the entry test kept
        // at least one pitch above the bound.
        if (m_omitted > 0) {
            m_layout.commands.push_back(
                line(fit(omittedEntriesText(m_omitted), 0, m_columns.titleWidth,
                         m_geometry.linePoints, false),
                     m_columns.left, static_cast<int>(m_offset)));
            m_offset += m_geometry.linePitch;
        }
        // With nothing drawn, bandHeight is only the bottom margin. The layout is moved out, so
        // finish is meant to be called once.
        m_layout.bandHeight = m_offset + m_geometry.bottomMargin;
        return std::move(m_layout);
    }

private:
    InfoTextCommand line(std::string text, int x, int y) const {
        return {std::move(text), x, y, m_geometry.linePoints, false};
    }

    std::string fit(std::string_view text, std::size_t keep, int maxWidth, int points,
                    bool bold) const {
        return fitInfoText(text, keep, maxWidth, points, bold, m_width);
    }

    // A wide band's value is one line behind ": "; a narrow band's wraps
    // under its field name.
    std::vector<std::string> valueLinesOf(const std::string &value) const {
        if (m_columns.narrow)
            return wrapInfoText(value, m_columns.valueWidth, kInfoNarrowValueLines,
                                m_geometry.linePoints, false, m_width);
        return {fit(": " + value, 2, m_columns.valueWidth, m_geometry.linePoints, false)};
    }

    const InfoColumns &m_columns;
    const InfoGeometry &m_geometry;
    const InfoTextWidth &m_width;
    // An entry goes in only when its lines and one more (the count of those
    // left out) end within the bound.
    const std::int64_t m_lastTop;
    InfoBandLayout m_layout;
    std::int64_t m_offset = 0;
    bool m_full = false;
    std::size_t m_omitted = 0;
};

}  // namespace

std::string fitInfoText(std::string_view text, std::size_t keep, int maxWidth, int points,
                        bool bold, const InfoTextWidth &width) {
    // The full text is measured first, so a text that fits costs one call.
    if (width(text, points, bold) <= maxWidth) return std::string(text);
    // Clamped so that a `keep` past the text's end cannot index beyond it.
    keep = std::min(keep, text.size());

    // Cuts fall between whole characters behind the kept bytes.
    std::vector<std::size_t> cuts;
    for (std::size_t i = keep; i < text.size(); ++i)
        if (!isUtf8Continuation(text[i])) cuts.push_back(i);
    if (cuts.empty()) return std::string(text);  // nothing but the kept bytes

    // Trailing blanks before the cut are dropped but never into the kept bytes: ": abc def" cut at
    // 6 gives ": abc" plus the ellipsis.
    auto shortened = [&](std::size_t cut) {
        std::string_view head = text.substr(0, cut);
        while (head.size() > keep && head.back() == ' ') head.remove_suffix(1);
        std::string out(head);
        out.append(kInfoEllipsis);
        return out;
    };
    // The width of a shortened text grows with the cut, so the longest one
    // that fits is found by halving. cuts[0] (nothing but the kept bytes) is
    // the answer when no longer cut fits.
    std::size_t low = 0, high = cuts.size();
    // low always indexes a cut that fits or cuts[0]; high one that does not, or the end. The whole
    // text already failed, so the full length is never retried.
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (width(shortened(cuts[mid]), points, bold) <= maxWidth)
            low = mid;
        else
            high = mid;
    }
    return shortened(cuts[low]);
}

std::vector<std::string> wrapInfoText(std::string_view text, int maxWidth, int maxLines, int points,
                                      bool bold, const InfoTextWidth &width) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    for (;;) {
        // Blanks at the start of a continuation line are dropped; the first line keeps its leading
        // blanks.
        if (!lines.empty())
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // The last allowed line, or a rest that fits, ends the loop; fitInfoText returns a fitting
        // rest unchanged and cuts an overlong last line with the ellipsis. With maxLines 3 this
        // happens on the third pass at the latest.
        if (static_cast<int>(lines.size()) + 1 >= maxLines ||
            width(rest, points, bold) <= maxWidth) {
            // An empty text yields one empty line, but an empty rest left after a break adds
            // nothing.
            if (lines.empty() || !rest.empty())
                lines.push_back(fitInfoText(rest, 0, maxWidth, points, bold, width));
            return lines;
        }
        // Ends of whole characters; the longest head that fits is found by
        // halving, since a head's width grows with its length.
        std::vector<std::size_t> ends;
        // low starts at 0 and is never tested, so ends[0], the end of the first character, is the
        // fallback head even when wider than maxWidth.
        for (std::size_t i = 1; i <= rest.size(); ++i)
            if (i == rest.size() || !isUtf8Continuation(rest[i])) ends.push_back(i);
        std::size_t low = 0, high = ends.size();
        while (high - low > 1) {
            const std::size_t mid = low + (high - low) / 2;
            if (width(rest.substr(0, ends[mid]), points, bold) <= maxWidth)
                low = mid;
            else
                high = mid;
        }
        std::size_t cut = ends[low];
        std::size_t next = cut;
        // The search includes the byte just past the head, so a blank right after the fitting text
        // still allows a break there; a blank at index 0 is ignored so no line is empty. Example:
        // rest "ab cd ef" with a fitting 7-byte head gives cut 5, line "ab cd", rest "ef".
        const std::size_t blank = rest.substr(0, cut + 1).find_last_of(' ');
        if (blank != std::string_view::npos && blank > 0) {
            cut = blank;
            next = blank + 1;
        }
        std::string_view line = rest.substr(0, cut);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        lines.emplace_back(line);
        // next is at least one byte, so every pass shortens the rest and the loop ends.
        rest.remove_prefix(next);
    }
}

std::string omittedEntriesText(std::size_t omitted) {
    return std::to_string(omitted) + "개 항목 생략";
}

std::int64_t drawingBandHeight(std::size_t entryCount, const InfoGeometry &geometry) {
    // Example at 9 points: 20 entries give 20 * 15 + 110 = 410 rows.
    return static_cast<std::int64_t>(entryCount) * geometry.linePitch + geometry.drawingExtra;
}

InfoGeometry infoGeometryFor(std::int32_t points) {
    constexpr SettingField sizes = settingField("AIfontsize");
    // A size outside the AIfontsize setting's bounds falls back to 9 points instead of failing.
    if (points < sizes.minimum || points > sizes.maximum) points = kInfoLinePoints;
    // Half up: 9 points give the constants themselves.
    const auto scaled = [points](std::int64_t measure) {
        return (measure * points + kInfoLinePoints / 2) / kInfoLinePoints;
    };
    InfoGeometry g;
    g.linePoints = points;
    g.titlePoints = static_cast<int>(scaled(kInfoTitlePoints));
    g.linePitch = static_cast<int>(scaled(kInfoLinePitch));
    g.titleGap = static_cast<int>(scaled(kInfoTitleGap));
    g.titlePitch = static_cast<int>(scaled(kInfoTitlePitch));
    g.bottomMargin = static_cast<int>(scaled(kInfoBottomMargin));
    // Only the distance from the left margin scales; the margin itself stays at kInfoTextX.
    g.valueX = kInfoTextX + static_cast<int>(scaled(kInfoValueX - kInfoTextX));
    g.narrowBelow = static_cast<int>(scaled(kInfoNarrowBelow));
    // drawingExtra has no named constant, so the default member's 110 is scaled.
    g.drawingExtra = static_cast<int>(scaled(InfoGeometry{}.drawingExtra));
    g.maxHeight = scaled(kInfoBandMaxHeight);
    return g;
}

InfoColumns infoColumnsFor(int bandWidth, const InfoGeometry &geometry) {
    InfoColumns columns;
    // At 9 points the test reads bandWidth - 240 < 80, so bands under 320 pixels are narrow. Width
    // 300: left 4, title and field width 292, values at 12 and 284 wide. Width 800: title width
    // 760, field width 195, values at 220 and 560 wide.
    columns.narrow = bandWidth - kInfoRightMargin - geometry.valueX < geometry.narrowBelow;
    columns.left = columns.narrow ? kInfoNarrowMargin : kInfoTextX;
    const int right = columns.narrow ? kInfoNarrowMargin : kInfoRightMargin;
    columns.titleWidth = bandWidth - right - columns.left;
    columns.fieldWidth =
        columns.narrow ? columns.titleWidth : geometry.valueX - kInfoColumnGap - columns.left;
    columns.valueX = columns.narrow ? columns.left + kInfoNarrowIndent : geometry.valueX;
    columns.valueWidth = bandWidth - right - columns.valueX;
    return columns;
}

std::string_view infoSectionKind(std::string_view section) {
    // Only a trailing " #" followed by one or more digits is stripped: "Text #3" gives "Text",
    // while "Text #" and "Text #3a" stay whole.
    const std::size_t mark = section.rfind(" #");
    if (mark == std::string_view::npos || mark + 2 == section.size()) return section;
    for (std::size_t i = mark + 2; i < section.size(); ++i)
        if (section[i] < '0' || section[i] > '9') return section;
    return section.substr(0, mark);
}

InfoBandLayout layoutInfoBand(const MediaReport &report,
                              const std::vector<std::string> &simpleGeneral,
                              const std::vector<std::string> &simpleVideo,
                              const std::vector<std::string> &simpleAudio,
                              std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                              std::int32_t AIAudioInfo, int bandWidth, const InfoTextWidth &width,
                              const InfoBandFont &font) {
    const auto ruleOf = [&](const std::string &section) -> SectionRule {
        const std::string_view kind = infoSectionKind(section);
        // The general section is matched whole, while video and audio match by kind, so numbered
        // tracks share one setting and one simple list; any other section gets form 0 and is
        // skipped.
        if (section == kGeneralSection) return {AIGeneralInfo, &simpleGeneral};
        if (kind == kVideoSection) return {AIvideoInfo, &simpleVideo};
        if (kind == kAudioSection) return {AIAudioInfo, &simpleAudio};
        return {};
    };

    const InfoGeometry geometry = infoGeometryFor(font.points);
    const InfoColumns columns = infoColumnsFor(bandWidth, geometry);
    BandCursor cursor(columns, geometry, width);
    std::string previousSection;
    SectionRule rule;
    for (const std::string &entry : report.entries()) {
        const std::string section = MediaReport::sectionOf(entry);
        // A title is drawn on each change of section, even when none of its fields then pass the
        // simple list, and again when a section recurs after another.
        if (section != previousSection) {
            previousSection = section;
            rule = ruleOf(section);
            if (rule.form >= 1) cursor.title(section);
        }
        const std::string field = MediaReport::fieldOf(entry);
        if (rule.draws(field)) cursor.entry(field, MediaReport::valueOf(entry));
    }
    InfoBandLayout layout = cursor.finish();
    // The font is stored so painting uses the size and family the widths were measured with.
    layout.font = font;
    return layout;
}

}  // namespace kadrello
