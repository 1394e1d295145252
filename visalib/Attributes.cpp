/*
 * Describes the attributes of sessions and of the resource manager as constant spec tables, and
 * keeps per-object values in an AttributeSet. Describe loads a table and sets numeric defaults,
 * Define and DefineText store values, CheckWrite decides whether a client's write is allowed, and
 * Read narrows the stored value to the attribute's width. Every lookup goes through the spec list,
 * so an attribute never described reads as unsupported.
 */
#include "Attributes.h"

#include "TextUtil.h"

#include <array>
#include <cstring>

namespace RuDad::Visa {
namespace {

constexpr ViAttrState kMaxU32 = 0xFFFFFFFFu;
constexpr ViAttrState kVersion = 0x00100000u;       // 1.0.0 of this library
constexpr ViAttrState kSpecVersion = 0x00500800u;   // the VISA revision whose behaviour it follows

// Read-only entries carry range 0..0, which is never consulted, because CheckWrite refuses them
// first. IO_PROT uses a bit mask rather than a range, so only the two protocols it names can be
// written.
constexpr std::array kCommonSession{
    AttributeSpec{VI_ATTR_TMO_VALUE, AttrType::UInt32, true, 2000, 0, kMaxU32, 0},
    AttributeSpec{VI_ATTR_TERMCHAR_EN, AttrType::Boolean, true, VI_FALSE, 0, 1, 0},
    AttributeSpec{VI_ATTR_TERMCHAR, AttrType::UInt8, true, 0x0A, 0, 0xFF, 0},
    AttributeSpec{VI_ATTR_IO_PROT, AttrType::UInt16, true, VI_PROT_NORMAL, 0, 0,
                  (1u << VI_PROT_NORMAL) | (1u << VI_PROT_4882_STRS)},
    AttributeSpec{VI_ATTR_SEND_END_EN, AttrType::Boolean, true, VI_TRUE, 0, 1, 0},
    AttributeSpec{VI_ATTR_SUPPRESS_END_EN, AttrType::Boolean, true, VI_FALSE, 0, 1, 0},
    AttributeSpec{VI_ATTR_RSRC_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_CLASS, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_MANF_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_IMPL_VERSION, AttrType::UInt32, false, kVersion, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_SPEC_VERSION, AttrType::UInt32, false, kSpecVersion, 0, 0, 0},
    AttributeSpec{VI_ATTR_INTF_TYPE, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_INTF_NUM, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_LOCK_STATE, AttrType::UInt32, false, VI_NO_LOCK, 0, 0, 0},
    AttributeSpec{VI_ATTR_MAX_QUEUE_LENGTH, AttrType::UInt32, true, 50, 1, kMaxU32, 0},
    // Transfers never use DMA; a client may still ask for it.
    AttributeSpec{VI_ATTR_DMA_ALLOW_EN, AttrType::Boolean, true, VI_FALSE, 0, 1, 0},
};

// Only the time-out is writable on the resource manager.
constexpr std::array kResourceManager{
    AttributeSpec{VI_ATTR_TMO_VALUE, AttrType::UInt32, true, 2000, 0, kMaxU32, 0},
    AttributeSpec{VI_ATTR_RSRC_MANF_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_IMPL_VERSION, AttrType::UInt32, false, kVersion, 0, 0, 0},
    AttributeSpec{VI_ATTR_RSRC_SPEC_VERSION, AttrType::UInt32, false, kSpecVersion, 0, 0, 0},
};

// Narrows first and then copies sizeof(T) bytes, so out needs no alignment for T and no more is
// written. For example, 0x1FF stored as UInt8 becomes 0xFF.
template <typename T>
void Store(void* out, ViAttrState value) {
    const T narrowed = static_cast<T>(value);
    std::memcpy(out, &narrowed, sizeof narrowed);
}

}  // namespace

bool AttributeSpec::Accepts(ViAttrState value) const {
    // A non-zero mask takes precedence over the range: bit n allows value n, so a mask of 0b101
    // accepts 0 and 2. Values of 64 and above are refused before the shift. Otherwise the range is
    // inclusive, so MAX_QUEUE_LENGTH refuses 0.
    if (allowedValues != 0) {
        return value < 64 && (allowedValues >> value & 1u) != 0;
    }
    return value >= minimum && value <= maximum;
}

std::span<const AttributeSpec> CommonSessionAttributes() { return kCommonSession; }
std::span<const AttributeSpec> ResourceManagerAttributes() { return kResourceManager; }

// Text attributes get no numeric default; their texts come from DefineText. Describing an id again
// resets its value to the default.
void AttributeSet::Describe(std::span<const AttributeSpec> specs) {
    for (const AttributeSpec& spec : specs) {
        specs_.push_back(spec);
        if (spec.type != AttrType::Text) {
            values_[spec.id] = spec.defaultValue;
        }
    }
}

const AttributeSpec* AttributeSet::Find(ViAttr id) const {
    for (const AttributeSpec& spec : specs_) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

bool AttributeSet::Has(ViAttr id) const { return Find(id) != nullptr; }

// A value that was never defined reads as 0.
ViAttrState AttributeSet::Value(ViAttr id) const {
    const auto found = values_.find(id);
    return found == values_.end() ? 0 : found->second;
}

// Stores without consulting the spec, so read-only attributes can be given their values through
// it; client writes must first pass CheckWrite.
void AttributeSet::Define(ViAttr id, ViAttrState value) { values_[id] = value; }

void AttributeSet::DefineText(ViAttr id, std::string text) { texts_[id] = std::move(text); }

// Checks in order: unknown id, then read-only, then value. Writing 0 to MAX_QUEUE_LENGTH therefore
// gives VI_ERROR_NSUP_ATTR_STATE.
ViStatus AttributeSet::CheckWrite(ViAttr id, ViAttrState value) const {
    const AttributeSpec* spec = Find(id);
    if (spec == nullptr) {
        return VI_ERROR_NSUP_ATTR;
    }
    if (!spec->writable) {
        return VI_ERROR_ATTR_READONLY;
    }
    return spec->Accepts(value) ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
}

ViStatus AttributeSet::Read(ViAttr id, void* out) const {
    const AttributeSpec* spec = Find(id);
    if (spec == nullptr) {
        return VI_ERROR_NSUP_ATTR;
    }
    // An unknown id is reported before a null buffer.
    if (out == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    const ViAttrState value = Value(id);
    switch (spec->type) {
    case AttrType::UInt8: Store<ViUInt8>(out, value); break;
    case AttrType::UInt16:
    // Booleans are written as 16-bit values.
    case AttrType::Boolean: Store<ViUInt16>(out, value); break;
    case AttrType::UInt32: Store<ViUInt32>(out, value); break;
    case AttrType::UInt64: Store<ViUInt64>(out, value); break;
    case AttrType::Address: Store<std::uintptr_t>(out, value); break;
    // A text attribute never defined is copied out as an empty text, bounded by
    // kAttributeTextSize.
    case AttrType::Text: {
        const auto text = texts_.find(id);
        CopyOut(text == texts_.end() ? std::string() : text->second, static_cast<char*>(out), kAttributeTextSize);
        break;
    }
    }
    return VI_SUCCESS;
}

}  // namespace RuDad::Visa
