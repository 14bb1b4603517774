// Fuzzes the INI reader and editor of settings.ini (settings/IniText.h).
//
// Input layout: three length bytes (section, key, value; taken modulo 32),
// then the section, key and value bytes, then the INI text; a short input
// gives shorter fields. FindIniValue and IsStorableIniEntry run on
// everything; SetIniValue only on storable entries, its precondition.
//
// After text' = SetIniValue(text, section, key, value):
//  - FindIniValue(text', section, key) is exactly `value`;
//  - setting the same value again changes nothing;
//  - the rest of the text is kept byte for byte. Split both texts into lines
//    after every "\n". A line's ending is its "\n" with one '\r' before it,
//    or a lone '\r' ending the text; its content is the rest (IniText's own
//    rule). Then:
//    * when the key existed, text' has the same lines, all equal but at most
//      one; that one keeps its ending, its content is a prefix of the old
//      content (the name, '=' and the blanks after it) followed by `value`,
//      and if no line changed, the old value was `value` already;
//    * when it did not, text' is text with one block of lines inserted at a
//      line boundary, every old line kept in order, except that an
//      unterminated last line may gain the new line ending before the block
//      (just "\n" when it ends in a lone '\r', which keeps its content).
//      The block is "key=value" + NL inside the section, or at the very end
//      an optional blank line, "[section]" + NL and "key=value" + NL, where
//      NL is "\r\n" when the text's first "\n" follows a '\r', else "\n".
// A broken rule aborts, which the fuzzer reports as a crash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/IniText.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.emplace_back(text.substr(pos, next - pos));
        pos = next;
    }
    return lines;
}

size_t EndingSize(std::string_view line) {
    size_t n = 0;
    if (!line.empty() && line.back() == '\n') ++n;
    if (line.size() > n && line[line.size() - 1 - n] == '\r') ++n;
    return n;
}

std::string_view Content(std::string_view line) {
    return line.substr(0, line.size() - EndingSize(line));
}

std::string_view Ending(std::string_view line) { return line.substr(line.size() - EndingSize(line)); }

bool Terminated(std::string_view line) { return !line.empty() && line.back() == '\n'; }

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void CheckChangedLine(const std::vector<std::string>& before, const std::vector<std::string>& after,
                      std::string_view oldValue, std::string_view value) {
    Require(after.size() == before.size(), "changing a key keeps the number of lines");
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        ++changed;
        Require(Ending(after[i]) == Ending(before[i]), "the changed line keeps its ending");
        const std::string_view content = Content(after[i]);
        Require(EndsWith(content, value), "the changed line ends with the value");
        const std::string_view kept = content.substr(0, content.size() - value.size());
        Require(StartsWith(Content(before[i]), kept), "the changed line keeps name and '='");
        Require(kept.find('=') != std::string_view::npos, "the kept part holds the '='");
    }
    Require(changed <= 1, "changing a key changes at most one line");
    if (changed == 0) Require(oldValue == value, "an unchanged text held the value already");
}

void CheckAddedLines(std::string_view text, const std::vector<std::string>& before,
                     const std::vector<std::string>& after, std::string_view section,
                     std::string_view key, std::string_view value) {
    const size_t firstNl = text.find('\n');
    const std::string nl =
        (firstNl != std::string_view::npos && firstNl > 0 && text[firstNl - 1] == '\r') ? "\r\n"
                                                                                         : "\n";
    Require(after.size() > before.size(), "adding a key adds lines");
    const size_t added = after.size() - before.size();

    size_t same = 0;  // leading lines kept as they were
    while (same < before.size() && before[same] == after[same]) ++same;
    size_t blockStart = same;  // in `after`
    size_t restStart = same;   // in `before`: the lines after the block
    const bool loneCr = same + 1 == before.size() && !before[same].empty() &&
                        before[same].back() == '\r';
    if (same + 1 == before.size() && !Terminated(before[same]) &&
        after[same] == before[same] + (loneCr ? std::string("\n") : nl)) {
        // An unterminated last line gained the ending before the block.
        blockStart = same + 1;
        restStart = same + 1;
    }
    Require(blockStart + added <= after.size(), "the added lines lie within the text");
    for (size_t i = restStart; i < before.size(); ++i) {
        Require(after[i + added] == before[i], "old lines after the added ones are kept in order");
    }

    const std::string entry = std::string(key) + "=" + std::string(value) + nl;
    const std::string header = "[" + std::string(section) + "]" + nl;
    std::vector<std::string> block(after.begin() + static_cast<std::ptrdiff_t>(blockStart),
                                   after.begin() + static_cast<std::ptrdiff_t>(blockStart + added));
    const bool atEnd = restStart == before.size();
    const bool inSection = block == std::vector<std::string>{entry};
    const bool newSection = atEnd && (block == std::vector<std::string>{header, entry} ||
                                      block == std::vector<std::string>{nl, header, entry});
    Require(inSection || newSection, "the added lines are the entry, or a new section with it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto* chars = reinterpret_cast<const char*>(data);
    size_t lengths[3] = {data[0] % 32u, data[1] % 32u, data[2] % 32u};
    size_t pos = 3;
    std::string_view fields[3];
    for (int i = 0; i < 3; ++i) {
        const size_t n = std::min(lengths[i], size - pos);
        fields[i] = std::string_view(chars + pos, n);
        pos += n;
    }
    const std::string_view section = fields[0];
    const std::string_view key = fields[1];
    const std::string_view value = fields[2];
    const std::string_view text(chars + pos, size - pos);

    const std::optional<std::string> before = FindIniValue(text, section, key);
    if (!IsStorableIniEntry(section, key, value)) return 0;

    const std::string after = SetIniValue(text, section, key, value);
    const std::optional<std::string> found = FindIniValue(after, section, key);
    Require(found.has_value() && *found == value, "the value set is the value read back");
    Require(SetIniValue(after, section, key, value) == after, "setting it again changes nothing");

    const std::vector<std::string> oldLines = Lines(text);
    const std::vector<std::string> newLines = Lines(after);
    if (before) {
        CheckChangedLine(oldLines, newLines, *before, value);
    } else {
        CheckAddedLines(text, oldLines, newLines, section, key, value);
    }
    return 0;
}
