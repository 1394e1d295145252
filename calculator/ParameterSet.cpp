#include "calculator/ParameterSet.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace RuDad::PowerAddedEfficiency {

namespace {

// 0 for the white-space characters of the classic locale, whatever locale
// the host set, 1 for every other: what a character moves the end of the
// compacted text by.
constexpr std::array<std::uint8_t, 256> kKept = [] {
    std::array<std::uint8_t, 256> kept{};
    kept.fill(1);
    for (const unsigned char blank : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        kept[blank] = 0;
    }
    return kept;
}();

// Eight characters are read as one word, the first in the lowest byte.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
constexpr std::uint64_t kHigh = 0x8080808080808080;

// Whether none of the eight characters of `word` is a control character, a
// blank, a capital or outside 7-bit ASCII. Most texts are such words, which
// are copied whole where the lowering keeps plain characters.
bool IsPlainWord(std::uint64_t word)
{
    // Each sum carries a byte's low seven bits into its high bit, never into
    // the next byte: from 0x21 up, from "A" up and from above "Z" up.
    const std::uint64_t low = word & kLow7;
    const std::uint64_t aboveSpace = low + 0x5F5F5F5F5F5F5F5F;
    const std::uint64_t fromA = low + 0x3F3F3F3F3F3F3F3F;
    const std::uint64_t aboveZ = low + 0x2525252525252525;
    return ((~aboveSpace | (fromA & ~aboveZ) | word) & kHigh) == 0;
}

// Each character lowered and stored; the end moves past it unless it is a
// blank.
char* CopyCompacted(const char* in, const char* last, const std::array<char, 256>& lowered, char* out)
{
    for (; in != last; ++in) {
        const char c = lowered[static_cast<unsigned char>(*in)];
        *out = c;
        out += kKept[static_cast<unsigned char>(c)];
    }
    return out;
}

// The bytes of `word` that hold `c`, marked by their high bits. Exact: no sum
// carries into the next byte.
std::uint64_t BytesEqual(std::uint64_t word, char c)
{
    const std::uint64_t x = word ^ (0x0101010101010101 * static_cast<unsigned char>(c));
    return ~(((x & kLow7) + kLow7) | x) & kHigh;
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

// The copy is lowered and rid of its blanks as it is made, in one pass over
// the text.
ParameterSet::ParameterSet(std::string_view text, const LowerCase& lowerCase)
{
    const LowerCase::Table& table = lowerCase.Lowering();
    char* const first = copy.Resize(text.size()).data();
    char* out = first;
    const char* in = text.data();
    const char* const last = in + text.size();
    if (table.keepsPlainCharacters) {
        for (; last - in >= 8; in += 8) {
            std::uint64_t word;
            std::memcpy(&word, in, sizeof word);
            if (IsPlainWord(word)) {
                std::memcpy(out, &word, sizeof word);
                out += sizeof word;
            } else {
                out = CopyCompacted(in, in + 8, table.lowered, out);
            }
        }
    }
    out = CopyCompacted(in, last, table.lowered, out);
    copy.Resize(static_cast<std::size_t>(out - first));
    Split({first, out});
}

// The segments are cut at each ";" and their keys at the first "="; an empty
// remainder after a final ";" is no segment. Every segment is entered, in text
// order: a lookup takes the first entry of its key, so later occurrences never
// count. The text is searched a word at a time for both delimiters at once.
void ParameterSet::Split(std::string_view compacted)
{
    const char* const end = compacted.data() + compacted.size();
    const char* segment = compacted.data();
    const char* equals = nullptr;  // the segment's first "=", once found
    const auto enter = [&](const char* separator) {
        const char* const keyEnd = equals ? equals : separator;
        // Without "=" the key and the value are both the whole segment; a
        // segment that begins with "=" is dropped.
        if (keyEnd != segment || keyEnd == separator) {
            entries.EmplaceBack(std::string_view(segment, keyEnd),
                                std::string_view(keyEnd == separator ? segment : keyEnd + 1, separator));
        }
    };
    const auto delimiter = [&](const char* at) {
        if (*at == '=') {
            equals = equals ? equals : at;
        } else {
            enter(at);
            segment = at + 1;
            equals = nullptr;
        }
    };
    const char* at = compacted.data();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        for (std::uint64_t found = BytesEqual(word, ';') | BytesEqual(word, '='); found != 0; found &= found - 1) {
            delimiter(at + std::countr_zero(found) / 8);
        }
    }
    for (; at != end; ++at) {
        if (*at == ';' || *at == '=') {
            delimiter(at);
        }
    }
    if (segment != end) {
        enter(end);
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
