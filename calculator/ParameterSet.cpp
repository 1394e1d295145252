#include "calculator/ParameterSet.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace RuDad::PowerAddedEfficiency {

namespace {

enum class CharKind : std::uint8_t { Kept, Blank, Separator, Equals };

// What each byte of the lowered text is to the parser. The blanks are the
// white-space characters of the classic locale, whatever locale the host set.
constexpr std::array<CharKind, 256> kCharKinds = [] {
    std::array<CharKind, 256> kinds{};
    for (const unsigned char blank : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        kinds[blank] = CharKind::Blank;
    }
    kinds[';'] = CharKind::Separator;
    kinds['='] = CharKind::Equals;
    return kinds;
}();

// Bytewise three-way comparison of keys, unsigned as std::string orders them.
// Written out: keys are a few letters long, shorter than a library call is worth.
int CompareKeys(std::string_view left, std::string_view right)
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (left[i] != right[i]) {
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[i]) ? -1 : 1;
        }
    }
    return left.size() == right.size() ? 0 : left.size() < right.size() ? -1 : 1;
}

}  // namespace

ParameterSet ParameterSet::Parse(std::string_view text, const LowerCase& lowerCase)
{
    return ParameterSet(text, lowerCase);
}

// After lowering, one pass over the text drops the blanks, moving the kept
// characters forward, and cuts the segments at each ";" as it goes; an empty
// remainder after a final ";" is no segment. The entries refer to the kept
// characters.
ParameterSet::ParameterSet(std::string_view text, const LowerCase& lowerCase)
    : normalised(std::span<const char>(text.data(), text.size()))
{
    const std::span<char> chars = normalised.Items();
    lowerCase.Apply(chars);
    char* kept = chars.data();
    char* segment = chars.data();
    std::size_t equals = std::string_view::npos;
    for (const char c : chars) {
        const CharKind kind = kCharKinds[static_cast<unsigned char>(c)];
        if (kind == CharKind::Kept) {
            *kept++ = c;
        } else if (kind == CharKind::Separator) {
            AddSegment({segment, static_cast<std::size_t>(kept - segment)}, equals);
            *kept++ = c;
            segment = kept;
            equals = std::string_view::npos;
        } else if (kind == CharKind::Equals) {
            if (equals == std::string_view::npos) {
                equals = static_cast<std::size_t>(kept - segment);
            }
            *kept++ = c;
        }
    }
    if (segment < kept) {
        AddSegment({segment, static_cast<std::size_t>(kept - segment)}, equals);
    }
}

void ParameterSet::AddSegment(std::string_view segment, std::size_t equals)
{
    if (equals == 0) {
        return;
    }
    const Entry entry = equals == std::string_view::npos
                            ? Entry{segment, segment}
                            : Entry{segment.substr(0, equals), segment.substr(equals + 1)};
    const Place place = Locate(entry.key);
    if (!place.found) {
        entries.Insert(place.index, {&entry, 1});
    }
}

// The keys of a text are few: a scan from the last entry finds the place in
// fewer steps than a search from the middle.
ParameterSet::Place ParameterSet::Locate(std::string_view key) const
{
    const Entry* const present = entries.Data();
    std::size_t index = entries.Size();
    for (; index > 0; --index) {
        const int order = CompareKeys(present[index - 1].key, key);
        if (order == 0) {
            return Place{index - 1, true};
        }
        if (order < 0) {
            break;
        }
    }
    return Place{index, false};
}

std::string_view ParameterSet::Lookup(std::string_view key, std::string_view fallback)
{
    const Place place = Locate(key);
    if (!place.found) {
        missingKey = true;
        return fallback;
    }
    return entries.Data()[place.index].value;
}

}  // namespace RuDad::PowerAddedEfficiency
