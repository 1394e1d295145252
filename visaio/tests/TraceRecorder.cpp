#include "TraceRecorder.h"

#include "visaio/TraceSink.h"

namespace RuDad::PowerAddedEfficiency {

namespace Testing {

std::vector<std::string>& TracedTexts()
{
    static std::vector<std::string> texts;
    return texts;
}

}  // namespace Testing

// Replaces the sink of the static library: the linker takes this definition and
// never pulls the library's own.
void TraceSink(const std::string& text)
{
    Testing::TracedTexts().push_back(text);
}

}  // namespace RuDad::PowerAddedEfficiency
