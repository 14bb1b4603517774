/*
 * Finds and replaces values in INI text held in memory. Reading and editing share one search: the
 * text is split into classified lines with byte offsets, then scanned for the first matching
 * section and the first matching key in it, so an edit lands on the line a read would use. The
 * edit copies the text around those offsets into a new string. The line records hold views into
 * the caller's text, which must stay alive and unchanged while they are in use.
 */
#include "settings/IniText.h"

#include <vector>

#include "settings/Blanks.h"

namespace {

enum class LineKind { kOther, kComment, kSection, kKey };

// Offsets count from the start of the whole text, not of the line. The name is set for sections
// and keys, the value and its offset for keys alone.
struct Line {
    size_t begin = 0;  // first byte of the line
    size_t end = 0;    // end of its content, before "\r\n" or "\n"
    size_t next = 0;   // first byte of the next line
    bool terminated = false;
    LineKind kind = LineKind::kOther;
    std::string_view name;  // section or key name
    std::string_view value;
    size_t valueBegin = 0;  // where a key's value starts, blanks after '=' skipped
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Bytes outside A-Z pass unchanged whatever the locale, so accented letters in UTF-8 names must
// match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

void Classify(std::string_view text, Line& line) {
    size_t contentBegin = line.begin;
    // Without this skip, a "[serial]" right after the byte-order mark would not start with '[' and
    // its section would be missed.
    if (line.begin == 0 && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        contentBegin = kUtf8Bom.size();
    }
    const std::string_view raw = text.substr(contentBegin, line.end - contentBegin);
    const std::string_view trimmed = TrimIniBlanks(raw);
    if (trimmed.empty()) return;
    if (trimmed.front() == ';' || trimmed.front() == '#') {
        line.kind = LineKind::kComment;
        return;
    }
    if (trimmed.front() == '[') {
        const std::string_view inside = trimmed.substr(1);
        line.kind = LineKind::kSection;
        // With no ']' the find gives npos and the rest of the line becomes the name, so "[serial"
        // still opens serial.
        line.name = TrimIniBlanks(inside.substr(0, inside.find(']')));
        return;
    }
    const auto eq = raw.find('=');
    if (eq == std::string_view::npos) return;
    line.kind = LineKind::kKey;
    line.name = TrimIniBlanks(raw.substr(0, eq));
    const std::string_view afterEq = raw.substr(eq + 1);
    line.value = TrimIniBlanks(afterEq);
    // An empty trimmed value may have a null data pointer, so the subtraction is done only for a
    // value with text.
    const size_t skipped = line.value.empty()
                               ? afterEq.size()
                               : static_cast<size_t>(line.value.data() - afterEq.data());
    // For "port = 3" at offset 0, '=' is at 5 and one blank is skipped, which gives 0 + 5 + 1 + 1
    // = 7, the offset of the "3".
    line.valueBegin = contentBegin + eq + 1 + skipped;
}

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const auto nl = text.find('\n', pos);
        line.terminated = nl != std::string_view::npos;
        line.next = line.terminated ? nl + 1 : text.size();
        line.end = line.terminated ? nl : text.size();
        // One '\r' is dropped even on a last line without '\n'; end and next then differ, which
        // SetIniValue relies on.
        if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
        Classify(text, line);
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

struct Location {
    std::vector<Line> lines;
    std::optional<size_t> header;  // index of the section's first header
    std::optional<size_t> key;     // index of the key's first line in it
    size_t lastInSection = 0;      // index of the section's last key, or its header
};

Location Locate(std::string_view text, std::string_view section, std::string_view key) {
    Location loc;
    loc.lines = SplitLines(text);
    for (size_t i = 0; i < loc.lines.size(); ++i) {
        const Line& line = loc.lines[i];
        if (!loc.header) {
            if (line.kind == LineKind::kSection && SameName(line.name, section)) {
                loc.header = i;
                loc.lastInSection = i;
            }
            continue;
        }
        // The search ends at the next header, so a later section of the same name is never looked
        // into.
        if (line.kind == LineKind::kSection) break;
        if (line.kind != LineKind::kKey) continue;
        loc.lastInSection = i;
        if (SameName(line.name, key)) {
            loc.key = i;
            break;
        }
    }
    return loc;
}

std::string_view NewlineOf(std::string_view text) {
    const auto nl = text.find('\n');
    return (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    const Location loc = Locate(text, section, key);
    if (!loc.key) return std::nullopt;
    return std::string(loc.lines[*loc.key].value);
}

bool IsStorableIniEntry(std::string_view section, std::string_view key, std::string_view value) {
    const auto isOneTrimmedLine = [](std::string_view s) {
        return !s.empty() && TrimIniBlanks(s) == s &&
               s.find_first_of("\r\n") == std::string_view::npos;
    };
    if (!isOneTrimmedLine(section) || section.find(']') != std::string_view::npos) return false;
    if (!isOneTrimmedLine(key) || key.find('=') != std::string_view::npos) return false;
    // Such a key would be read back as a header or a comment.
    if (key.front() == '[' || key.front() == ';' || key.front() == '#') return false;
    // Blanks around the value would be dropped when it is read.
    return TrimIniBlanks(value) == value && value.find_first_of("\r\n") == std::string_view::npos;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    const Location loc = Locate(text, section, key);
    const std::string_view nl = NewlineOf(text);
    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    if (loc.key) {
        const Line& line = loc.lines[*loc.key];
        // Everything from the value's start to the line's end is replaced, trailing blanks
        // included: "port = 3  " set to 12 becomes "port = 12", and the line ending follows
        // unchanged.
        out.append(text.substr(0, line.valueBegin));
        out.append(value);
        out.append(text.substr(line.end));
        return out;
    }

    // The ending an unterminated last line gets before new lines: just "\n"
    // after the lone '\r' that already ends it, else the text's own.
    const auto completion = [nl](const Line& line) {
        return line.end < line.next ? std::string_view("\n") : nl;
    };
    const std::string entry = std::string(key) + "=" + std::string(value) + std::string(nl);
    if (loc.header) {
        // Inserting after the last key, not before the next header, keeps blank lines and comments
        // that follow it below the new entry.
        const Line& after = loc.lines[loc.lastInSection];
        out.append(text.substr(0, after.next));
        if (!after.terminated) out.append(completion(after));
        out.append(entry);
        out.append(text.substr(after.next));
        return out;
    }

    out.append(text);
    // An empty text has no lines, so the new header becomes its first line with no blank line
    // above.
    if (!loc.lines.empty()) {
        const Line& last = loc.lines.back();
        if (!last.terminated) out.append(completion(last));
        // One blank line sets a new section apart from the one before it.
        if (!TrimIniBlanks(text.substr(last.begin, last.end - last.begin)).empty()) {
            out.append(nl);
        }
    }
    out.append("[").append(section).append("]").append(nl);
    out.append(entry);
    return out;
}
