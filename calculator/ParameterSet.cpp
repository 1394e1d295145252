#include "calculator/ParameterSet.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace RuDad::PowerAddedEfficiency {

namespace {

// The white-space characters of the classic locale, whatever locale the host
// set; a table test is the cheapest per character.
constexpr std::array<bool, 256> kBlanks = [] {
    std::array<bool, 256> blanks{};
    for (const unsigned char blank : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        blanks[blank] = true;
    }
    return blanks;
}();

// Where the first blank may stand: the start of the first eight bytes holding
// one at or below the space, or of the last few bytes. Most texts have no
// blank, and this tells so at a fraction of a test per character.
char* FirstBlankCandidate(char* first, char* last)
{
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    // Carries a byte's low seven bits into its high bit from 0x21 up, never
    // into the next byte.
    constexpr std::uint64_t kAboveSpace = 0x5F5F5F5F5F5F5F5F;
    for (; last - first >= 8; first += 8) {
        std::uint64_t word;
        std::memcpy(&word, first, sizeof word);
        if (~(((word & kLow7) + kAboveSpace) | word) & kHigh) {
            break;
        }
    }
    return first;
}

// The first `c` in [first, last), or `last`.
const char* Find(const char* first, const char* last, char c)
{
    const void* found = std::memchr(first, c, static_cast<std::size_t>(last - first));
    return found ? static_cast<const char*>(found) : last;
}

// Written out: keys are a few letters long, too short for a library call to
// pay, and most keys already differ in length.
bool SameKey(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

ParameterSet ParameterSet::Parse(std::string_view text, const LowerCase& lowerCase)
{
    return ParameterSet(text, lowerCase);
}

ParameterSet ParameterSet::ParseInPlace(std::span<char> text, const LowerCase& lowerCase)
{
    return ParameterSet(text, lowerCase);
}

ParameterSet::ParameterSet(std::string_view text, const LowerCase& lowerCase)
    : copy(std::span<const char>(text.data(), text.size()))
{
    Split(copy.Items(), lowerCase);
}

ParameterSet::ParameterSet(std::span<char> text, const LowerCase& lowerCase)
{
    Split(text, lowerCase);
}

// After lowering and dropping the blanks, the segments are cut at each ";" and
// their keys at the first "="; an empty remainder after a final ";" is no
// segment. Every segment is entered, in text order: a lookup takes the first
// entry of its key, so later occurrences never count. The entries refer to the
// compacted text.
void ParameterSet::Split(std::span<char> text, const LowerCase& lowerCase)
{
    lowerCase.Apply(text);
    char* const last = text.data() + text.size();
    const char* const end = std::remove_if(FirstBlankCandidate(text.data(), last), last,
                                           [](char c) { return kBlanks[static_cast<unsigned char>(c)]; });
    for (const char* segment = text.data(); segment != end;) {
        const char* const separator = Find(segment, end, ';');
        // Without "=" the key and the value are both the whole segment; a
        // segment that begins with "=" is dropped.
        const char* const equals = Find(segment, separator, '=');
        if (equals != segment || equals == separator) {
            entries.PushBack({{segment, equals}, {equals == separator ? segment : equals + 1, separator}});
        }
        segment = separator == end ? end : separator + 1;
    }
}

std::string_view ParameterSet::Lookup(std::string_view key, std::string_view fallback)
{
    for (const Entry& entry : entries.Items()) {
        if (SameKey(entry.key, key)) {
            return entry.value;
        }
    }
    missingKey = true;
    return fallback;
}

}  // namespace RuDad::PowerAddedEfficiency
