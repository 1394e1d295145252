// Attribute descriptions and the attribute values of one session.
#pragma once

#include "visa.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace RuDad::Visa {

// Address: a pointer, of the platform's size.
enum class AttrType { UInt8, UInt16, UInt32, UInt64, Address, Boolean, Text };

struct AttributeSpec {
    ViAttr id;
    AttrType type;
    bool writable;
    ViAttrState defaultValue;
    ViAttrState minimum;
    ViAttrState maximum;
    std::uint64_t allowedValues;  // bit n set: value n allowed; 0: the range decides

    bool Accepts(ViAttrState value) const;
};

// Attributes every session has; transports add their own descriptions.
std::span<const AttributeSpec> CommonSessionAttributes();
std::span<const AttributeSpec> ResourceManagerAttributes();

// VI_ATTR_RSRC_MANF_NAME: who made this VISA library.
inline constexpr const char* kLibraryMakerName = "Pae project";

// Longest text an attribute holds; a caller's buffer for a text attribute has 256 bytes.
inline constexpr std::size_t kAttributeTextSize = 256;

class AttributeSet {
public:
    // Takes the descriptions and starts every numeric attribute at its default.
    void Describe(std::span<const AttributeSpec> specs);

    bool Has(ViAttr id) const;
    ViAttrState Value(ViAttr id) const;
    // Stores a value without the access and range checks: for read-only values the library fills in.
    void Define(ViAttr id, ViAttrState value);
    void DefineText(ViAttr id, std::string text);

    // The checks of viSetAttribute: known, writable, value allowed.
    ViStatus CheckWrite(ViAttr id, ViAttrState value) const;
    // viGetAttribute: writes the attribute's own type through out.
    ViStatus Read(ViAttr id, void* out) const;

private:
    const AttributeSpec* Find(ViAttr id) const;

    std::vector<AttributeSpec> specs_;
    std::map<ViAttr, ViAttrState> values_;
    std::map<ViAttr, std::string> texts_;
};

}  // namespace RuDad::Visa
