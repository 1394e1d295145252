/*
 * Holds the three input records a "pae" calculation takes and the pointer array passed to the
 * plug-in. The constructor finds, by prefix, which requirement position is the DC power trace and
 * which are the waves. Set then writes each point's values into the records at those positions, so
 * the plug-in's own order is kept.
 */
#include "pae-host/PaeInputs.h"

#include <optional>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

void SetRecord(TraceData& record, const std::string& name, std::complex<double> value)
{
    // Zeroing first keeps the name NUL-terminated, since copy writes at most PAE_TEXT_BUFFER_SIZE
    // - 1 characters and adds no terminator.
    record = TraceData{};
    name.copy(record.name, PAE_TEXT_BUFFER_SIZE - 1);
    record.value[0] = value.real();
    record.value[1] = value.imag();
}

}  // namespace

PaeInputs::PaeInputs(const std::vector<std::string>& requirements) : names(requirements)
{
    std::optional<std::size_t> dcPower;
    std::optional<std::size_t> a;
    std::optional<std::size_t> b;
    for (std::size_t i = 0; i < requirements.size(); ++i) {
        const std::string& text = requirements[i];
        // "cu(" is tested before the single letters; a text matching none of the three is ignored,
        // and a later match replaces an earlier one.
        if (text.rfind("cu(", 0) == 0) {
            dcPower = i;
        } else if (text.rfind("a", 0) == 0) {
            a = i;
        } else if (text.rfind("b", 0) == 0) {
            b = i;
        }
    }
    // Exactly three texts are needed, one per record, and all three kinds must have been found.
    if (requirements.size() != records.size() || !dcPower || !a || !b) {
        throw std::runtime_error("the plug-in did not name a DC power trace and the waves a and b for \"pae\"");
    }
    dcPowerIndex = *dcPower;
    aIndex = *a;
    bIndex = *b;
    for (std::size_t i = 0; i < records.size(); ++i) {
        pointers[i] = &records[i];
    }
}

void PaeInputs::Set(std::complex<double> dcPower, std::complex<double> a, std::complex<double> b)
{
    SetRecord(records[dcPowerIndex], names[dcPowerIndex], dcPower);
    SetRecord(records[aIndex], names[aIndex], a);
    SetRecord(records[bIndex], names[bIndex], b);
}

}  // namespace RuDad::PaeHost
